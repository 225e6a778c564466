/*
 * Emulates an NES cartridge on the reader's slot: PRG and CHR arrays seen through NROM, UxROM,
 * CNROM or MMC1 banking, nametable RAM with mirroring, and flash that follows an unlock-command
 * sequence with erase-busy polling. on_command serves class 0x0E sectors, dispatching on the
 * command byte to bus reads, writes, flash programming, status and batched write-then-read.
 * read_window serves "DUMP.ROM" on newer firmware. Every bus access is appended to bus_ for tests
 * to inspect. On older firmware, program blocks are first decrypted with a Blowfish keyed by the
 * device id.
 */
#include "emulator/nes_cart.h"

#include "emulator/wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

constexpr std::uint8_t kClass = 0x0E;
// Value returned for addresses that nothing drives.
constexpr std::uint8_t kOpenBus = 0xFF;
// Firmware numbers at or above this serve the window file and send program blocks unscrambled.
constexpr int kNewFirmware = 403;
constexpr int kMaxRead = 2048;
constexpr int kMaxBlock = 498;
constexpr int kMaxEntries = 124;
constexpr std::size_t kPrgBank = 0x4000;
constexpr std::size_t kChrBank = 0x2000;

// Reads decimal digits from position from and stops at the first non-digit. It saturates at
// 0x7FFFFFFF and yields 0 when there are no digits: "NES_PCB02_FW402" from 12 gives 402.
int leading_number(const std::string& text, std::size_t from) {
    long long value = 0;
    for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int>(value);
}

// Blowfish, decryption direction, as the slot firmware undoes the client's
// scrambling. The initial tables are the hexadecimal digits of pi, computed
// here with Machin's formula (pi = 16 atan 1/5 - 4 atan 1/239) in fixed point
// rather than copied.
class Blowfish {
public:
    // The key bytes are cycled, four per big-endian word, and XORed into the 18 P words. A zero
    // block is then encrypted repeatedly, each output replacing the next two P words and then
    // every S entry in order, so each encryption uses the tables as updated so far.
    explicit Blowfish(const std::uint8_t* key, int length) {
        const auto& init = pi_words();
        std::memcpy(p_, init.data(), sizeof p_);
        std::memcpy(s_, init.data() + 18, sizeof s_);
        for (int i = 0, k = 0; i < 18; ++i) {
            std::uint32_t w = 0;
            for (int j = 0; j < 4; ++j, k = (k + 1) % length) w = w << 8 | key[k];
            p_[i] ^= w;
        }
        std::uint32_t l = 0, r = 0;
        for (int i = 0; i < 18; i += 2) {
            encrypt(l, r);
            p_[i] = l;
            p_[i + 1] = r;
        }
        for (auto& box : s_)
            for (int i = 0; i < 256; i += 2) {
                encrypt(l, r);
                box[i] = l;
                box[i + 1] = r;
            }
    }

    // One block whose halves are little-endian words: the rounds of the
    // encryption with the subkeys in reverse order.
    void decrypt_block(std::uint8_t* b) const {
        std::uint32_t l = u32_at(b), r = u32_at(b + 4);
        rounds(l, r, [this](int k) { return p_[17 - k]; });
        store(b, l);
        store(b + 4, r);
    }

private:
    static void store(std::uint8_t* b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(v >> (8 * i));
    }
    // The round function: four S-box lookups, one per byte of x, joined by add, XOR and add modulo
    // 2^32.
    std::uint32_t f(std::uint32_t x) const {
        return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
    }
    // The 16 rounds and the final whitening, subkey(k) standing for P[k].
    template <class Subkey>
    void rounds(std::uint32_t& l, std::uint32_t& r, Subkey subkey) const {
        for (int i = 0; i < 16; ++i) {
            l ^= subkey(i);
            r ^= f(l);
            std::swap(l, r);
        }
        // Undoes the swap at the end of the last round before the final two subkeys are applied.
        std::swap(l, r);
        r ^= subkey(16);
        l ^= subkey(17);
    }
    void encrypt(std::uint32_t& l, std::uint32_t& r) const {
        rounds(l, r, [this](int k) { return p_[k]; });
    }

