#include "systems/unlisted/nes/nes_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>

#include "device/local_files.h"
#include "systems/common/job_steps.h"
#include "systems/common/log_sink.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/nes/nes_slot.h"
#include "systems/unlisted/nes/script_host.h"
#include "systems/unlisted/nes/write_queue.h"

QString nes_text(const char* text) { return QCoreApplication::translate("ThreadNES", text); }

namespace {

constexpr int kHeaderSize = 16;
constexpr int kIdentifyBytes = 8192;
constexpr std::uint16_t kIdentifyAddress = 0xE000;
constexpr int kPrgUnit = 16384;
constexpr int kChrUnit = 8192;
constexpr std::uint32_t kSmallestImage = kHeaderSize + kPrgUnit;
constexpr int kTrainerSize = 512;  // between the header and PRG when flags 6 bit 2 is set

// The buffer lives from its allocation to the job's return; the record's
// pointer is cleared with it, so no native can reach a freed buffer.
class JobBuffer {
public:
    explicit JobBuffer(NesJobRecord& d) : d_(d) {}
    ~JobBuffer() { release(); }
    // Zeroed; false when it cannot be had (a negative or oversized count never can).
    bool allocate(long long size, long long at_least = 0) {
        const long long n = std::max(size, at_least);
        if (size < 0 || n > INT_MAX) return false;
        data_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]());
        d_.buffer = data_.get();
        return data_ != nullptr;
    }
    void release() {
        d_.buffer = nullptr;
        data_.reset();
    }

private:
    NesJobRecord& d_;
    std::unique_ptr<std::uint8_t[]> data_;
};

using jobs::path_of;

// A folder, FIFO or device is refused as unreadable, never opened; a
// missing file goes on to the size check.
bool unreadable_kind(const QString& path) { return QFileInfo::exists(path) && !local_file_is_regular(path_of(path)); }

QString hex8(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }
QString hex(std::uint32_t value) { return QString::number(value, 16).toUpper(); }

std::uint32_t crc_of(const std::uint8_t* data, long long count) {
    return crc32_of(data, static_cast<std::uint32_t>(count));
}

// Copies the script path into the record; a longer path than the field
// holds is refused before anything runs.
bool set_script_path(NesJobRecord& d, const QString& path) {
    if (path.size() > kScriptPathUnits - 1) {
        d.report_err(nes_text("Script path too long: ") + outside_text(path));
        return false;
    }
    std::fill(std::begin(d.script_path), std::end(d.script_path), u'\0');
    std::copy(path.utf16(), path.utf16() + path.size(), d.script_path);
    return true;
}

QString script_path_text(const NesJobRecord& d) { return QString::fromUtf16(d.script_path); }

// The identification read: the 8 KB at $E000, whose CRC goes to the script,
// then the queue mode the panel chose.
void identify(NesJobRecord& d) {
    nes_cpu_read(kIdentifyAddress, d.buffer, kIdentifyBytes);
    d.crc = crc32_of(d.buffer, kIdentifyBytes);
    set_queue_mode(static_cast<std::uint8_t>(d.sync_phi2 & 0xFF));
}

// Logs the path; false when there is no script there (logged).
bool script_exists(NesJobRecord& d) {
    const QString path = script_path_text(d);
    d.report_msg(outside_text(path));
    if (QFileInfo::exists(path)) return true;
    d.report_err(nes_text("Script fail not exists."));
    return false;
}

// The mapper's flash script as the panel lists it: the panel's filter
// ignores letter case and Linux file names do not, so "<mapper>.nut" is
// looked for in any case, the exact spelling first, else in the list's order.
QString flash_script_name(int mapper) {
    const QString wanted = QString::number(mapper) + QStringLiteral(".nut");
    QStringList names = QDir(nes_mapper_folder()).entryList(QStringList{wanted});
    if (names.isEmpty() || names.contains(wanted)) return wanted;
    std::sort(names.begin(), names.end(), script_name_less);
    return names.first();
}

