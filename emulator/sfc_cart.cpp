/*
 * Emulates an SFC cartridge and the slot firmware in front of it. SfcCart turns a 24-bit bus
 * address into a save-RAM or ROM offset according to its mapping and the enhancement chip's bank
 * registers; reads try save RAM, then ROM, and otherwise return 0xFF. Writes go to save RAM, or in
 * system banks to chip registers that change later decoding. SfcSlot answers class-0x0F commands
 * and window-file reads by passing addresses to the cartridge, or filling 0xFF when none is
 * inserted. It also keeps the firmware label and which 8 MB half the window shows, and stays
 * silent while the device label starts with "BOOT".
 */
#include "emulator/sfc_cart.h"

#include "device/command.h"
#include "emulator/wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

constexpr std::uint8_t kOpenBus = 0xFF;
constexpr std::uint32_t kMb = 0x100000;
constexpr std::uint32_t kCx4ChipSize = 0x80000;
// Lengths of 0 or above this for commands 0x02 and 0x09 are still claimed, but no reply is set.
constexpr std::uint32_t kMaxReply = 2048;
// The data bytes of 0x0A start at sector offset 12, so at most 498 of them end at offset 509.
constexpr std::uint32_t kMaxSaveWrite = 498;
constexpr int kSaveWriteData = 12;

std::uint32_t bank_of(std::uint32_t address) { return (address >> 16) & 0xFF; }
std::uint32_t addr_of(std::uint32_t address) { return address & 0xFFFF; }

// Banks $00-$3F and $80-$BF: where the chips' registers and the system area live.
bool system_bank(std::uint32_t bank) { return (bank & 0x40) == 0; }

bool in_bootloader(const Device& device) { return device.label.compare(0, 4, "BOOT") == 0; }

}  // namespace

SfcCart::SfcCart(SfcMapping mapping, Bytes rom, std::size_t sram_size)
    : mapping_(mapping), rom_(std::move(rom)), sram_(sram_size, 0) {}

// An empty ROM reads as open bus, which also keeps the modulo off zero; with a 512 KB ROM, offset
// 0x90000 reads 0x10000.
std::uint8_t SfcCart::rom_at(long offset) const {
    if (rom_.empty()) return kOpenBus;
    // A ROM smaller than the decoded range repeats, as the address lines it lacks are not connected.
    return rom_[static_cast<std::size_t>(offset) % rom_.size()];
}

// ROM offset 0x7FC9 is $00:FFC9 under LoROM decoding; a low nibble of 2 requires config 0, 3
// requires config 1.
int SfcCart::cx4_required_config() const {
    if (mapping_ != SfcMapping::Cx4) return -1;
    // The header byte at $00:FFC9 tells the board's ROM layout.
    switch (rom_at(0x7FC9) & 0x0F) {
        case 2: return 0;
        case 3: return 1;
        default: return -1;
    }
}

long SfcCart::rom_offset(std::uint32_t address) const {
    const std::uint32_t bank = bank_of(address);
    const std::uint32_t addr = addr_of(address);
    const bool high = addr >= 0x8000;
    // Banks $80+ mirror $00+; e.g. $81:8123 gives (1 << 15) | 0x0123 = 0x8123.
    const long lorom = static_cast<long>(((bank & 0x7F) << 15) | (addr & 0x7FFF));
    switch (mapping_) {
        case SfcMapping::LoRom: return high ? lorom : -1;
        case SfcMapping::Cx4: {
            if (!high) return -1;
            int required = cx4_required_config();
            // A mismatched register folds every offset into the first 512 KB, so 0x90000 reads
            // 0x10000.
            if (required >= 0 && cx4_config_ != required) return lorom % static_cast<long>(kCx4ChipSize);
            return lorom;
        }
        case SfcMapping::Derby96:
            // The first 2 MB as LoROM at $00-$3F, the rest as LoROM from $80 on.
            if (!high) return -1;
            if (bank < 0x40) return lorom;
            if (bank >= 0x80 && bank < 0xC0)
                return 0x200000 + static_cast<long>(((bank - 0x80) << 15) | (addr & 0x7FFF));
            return -1;
        case SfcMapping::HiRom:
            // Banks $40-$7F and $C0-$FF map whole; system banks map only their upper half. e.g.
            // $C1:1234 gives 0x11234.
            if ((bank & 0x40) || high) return static_cast<long>(((bank & 0x3F) << 16) | addr);
            return -1;
        case SfcMapping::ExHiRom: {
            // A23 low selects the second 4 MB.
            if (bank < 0x40 && !high) return -1;
            if (bank >= 0x80 && bank < 0xC0 && !high) return -1;
            // e.g. $C0:0000 gives 0 and $40:0000 gives 0x400000.
            long base = (bank & 0x80) ? 0 : 0x400000;
            return base + static_cast<long>(((bank & 0x3F) << 16) | addr);
        }
        case SfcMapping::Spc7110:
            // The first 1 MB appears at $C0-$CF. Banks $D0-$FF are readable only while $4834 holds
            // 0xFF; each 16-bank group takes its page register, offset by 1 MB. e.g. page 0 at
            // $D5:0000 gives 0x100000 + 0x50000.
            if (bank >= 0xC0 && bank < 0xD0) return static_cast<long>(((bank & 0x0F) << 16) | addr);
            if (bank >= 0xD0) {
                if (spc_enable_ != 0xFF) return -1;
                long page = spc_page_[(bank - 0xD0) >> 4];
                return static_cast<long>(kMb) * (1 + page) + static_cast<long>(((bank & 0x0F) << 16) | addr);
            }
            if (system_bank(bank) && high) return static_cast<long>(((bank & 0x0F) << 16) | addr);
            return -1;
        case SfcMapping::Sdd1:
            // At reset, $E2:0000 uses page 2 and gives 0x200000 + 0x20000 = 0x220000. System-bank
            // upper halves decode LoROM-style over bank & 0x3F.
            if (bank >= 0xC0) {
                long page = sdd1_page_[(bank - 0xC0) >> 4];
                return static_cast<long>(kMb) * page + static_cast<long>(((bank & 0x0F) << 16) | addr);
            }
            if (system_bank(bank) && high) return static_cast<long>(((bank & 0x3F) << 15) | (addr & 0x7FFF));
            return -1;
    }
    return -1;
}

