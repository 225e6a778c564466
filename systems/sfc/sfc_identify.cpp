#include "systems/sfc/sfc_identify.h"

#include "device/device_info.h"
#include "device/local_files.h"
#include "device/sfc_slot.h"
#include "systems/common/log_sink.h"
#include "systems/sfc/sfc_panel.h"
#include "systems/sfc/sfc_titles.h"

#include <cstring>

std::uint8_t scratch_buffer[8192];
QString driver_message;

namespace {

// Titles come from a data file.
QString title_text(const char16_t* text) { return outside_text(QString::fromUtf16(text)); }

void log_formatted(const QString& line) {
    driver_message = line;
    log_message(driver_message);
}

}  // namespace

int open_device_ok() { return open_device() ? 1 : 0; }

int sfc_cart_info() {
    if (!open_device_ok()) return 0;
    // Its loss is not looked at: $00:E000 lies in the lower half of the bus,
    // which the window shows at the same offsets whatever the firmware, and
    // the number 0 a lost query leaves only adds a select of that half.
    query_sfc_firmware();
    // A read that delivers nothing leaves the buffer as it was: its key would
    // name an earlier cartridge, or the all-0x00 pseudo row, and preset the
    // panel for a cartridge nobody saw.
    std::memset(scratch_buffer, 0, sizeof scratch_buffer);
    if (!sfc_bus_read(kSfcIdentifyAddress, scratch_buffer, kSfcIdentifyLength)) {
        log_error(QStringLiteral("Can not read cartridge."));
        return 0;
    }
    const std::uint32_t key = crc32_of(scratch_buffer, kSfcIdentifyLength);
    if (show_sfc_title(key)) return 1;
    log_error(QStringLiteral("Can not detect cartridge detail information."));
    log_error(QStringLiteral("Error code: 0x%1.").arg(key, 0, 16));
    log_message(QString());
    return 0;
}

int show_sfc_title(unsigned key) {
    const SfcTitleRecord* row = find_sfc_title(key);
    if (row == nullptr) return 0;

    log_ok(QStringLiteral("--SFC/SNES Cartridge information--"));
    log_formatted(QStringLiteral("Title: ") + title_text(row->title));
    if (row->alt_name[0] != u'\0') log_formatted(QStringLiteral("Alt name: ") + title_text(row->alt_name));

    log_formatted(QStringLiteral("ROM size: %1 Mbit").arg(static_cast<int>(row->rom_size >> 17)));
    sfc_set_rom_size(static_cast<int>(row->rom_size));
    log_formatted(QStringLiteral("RAM size: %1 Kbit").arg(static_cast<int>(row->ram_size >> 7)));
    sfc_set_ram_size(static_cast<int>(row->ram_size));

    switch (row->mmc_type) {
        case LOROM: log_formatted(QStringLiteral("MMC type: lorom")); break;
        case HIROM: log_formatted(QStringLiteral("MMC type: hirom")); break;
        case EXHIROM: log_formatted(QStringLiteral("MMC type: exhirom")); break;
        default: break;
    }
    sfc_set_mmc_type(static_cast<int>(row->mmc_type));

    if (key == kDerbyStallion96Key) sfc_set_mmc_type(DERBY_STALLION_96);
    // The chips decide the mapping over the table's code; the last one wins.
    if (row->flags & kFlagSpc7110) sfc_set_mmc_type(SPC7110);
    if (row->flags & kFlagSdd1) sfc_set_mmc_type(SDD1);
    if (row->flags & kFlagC4) sfc_set_mmc_type(CX4);

    if (row->flags & kFlagSdd1) log_message(QStringLiteral("Enhancement: SDD-1"));
    if (row->flags & kFlagSpc7110) log_message(QStringLiteral("Enhancement: SPC7110"));
    if (row->flags & kFlagC4) log_message(QStringLiteral("Enhancement: C4"));
    return 1;
}