// The reading jobs' script failure: nothing they read is saved.
bool read_failed(NesJobRecord& d, JobBuffer& buffer) {
    buffer.release();
    d.report_err(nes_text("Script execute error."));
    return false;
}

// The reading jobs' common start: a buffer of size bytes, the script found
// and run. The identification read needs 8 KB even where size is smaller.
// Its CRC goes to the script, so a read lost there fails the job before the
// script runs; a loss during the run fails the run.
bool read_through_script(NesJobRecord& d, JobBuffer& buffer, long long size) {
    if (!buffer.allocate(size, kIdentifyBytes)) {
        d.report_err(nes_text("Alloc memory failed."));
        return false;
    }
    if (!set_script_path(d, nes_mapper_folder() + d.script_name)) return false;
    identify(d);
    if (!script_exists(d)) return false;
    if (nes_command_lost() || !run_script_job(&d)) return read_failed(d, buffer);
    return true;
}

void write_header(NesJobRecord& d) {
    std::uint8_t* h = d.buffer;
    std::fill(h, h + kHeaderSize, 0);
    h[0] = 0x4E;
    h[1] = 0x45;
    h[2] = 0x53;
    h[3] = 0x1A;
    h[4] = static_cast<std::uint8_t>(d.prg_size / kPrgUnit);
    h[5] = static_cast<std::uint8_t>(d.chr_size / kChrUnit);
    h[6] = static_cast<std::uint8_t>((d.mapper & 0x0F) << 4);
    if (d.ram_size != 0) h[6] |= 0x02;
    if ((nes_status() & 0x0F) == 0x0A) h[6] |= 0x01;
    h[7] = static_cast<std::uint8_t>(d.mapper & 0xF0);
}

}  // namespace

bool ThreadNES::job_dump() {
    const long long total = 16LL + prg_size + chr_size;
    prg_pos = kHeaderSize;
    chr_pos = kHeaderSize + prg_size;
    total_size = static_cast<std::int32_t>(total);
    JobBuffer held(*this);
    if (!read_through_script(*this, held, total)) return false;
    write_header(*this);
    // The status byte behind the mirroring bit.
    if (nes_command_lost()) return read_failed(*this, held);
    const QString& path = file_name;
    report_msg(QStringLiteral("PRG CRC: 0x") + hex8(crc_of(buffer + kHeaderSize, prg_size)));
    if (chr_size != 0)
        report_msg(QStringLiteral("CHR CRC: 0x") + hex8(crc_of(buffer + kHeaderSize + prg_size, chr_size)));
    const int written = save_local_file(path_of(path), buffer, total_size);
    if (written == 0) {
        report_err(nes_text("Can not write file :") + outside_text(path));
        return false;
    }
    report_msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(written).arg(hex(crc_of(buffer, written))));
    report_msg(outside_text(file_name));
    return true;
}

bool ThreadNES::job_read_sram() {
    prg_pos = kHeaderSize;
    total_size = kHeaderSize + ram_size;
    if (ram_size == 0) {
        report_err(nes_text("Sram size can not null."));
        return false;
    }
    JobBuffer held(*this);
    if (!read_through_script(*this, held, 16LL + ram_size)) return false;
    const QString& path = file_name;
    const std::uint32_t save_crc = crc_of(buffer + kHeaderSize, ram_size);
    report_msg(QStringLiteral("SRAM CRC: 0x") + hex8(save_crc));
    const int written = save_local_file(path_of(path), buffer + kHeaderSize, ram_size);
    if (written == 0) {
        report_err(nes_text("Can not write file :") + outside_text(path));
        return false;
    }
    report_msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(written).arg(hex(save_crc)));
    report_msg(outside_text(file_name));
    return true;
}