long SfcCart::sram_offset(std::uint32_t address) const {
    if (sram_.empty()) return -1;
    const std::uint32_t bank = bank_of(address);
    const std::uint32_t addr = addr_of(address);
    long offset = -1;
    switch (mapping_) {
        case SfcMapping::LoRom:
        case SfcMapping::Derby96:
        case SfcMapping::Cx4:
            // Banks $70-$7D and their mirror at $F0-$FD, $0000-$7FFF.
            if ((bank & 0x7F) >= 0x70 && (bank & 0x7F) < 0x7E && addr < 0x8000)
                offset = static_cast<long>((((bank & 0x7F) - 0x70) << 15) | addr);
            break;
        // Each bank $30-$3F contributes 8 KB; e.g. $31:6000 gives 0x2000.
        default:
            // Banks $30-$3F and their mirror at $B0-$BF, $6000-$7FFF.
            if ((bank & 0x7F) >= 0x30 && (bank & 0x7F) < 0x40 && addr >= 0x6000 && addr < 0x8000)
                offset = static_cast<long>(((bank & 0x0F) << 13) | (addr - 0x6000));
            break;
    }
    if (offset < 0) return -1;
    // A smaller save RAM repeats; with 2 KB, $70:0800 folds to 0.
    return offset % static_cast<long>(sram_.size());
}

// Save RAM is tried first, then ROM, and anything else is open bus.
std::uint8_t SfcCart::read(std::uint32_t address) const {
    long s = sram_offset(address);
    if (s >= 0) return sram_[static_cast<std::size_t>(s)];
    long r = rom_offset(address);
    return r >= 0 ? rom_at(r) : kOpenBus;
}

void SfcCart::read_range(std::uint32_t address, std::uint8_t* dst, std::uint32_t count) const {
    // Every board decodes an aligned 8 KB block of the bus to one linear run
    // of ROM or save RAM (or to nothing), so a block is copied in runs that end
    // where the block or the memory's repetition ends.
    constexpr std::uint32_t kBlock = 0x2000;
    while (count > 0) {
        // The address wraps at 24 bits, so a read past $FF:FFFF continues at $00:0000.
        const std::uint32_t a = address & 0xFFFFFF;
        // Each run is decoded once. e.g. LoROM $00:7FF0 with 0x20 bytes gives 0x10 bytes of open
        // bus up to the block end, then a fresh decode at $00:8000.
        std::uint32_t run = std::min(count, kBlock - (a & (kBlock - 1)));
        long s = sram_offset(a);
        long r = s < 0 ? rom_offset(a) : -1;
        if (s >= 0) {
            // The run stops at the end of save RAM; the next pass decodes the folded offset again,
            // so the repetition comes out the same as in read().
            run = std::min<std::uint32_t>(run, static_cast<std::uint32_t>(sram_.size() - static_cast<std::size_t>(s)));
            std::memcpy(dst, sram_.data() + s, run);
        } else if (r >= 0 && !rom_.empty()) {
            // This is the same folding rom_at applies, and the run is cut where the ROM repeats.
            std::size_t at = static_cast<std::size_t>(r) % rom_.size();
            run = std::min<std::uint32_t>(run, static_cast<std::uint32_t>(rom_.size() - at));
            std::memcpy(dst, rom_.data() + at, run);
        } else {
            std::memset(dst, kOpenBus, run);
        }
        dst += run;
        address = a + run;
        count -= run;
    }
}