    // Fixed point: word 0 the integer part, then fraction words, most
    // significant first; two guard words absorb the truncation.
    using Fixed = std::vector<std::uint32_t>;
    // Long division from the most significant word down, carrying the remainder into the next
    // word. d can be up to 239*239 = 57121, which still fits with the remainder in 64 bits.
    static void divide(Fixed& a, std::uint32_t d) {
        std::uint64_t rem = 0;
        for (auto& w : a) {
            std::uint64_t cur = rem << 32 | w;
            w = std::uint32_t(cur / d);
            rem = cur % d;
        }
    }
    // Runs from the least significant word up. A negative partial sum propagates a borrow of -1;
    // otherwise the high half (0 or 1) is the carry.
    static void add(Fixed& a, const Fixed& b, bool subtract) {
        std::int64_t carry = 0;
        for (std::size_t i = a.size(); i-- > 0;) {
            std::int64_t v = std::int64_t(a[i]) + (subtract ? -std::int64_t(b[i]) : std::int64_t(b[i])) + carry;
            carry = v < 0 ? -1 : (v >> 32);
            a[i] = std::uint32_t(v);
        }
    }
    static bool is_zero(const Fixed& a) {
        return std::all_of(a.begin(), a.end(), [](std::uint32_t w) { return w == 0; });
    }
    // Sums the series of (-1)^n / ((2n+1) x^(2n+1)). term starts at 1/x and is divided by x^2 each
    // step; odd n subtracts. The loop ends when term underflows to zero in the fixed precision.
    static Fixed arctan_inverse(std::uint32_t x, std::size_t words) {
        Fixed term(words, 0), sum(words, 0), part(words, 0);
        term[0] = 1;
        divide(term, x);
        for (std::uint32_t n = 0; !is_zero(term); ++n) {
            part = term;
            divide(part, 2 * n + 1);
            add(sum, part, n % 2 == 1);
            divide(term, x * x);
        }
        return sum;
    }
    static const std::vector<std::uint32_t>& pi_words() {
        // A function-local static, so the series is computed once, on first use. There are 18 P
        // words plus 4*256 S words, one integer word and two guard words. The integer word (3) and
        // the guard words are dropped.
        static const std::vector<std::uint32_t> words = [] {
            const std::size_t count = 18 + 4 * 256;
            const std::size_t size = 1 + count + 2;
            Fixed a = arctan_inverse(5, size);
            Fixed b = arctan_inverse(239, size);
            Fixed pi(size, 0);
            for (int i = 0; i < 16; ++i) add(pi, a, false);
            for (int i = 0; i < 4; ++i) add(pi, b, true);
            return std::vector<std::uint32_t>(pi.begin() + 1, pi.begin() + 1 + count);
        }();
        return words;
    }

    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};

}  // namespace

// Starts from the same reset state that insert() gives.
NesCart::NesCart(std::string label, NesCartridge cart) : firmware_label(std::move(label)) { insert(std::move(cart)); }

// Swapping cartridges resets all mapper, flash and bus-log state. An empty PRG becomes one 16 KiB
// bank of open bus, so the bank modulo never divides by zero; an empty CHR becomes 8 KiB of
// writable CHR RAM. mmc1_control_ starts in PRG mode 3 with the board's mirroring in its low bits:
// 2 for Vertical, 3 otherwise.
void NesCart::insert(NesCartridge cart) {
    mapper_ = cart.mapper;
    board_mirroring_ = cart.mirroring;
    prg_ = std::move(cart.prg);
    chr_ = std::move(cart.chr);
    chr_ram_ = chr_.empty();
    prg_ram_.assign(cart.prg_ram_size, 0);
    ciram_.assign(0x800, 0);
    if (prg_.empty()) prg_.assign(kPrgBank, kOpenBus);
    if (chr_ram_) chr_.assign(kChrBank, 0);
    prg_bank_ = chr_bank_ = 0;
    mmc1_shift_ = mmc1_count_ = 0;
    mmc1_chr0_ = mmc1_chr1_ = mmc1_prg_ = 0;
    mmc1_control_ = 0x0C | (board_mirroring_ == NesMirroring::Vertical ? 2 : 3);
    jedec_state_ = chr_jedec_state_ = 0;
    prg_busy_ = chr_busy_ = 0;
    bus_.clear();
}