bool ThreadNES::job_write_sram() {
    const QString path = file_name;
    if (ram_size == 0) {
        report_err(nes_text("Please set RAM SIZE."));
        return false;
    }
    if (unreadable_kind(path)) {
        report_err(nes_text("Load rom file error: ") + outside_text(path));
        return false;
    }
    const std::uint32_t file_size = local_file_size(path_of(path));
    if (file_size == 0 || static_cast<long long>(file_size) < ram_size) {
        report_err(nes_text("Load sram file error(size error): ") + outside_text(path));
        return false;
    }
    total_size = kHeaderSize + ram_size;
    JobBuffer held(*this);
    if (!held.allocate(16LL + ram_size)) {
        report_err(nes_text("Alloc memory failed."));
        return false;
    }
    if (read_file_at(path_of(path), buffer + kHeaderSize, ram_size, 0) < ram_size) {
        report_err(nes_text("Load rom file error: ") + outside_text(path));
        return false;
    }
    const std::uint32_t file_crc = crc_of(buffer + kHeaderSize, ram_size);
    report_msg(QStringLiteral("Read sram file %1(0x%2)").arg(outside_text(path), hex(file_crc)));
    report_msg(QStringLiteral("Mapper %1,size %2").arg(mapper).arg(file_size));
    prg_pos = kHeaderSize;
    if (!set_script_path(*this, nes_mapper_folder() + script_name)) return false;
    if (!script_exists(*this)) return false;
    const auto script_failed = [this, &held] {
        held.release();
        report_err(nes_text("Script execute error:") + outside_text(script_path_text(*this)));
        return false;
    };
    if (!run_script_job(this)) return script_failed();
    if (verify == 0) {
        report_msg(nes_text("Write finish."));
        return true;
    }

    report_ok(nes_text("Check write..."));
    prg_pos = kHeaderSize;
    job = kNesReadSave;
    std::fill(buffer + kHeaderSize, buffer + kHeaderSize + std::min(ram_size, kIdentifyBytes), 0);
    if (!run_script_job(this)) return script_failed();
    if (crc_of(buffer + kHeaderSize, ram_size) == file_crc) {
        report_ok(nes_text("Check success."));
        report_msg(nes_text("Write finish."));
        return true;
    }
    report_err(nes_text("Check failure."));
    report_msg(nes_text("Write finish."));
    return false;
}

bool ThreadNES::job_flash() {
    const QString path = file_name;
    if (unreadable_kind(path)) {
        report_err(nes_text("Load rom file error: ") + outside_text(path));
        return false;
    }
    const std::uint32_t file_size = local_file_size(path_of(path));
    const auto size_error = [this, &path] {
        report_err(nes_text("Load rom file error(size error): ") + outside_text(path));
        return false;
    };
    if (file_size < kSmallestImage) return size_error();
    JobBuffer held(*this);
    if (file_size > INT_MAX || !held.allocate(file_size)) {
        report_err(nes_text("Alloc memory failed."));
        return false;
    }
    total_size = static_cast<std::int32_t>(file_size);
    if (read_file_at(path_of(path), buffer, total_size, 0) < total_size) {
        report_err(nes_text("Load rom file error: ") + outside_text(path));
        return false;
    }
    const std::uint8_t* h = buffer;
    mapper = (h[7] & 0xF0) | (h[6] >> 4);
    report_msg(QStringLiteral("Read rom file ") + outside_text(path));
    report_msg(QStringLiteral("Mapper %1,size %2").arg(mapper).arg(file_size));
    prg_size = h[4] * kPrgUnit;
    chr_size = h[5] * kChrUnit;
    const int prg_start = kHeaderSize + ((h[6] & 0x04) != 0 ? kTrainerSize : 0);
    // Nothing beyond the file may be sent, and an image without PRG has
    // nothing to write: both are refused before anything is erased.
    if (prg_size == 0 || static_cast<long long>(prg_start) + prg_size + chr_size > file_size) return size_error();
    prg_pos = prg_start;
    chr_pos = prg_start + prg_size;
    total_size = prg_start + prg_size + chr_size;
    if (!set_script_path(*this, nes_mapper_folder() + flash_script_name(mapper))) return false;
    if (!script_exists(*this)) return false;
    if (!run_script_job(this)) {
        held.release();
        report_err(nes_text("Script execute error:") + outside_text(script_path_text(*this)));
        return false;
    }
    report_msg(nes_text("Flash finish."));
    return true;
}