// Save RAM takes the write first; otherwise only system banks reach chip registers, which then
// steer rom_offset.
void SfcCart::write(std::uint32_t address, std::uint8_t value) {
    if (sram_write(address, value)) return;
    const std::uint32_t bank = bank_of(address);
    const std::uint32_t addr = addr_of(address);
    if (!system_bank(bank)) return;
    switch (mapping_) {
        case SfcMapping::Spc7110:
            if (addr >= 0x4831 && addr <= 0x4833) spc_page_[addr - 0x4831] = value;
            if (addr == 0x4834) spc_enable_ = value;
            break;
        case SfcMapping::Sdd1:
            if (addr >= 0x4804 && addr <= 0x4807) sdd1_page_[addr - 0x4804] = value;
            break;
        case SfcMapping::Cx4:
            // Once this matches cx4_required_config(), the second ROM half stops folding onto the
            // first.
            if (addr == 0x7F52) cx4_config_ = value;
            break;
        default: break;
    }
}

bool SfcCart::sram_read(std::uint32_t address, std::uint8_t* value) const {
    long s = sram_offset(address);
    if (s < 0) return false;
    *value = sram_[static_cast<std::size_t>(s)];
    return true;
}

bool SfcCart::sram_write(std::uint32_t address, std::uint8_t value) {
    long s = sram_offset(address);
    if (s < 0) return false;
    sram_[static_cast<std::size_t>(s)] = value;
    return true;
}

void SfcSlot::set_firmware(const std::string& prefix, int number) {
    // e.g. number 319 gives a half window and 320 the full 16 MB window.
    set_firmware_label(prefix + std::to_string(number), number < 320);
}

void SfcSlot::set_firmware_label(const std::string& label, bool half_window) {
    label_ = label;
    half_window_ = half_window;
    // Any firmware change shows the first half again.
    window_half_ = 0;
}

void SfcSlot::bus_read(std::uint32_t address, std::uint8_t* dst, std::uint32_t count) const {
    if (cart_)
        cart_->read_range(address, dst, count);
    else
        std::memset(dst, kOpenBus, count);
}

bool SfcSlot::on_command(Device& device, const std::uint8_t* sector) {
    // The class is at byte 1 and the command at byte 2. Other classes, unknown commands and the
    // bootloader all answer false.
    if (sector[1] != kClassSfc || in_bootloader(device)) return false;
    switch (sector[2]) {
        case 0x01: device.set_label_reply(label_); return true;
        case 0x02: {
            // The 24-bit address is at bytes 3-5 and the 16-bit length at bytes 6-7.
            std::uint32_t address = u24_at(sector + 3);
            std::uint32_t length = u16_at(sector + 6);
            if (length == 0 || length > kMaxReply) return true;
            Bytes reply(length);
            bus_read(address, reply.data(), length);
            device.set_reply(reply.data(), reply.size());
            return true;
        }
        case 0x03:
            // Byte 7 is the value; with no cartridge the write is dropped but still claimed.
            if (cart_) cart_->write(u24_at(sector + 3), sector[7]);
            return true;
        case 0x04:
            // Only 0 and 1 name a half; the firmware ignores anything else.
            if (half_window_ && sector[3] <= 1) window_half_ = sector[3];
            return true;
        case 0x09: {
            // Bytes that decode to no save RAM stay 0xFF in the reply.
            std::uint32_t address = u24_at(sector + 4);
            std::uint32_t length = u16_at(sector + 8);
            if (length == 0 || length > kMaxReply) return true;
            Bytes reply(length, kOpenBus);
            if (cart_)
                for (std::uint32_t i = 0; i < length; ++i) cart_->sram_read((address + i) & 0xFFFFFF, &reply[i]);
            device.set_reply(reply.data(), reply.size());
            return true;
        }
        case 0x0A: {
            std::uint32_t address = u24_at(sector + 4);
            std::uint32_t length = u16_at(sector + 8);
            // A write with a bad length, or with no cartridge inserted, is dropped silently.
            if (length == 0 || length > kMaxSaveWrite || !cart_) return true;
            for (std::uint32_t i = 0; i < length; ++i)
                cart_->sram_write((address + i) & 0xFFFFFF, sector[kSaveWriteData + i]);
            return true;
        }
        default: return false;
    }
}

bool SfcSlot::read_window(Device& device, std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) {
    // Declines after a NES-class command, leaving that read to another handler.
    if (device.last_command_class() == kClassNes || in_bootloader(device)) return false;
    const std::uint64_t size = half_window_ ? kHalfWindowSize : 0x1000000;
    // In half mode the select picks the bus base; e.g. half 1 with offset 0x10 reads bus $80:0010.
    const std::uint64_t base = half_window_ ? static_cast<std::uint64_t>(window_half_) * kHalfWindowSize : 0;
    // Past the end of the window file nothing is there to read.
    std::uint32_t inside =
        offset >= size ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - offset));
    // e.g. in half mode, offset 0x7FFFF0 with 32 bytes reads 16 bytes of bus and fills 16 bytes
    // with 0xFF.
    bus_read(static_cast<std::uint32_t>(base + offset), dst, inside);
    std::memset(dst + inside, kOpenBus, count - inside);
    return true;
}

}  // namespace emu