// Only the first 12 characters of the label are compared. For the GEN_PCB02_FW label, the build
// text is read as a number, so "20210926" or later counts as new firmware. An unrecognised label
// gives 0.
int NesCart::firmware_of(const std::string& label, const std::string& build_text) {
    auto starts = [&](const char* prefix) { return label.compare(0, 12, prefix) == 0; };
    if (starts("NES_L072_FW4")) return kNewFirmware;
    if (starts("NES_PCB02_FW")) return leading_number(label, 12);
    if (starts("GEN_PCB02_FW")) return leading_number(build_text, 0) >= 20210926 ? kNewFirmware : 402;
    return 0;
}

NesMirroring NesCart::mirroring() const {
    if (mapper_ != NesMapper::Mmc1) return board_mirroring_;
    switch (mmc1_control_ & 3) {
        case 0: return NesMirroring::SingleLower;
        case 1: return NesMirroring::SingleUpper;
        case 2: return NesMirroring::Vertical;
        default: return NesMirroring::Horizontal;
    }
}

// Maps a CPU address to a PRG offset in 16 KiB banks, or -1 below 0x8000. The bank is reduced
// modulo the bank count. Example: 8 banks under MMC1 mode 3 with address 0xC123 fixes the upper
// window to bank 7, giving 7*0x4000+0x123. Mode 0/1 switches 32 KiB by ignoring bit 0 of the
// register; mode 2 fixes bank 0 below.
long NesCart::prg_offset(std::uint16_t address) const {
    if (address < 0x8000) return -1;
    const std::size_t banks = prg_.size() / kPrgBank;
    std::size_t in_bank = address & 0x3FFF;
    bool upper = address >= 0xC000;
    std::size_t bank = upper ? 1 : 0;  // NROM-128 mirrors its one bank
    switch (mapper_) {
        case NesMapper::Nrom:
        case NesMapper::Cnrom: break;
        case NesMapper::Uxrom: bank = upper ? banks - 1 : prg_bank_; break;
        case NesMapper::Mmc1: {
            std::size_t reg = mmc1_prg_ & 0x0F;
            switch ((mmc1_control_ >> 2) & 3) {
                case 0:
                case 1: bank = (reg & ~1u) + (upper ? 1 : 0); break;
                case 2: bank = upper ? reg : 0; break;
                default: bank = upper ? banks - 1 : reg; break;
            }
            break;
        }
    }
    return long((bank % banks) * kPrgBank + in_bank);
}

// Pattern-table addresses map into CHR; 0x2000 and above (nametables) give -1. With MMC1 control
// bit 4 set there are two 4 KiB banks, otherwise one 8 KiB bank with bit 0 of chr0 ignored. The
// result wraps at the CHR size.
long NesCart::chr_offset(std::uint16_t address) const {
    address &= 0x3FFF;
    if (address >= 0x2000) return -1;
    std::size_t offset = address;
    switch (mapper_) {
        case NesMapper::Nrom:
        case NesMapper::Uxrom: break;
        case NesMapper::Cnrom: offset = chr_bank_ * kChrBank + address; break;
        case NesMapper::Mmc1:
            if (mmc1_control_ & 0x10)
                offset = (address < 0x1000 ? mmc1_chr0_ : mmc1_chr1_) * std::size_t(0x1000) + (address & 0x0FFF);
            else
                offset = (mmc1_chr0_ & ~1u) * std::size_t(0x1000) + address;
            break;
    }
    return long(offset % chr_.size());
}

// Picks one of the two 1 KiB nametable pages. Vertical takes A10 and Horizontal takes A11: 0x2800
// falls on page 1 under Horizontal but page 0 under Vertical.
std::size_t NesCart::ciram_index(std::uint16_t address) const {
    std::size_t low = address & 0x3FF;
    switch (mirroring()) {
        case NesMirroring::Vertical: return (address & 0x400) | low;
        case NesMirroring::Horizontal: return ((address >> 1) & 0x400) | low;
        case NesMirroring::SingleLower: return low;
        default: return 0x400 | low;
    }
}

std::uint8_t NesCart::cpu_peek(std::uint16_t address) const {
    long offset = prg_offset(address);
    if (offset >= 0) return prg_[std::size_t(offset)];
    // PRG RAM answers from 0x6000 up to the PRG window and repeats at its own size.
    if (address >= 0x6000 && !prg_ram_.empty()) return prg_ram_[(address - 0x6000) % prg_ram_.size()];
    return kOpenBus;
}

std::uint8_t NesCart::ppu_peek(std::uint16_t address) const {
    address &= 0x3FFF;
    long offset = chr_offset(address);
    if (offset >= 0) return chr_[std::size_t(offset)];
    return ciram_[ciram_index(address)];
}

// For MMC1, a write with bit 7 set clears the shift register and forces PRG mode 3. Otherwise bit
// 0 is shifted in, least significant first, and the fifth write commits to the register chosen by
// address bits 13–14: 0x8000 control, 0xA000 chr0, 0xC000 chr1, 0xE000 prg. Writing bits 1,0,0,1,0
// commits 0x09.
void NesCart::mapper_write(std::uint16_t address, std::uint8_t value) {
    switch (mapper_) {
        case NesMapper::Nrom: break;
        case NesMapper::Uxrom: prg_bank_ = value; break;
        case NesMapper::Cnrom: chr_bank_ = value; break;
        case NesMapper::Mmc1:
            if (value & 0x80) {
                mmc1_shift_ = mmc1_count_ = 0;
                mmc1_control_ |= 0x0C;
                break;
            }
            mmc1_shift_ |= std::uint8_t((value & 1) << mmc1_count_);
            if (++mmc1_count_ < 5) break;
            switch ((address >> 13) & 3) {
                case 0: mmc1_control_ = mmc1_shift_; break;
                case 1: mmc1_chr0_ = mmc1_shift_; break;
                case 2: mmc1_chr1_ = mmc1_shift_; break;
                default: mmc1_prg_ = mmc1_shift_; break;
            }
            mmc1_shift_ = mmc1_count_ = 0;
            break;
    }
}

void NesCart::cpu_write(std::uint16_t address, std::uint8_t value) {
    // Every write is logged before it takes effect, including ones that change nothing.
    bus_.push_back({NesBusOp::CpuWrite, address, 1, value});
    if (address >= 0x8000)
        mapper_write(address, value);
    else if (address >= 0x6000 && !prg_ram_.empty())
        prg_ram_[(address - 0x6000) % prg_ram_.size()] = value;
}

// Nametable writes go to CIRAM and CHR RAM is written directly. CHR ROM is treated as flash, so
// its writes only feed the command sequence, and an erase makes the next erase_busy_reads reads of
// CHR poll as busy.
void NesCart::ppu_write(std::uint16_t address, std::uint8_t value) {
    address &= 0x3FFF;
    bus_.push_back({NesBusOp::PpuWrite, address, 1, value});
    long offset = chr_offset(address);
    if (offset < 0)
        ciram_[ciram_index(address)] = value;
    else if (chr_ram_)
        chr_[std::size_t(offset)] = value;
    else if (jedec_step(chr_jedec_state_, chr_, offset, value))
        chr_busy_ = erase_busy_reads;
}

// Recognises AA@555, 55@2AA, then A0@555 to program one byte, or 80@555, AA@555, 55@2AA followed
// by 10@555 for a full erase or 30 anywhere for the 4 KiB block holding offset. Only the low 11
// bits of the offset are compared. A wrong byte returns to state 0 without starting a new
// sequence. Programming ANDs, so it can only clear bits. Returns true only when an erase happened.
bool NesCart::jedec_step(int& state, Bytes& array, long offset, std::uint8_t value) {
    const unsigned unlock = unsigned(offset) & 0x7FF;
    auto expect = [&](unsigned at, std::uint8_t v, int next) { state = (unlock == at && value == v) ? next : 0; };
    switch (state) {
        case 0: expect(0x555, 0xAA, 1); break;
        case 1: expect(0x2AA, 0x55, 2); break;
        case 2:
            if (unlock == 0x555 && value == 0xA0)
                state = 3;
            else
                expect(0x555, 0x80, 4);
            break;
        case 3:
            array[std::size_t(offset)] &= value;
            state = 0;
            break;
        case 4: expect(0x555, 0xAA, 5); break;
        case 5: expect(0x2AA, 0x55, 6); break;
        case 6: {
            bool erased = false;
            if (unlock == 0x555 && value == 0x10) {
                std::fill(array.begin(), array.end(), 0xFF);
                erased = true;
            } else if (value == 0x30) {
                auto start = array.begin() + (offset & ~0xFFFL);
                std::fill(start, start + std::min<long>(0x1000, long(array.end() - start)), 0xFF);
                erased = true;
            }
            state = 0;
            return erased;
        }
    }
    return false;
}

// The CPU-side path into PRG flash; writes below 0x8000 are logged but ignored.
void NesCart::flash_write(std::uint16_t address, std::uint8_t value) {
    bus_.push_back({NesBusOp::FlashWrite, address, 1, value});
    long offset = prg_offset(address);
    if (offset < 0) return;
    if (jedec_step(jedec_state_, prg_, offset, value)) prg_busy_ = erase_busy_reads;
}

// While an erase is pending, every read of the flash region returns 0x00 and is noted in polled.
// The busy count drops once per read request in end_read, not once per byte.
std::uint8_t NesCart::read_byte(std::uint16_t address, bool ppu, Polled& polled) const {
    if (ppu) {
        address &= 0x3FFF;
        if (chr_busy_ > 0 && !chr_ram_ && chr_offset(address) >= 0) {
            polled.chr = true;
            return 0x00;
        }
        return ppu_peek(address);
    }
    if (prg_busy_ > 0 && prg_offset(address) >= 0) {
        polled.prg = true;
        return 0x00;
    }
    return cpu_peek(address);
}

std::uint8_t NesCart::view_read(std::uint16_t address, Polled& polled) const {
    // Addresses below 0x4000 are treated as PPU space and the rest as CPU space, so one range can
    // span both.
    return address < 0x4000 ? read_byte(address, true, polled) : read_byte(address, false, polled);
}

void NesCart::end_read(const Polled& polled) {
    if (polled.prg) --prg_busy_;
    if (polled.chr) --chr_busy_;
}

// The whole range is logged as one operation. Addresses wrap at 16 bits.
Bytes NesCart::read_range(NesBusOp::Kind kind, std::uint16_t address, std::uint16_t length) {
    bus_.push_back({kind, address, length, 0});
    Bytes out(length);
    Polled polled;
    for (std::uint16_t i = 0; i < length; ++i)
        out[i] = read_byte(std::uint16_t(address + i), kind != NesBusOp::CpuRead, polled);
    end_read(polled);
    return out;
}

// Sector layout: [1] class, [2] command, [3] entry count for 0x13, address at 4, length at 8, data
// from 12. Under a bootloader label, the command is claimed but nothing runs. Reads outside
// 1..2048 bytes reply empty, and writes outside 1..498 bytes do nothing.
bool NesCart::on_command(Device& device, const std::uint8_t* sector) {
    if (sector[1] != kClass) return false;
    if (device.label.compare(0, 4, "BOOT") == 0) return true;  // the bootloader runs no slot
    const int firmware = firmware_of(firmware_label, device.build_text);
    const std::uint16_t address = u16_at(sector + 4);
    const std::uint16_t length = u16_at(sector + 8);
    const std::uint8_t* data = sector + 12;
    auto reply = [&](const Bytes& b) { device.set_reply(b.data(), b.size()); };
    const bool read_ok = length >= 1 && length <= kMaxRead;
    const int writes = length >= 1 && length <= kMaxBlock ? length : 0;

    switch (sector[2]) {
        case 0x01: device.set_label_reply(firmware_label); break;
        case 0x04: reply(read_ok ? read_range(NesBusOp::CpuRead, address, length) : Bytes()); break;
        case 0x07: reply(read_ok ? read_range(NesBusOp::PpuRead, address & 0x3FFF, length) : Bytes()); break;
        case 0x05:
        case 0x0D:  // phi2-synchronised on the device; the model has no bus timing
            for (int i = 0; i < writes; ++i) cpu_write(std::uint16_t(address + i), data[i]);
            break;
        case 0x06:
            for (int i = 0; i < writes; ++i) flash_write(std::uint16_t(address + i), data[i]);
            break;
        case 0x08:
            for (int i = 0; i < writes; ++i) ppu_write(std::uint16_t(address + i), data[i]);
            break;
        case 0x09:
        case 0x0A: {
            // The full 498-byte data area is copied. On older firmware, decrypt_block then
            // processes only its first 8 bytes. The key is the boot device id when the boot label
            // starts with "BOOT", otherwise the device id.
            std::uint8_t plain[kMaxBlock];
            std::memcpy(plain, data, kMaxBlock);
            if (firmware < kNewFirmware) {
                bool boot_block = device.boot_label.compare(0, 4, "BOOT") == 0;
                Blowfish(boot_block ? device.boot_device_id.data() : device.id.data(), 8).decrypt_block(plain);
            }
            const bool prg = sector[2] == 0x09;
            for (int i = 0; i < writes; ++i) {
                auto a = std::uint16_t(address + i);
                bus_.push_back({prg ? NesBusOp::PrgProgram : NesBusOp::ChrProgram, a, 1, plain[i]});
                // Programming ANDs into PRG or CHR ROM; with CHR RAM there is no target and the
                // bytes are only logged.
                long offset = prg ? prg_offset(a) : (chr_ram_ ? -1 : chr_offset(a));
                if (offset >= 0) (prg ? prg_ : chr_)[std::size_t(offset)] &= plain[i];
            }
            break;
        }
        case 0x0B:
            for (int i = 0; i < 4; ++i) flash_config_[std::size_t(i)] = u16_at(data + 4 * i);
            break;
        case 0x12: {
            std::uint8_t low = 0xB;
            switch (mirroring()) {
                case NesMirroring::Vertical: low = 0xA; break;
                case NesMirroring::Horizontal: low = 0xB; break;
                case NesMirroring::SingleLower: low = 0x8; break;
                case NesMirroring::SingleUpper: low = 0x9; break;
            }
            // High nibble from status_high; low nibble encodes the current mirroring.
            std::uint8_t status = std::uint8_t((status_high << 4) | low);
            device.set_reply(&status, 1);
            break;
        }
        case 0x13: {
            // The writes reach the cartridge first, in order, then the read.
            const int entries = std::min<int>(sector[3], kMaxEntries);
            // Each 4-byte entry holds an address at +0 and a value at +2. At most 124 entries (496
            // bytes) fit in the data area.
            for (int k = 0; k < entries; ++k) cpu_write(u16_at(sector + 12 + 4 * k), sector[14 + 4 * k]);
            Bytes out;
            if (read_ok) {
                bus_.push_back({address < 0x4000 ? NesBusOp::PpuRead : NesBusOp::CpuRead, address, length, 0});
                Polled polled;
                for (std::uint16_t i = 0; i < length; ++i) out.push_back(view_read(std::uint16_t(address + i), polled));
                end_read(polled);
            }
            reply(out);
            break;
        }
        default: break;
    }
    return true;
}

// Claims the window only after a class 0x0E command was last addressed, outside the bootloader, on
// new firmware. Offsets run through the 16-bit address space, and bytes past 0xFFFF read as open
// bus: offset 0xFFF0 with count 32 reads 16 real bytes, then 16 of 0xFF, and logs length 16.
bool NesCart::read_window(Device& device, std::uint32_t offset, std::uint8_t* dst, std::uint32_t count) {
    if (device.last_command_class() != kClass) return false;
    if (device.label.compare(0, 4, "BOOT") == 0) return false;
    if (firmware_of(firmware_label, device.build_text) < kNewFirmware) return false;
    if (offset <= 0xFFFF && count > 0) {
        std::uint32_t n = std::min<std::uint32_t>(count, 0x10000 - offset);
        bus_.push_back({offset < 0x4000 ? NesBusOp::PpuRead : NesBusOp::CpuRead, std::uint16_t(offset),
                        std::uint16_t(std::min<std::uint32_t>(n, 0xFFFF)), 0});
    }
    Polled polled;
    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] = offset + i <= 0xFFFF ? view_read(std::uint16_t(offset + i), polled) : kOpenBus;
    end_read(polled);
    return true;
}

}  // namespace emu
