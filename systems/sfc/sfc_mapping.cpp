#include "systems/sfc/sfc_mapping.h"

#include "device/sfc_slot.h"
#include "systems/sfc/sfc_identify.h"
#include "systems/sfc/sfc_panel.h"

#include <atomic>

namespace {

constexpr std::uint32_t kMegabyte = 0x100000;

// How one stretch of the image, from `from` on, lies on the bus: LoROM puts
// each 32 KB in the upper half of a bank, Linear maps the offset straight
// into a bank window of mask + 1 bytes.
enum class Layout { LoRom, Linear };

struct Segment {
    std::uint32_t from;
    std::uint32_t base;  // or-ed into the address
    Layout layout;
    std::uint32_t mask;  // Linear only
};

// A bank register the chip needs before a chunk's read.
enum class When {
    Start,              // offset 0
    EachMegabyte,       // every 1 MB boundary, 0 included
    EachLaterMegabyte,  // every 1 MB boundary from 1 MB on
};

struct RegisterWrite {
    When when;
    std::uint32_t address;
    int value;  // >= 0: this byte; -1: the megabyte number less `adjust`
    int adjust;
};

struct RomBoard {
    Segment segments[2];
    int segment_count;
    RegisterWrite writes[2];
    int write_count;
    void (*before_read)(std::uint32_t offset);  // for what the rows cannot say
};

// The CX4 board wires its ROM by a header byte: '2' and '3' need $7F52 set
// before the second half reads right.
void cx4_config(std::uint32_t offset) {
    if (offset != 0) return;
    const std::uint8_t layout = sfc_read_byte(0x00FFC9) & 0x0F;
    if (layout == 2) sfc_write_byte(0x007F52, 0);
    if (layout == 3) sfc_write_byte(0x007F52, 1);
}

constexpr Segment kLoRom = {0, 0, Layout::LoRom, 0};

const RomBoard kLoRomBoard = {{kLoRom}, 1, {}, 0, nullptr};
// The first 4 MB in banks $C0-$FF, the next 4 MB (ExHiROM) in $40-$7F.
const RomBoard kHiRomBoard = {
    {{0, 0xC00000, Layout::Linear, 0x3FFFFF}, {0x400000, 0x400000, Layout::Linear, 0x3FFFFF}}, 2, {}, 0, nullptr};
// The first 2 MB as LoROM from bank $00, the rest as LoROM from bank $80.
const RomBoard kDerby96Board = {{kLoRom, {0x200000, 0x800000, Layout::LoRom, 0}}, 2, {}, 0, nullptr};
// Program ROM at $C0-$CF; each further megabyte of data ROM paged into
// $F0-$FF through $4833 once $4834 has switched the data ROM on.
const RomBoard kSpc7110Board = {
    {{0, 0xC00000, Layout::Linear, 0xFFFFF}, {kMegabyte, 0xF00000, Layout::Linear, 0xFFFFF}},
    2,
    {{When::Start, 0x004834, 0xFF, 0}, {When::EachLaterMegabyte, 0x004833, -1, 1}},
    2,
    nullptr};
// Every megabyte paged into $C0-$CF through $4804.
const RomBoard kSdd1Board = {
    {{0, 0xC00000, Layout::Linear, 0xFFFFF}}, 1, {{When::EachMegabyte, 0x004804, -1, 0}}, 1, nullptr};
const RomBoard kCx4Board = {{kLoRom}, 1, {}, 0, cx4_config};

std::uint32_t bus_address(const RomBoard& board, std::uint32_t offset) {
    const Segment* segment = &board.segments[0];
    for (int i = 1; i < board.segment_count; ++i)
        if (offset >= board.segments[i].from) segment = &board.segments[i];
    const std::uint32_t rel = offset - segment->from;
    if (segment->layout == Layout::LoRom) return segment->base | ((rel & 0xFF8000) << 1) | 0x8000 | (rel & 0x7FFF);
    return segment->base | (rel & segment->mask);
}

bool write_due(When when, std::uint32_t offset) {
    switch (when) {
        case When::Start: return offset == 0;
        case When::EachMegabyte: return offset % kMegabyte == 0;
        case When::EachLaterMegabyte: return offset >= kMegabyte && offset % kMegabyte == 0;
    }
    return false;
}

int read_rom(const RomBoard& board, int offset, std::uint8_t* buffer, int length) {
    const auto at = static_cast<std::uint32_t>(offset);
    sfc_clear_command_lost();
    for (int i = 0; i < board.write_count; ++i) {
        const RegisterWrite& w = board.writes[i];
        if (!write_due(w.when, at)) continue;
        const int value = w.value >= 0 ? w.value : static_cast<int>(at >> 20) - w.adjust;
        sfc_write_byte(w.address, static_cast<std::uint8_t>(value & 0xFF));
    }
    if (board.before_read != nullptr) board.before_read(at);
    // A bank register or header byte that never reached the device leaves the
    // chip showing other bytes than the ones this chunk stands for.
    if (sfc_command_lost()) return 0;
    return sfc_bus_read(bus_address(board, at), buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

// A save window: bank first_bank | (offset >> bits), addresses base on.
struct SaveWindow {
    std::uint32_t first_bank;
    int bits;
    std::uint32_t base;
};

constexpr SaveWindow kLoRomSave = {0x70, 15, 0x0000};
constexpr SaveWindow kHiRomSave = {0x30, 13, 0x6000};

std::uint32_t save_address(const SaveWindow& window, int offset) {
    const auto at = static_cast<std::uint32_t>(offset);
    return ((window.first_bank | (at >> window.bits)) << 16) | window.base | (at & ((1u << window.bits) - 1));
}

struct MappingType {
    std::int32_t code;
    SfcMapper rom;
    SfcMapper save_read;
    SfcMapper save_write;
};

const MappingType kMappingTypes[] = {
    {LOROM, map_lorom, map_sram_lorom_read, map_sram_lorom_write},
    {HIROM, map_hirom, map_sram_hirom_read, map_sram_hirom_write},
    {EXHIROM, map_hirom, map_sram_hirom_read, map_sram_hirom_write},
    {DERBY_STALLION_96, map_derby96, map_sram_lorom_read, map_sram_lorom_write},
    {SPC7110, map_spc7110, map_sram_hirom_read, map_sram_hirom_write},
    {SDD1, map_sdd1, map_sram_hirom_read, map_sram_hirom_write},
    {CX4, map_cx4, map_sram_lorom_read, map_sram_lorom_write},
};

const MappingType* mapping_type(std::int32_t code) {
    for (const MappingType& type : kMappingTypes)
        if (type.code == code) return &type;
    return nullptr;
}

// Written by a start entry and read by the read and write entries, in the
// job's worker thread; jobs run one at a time, but on different threads.
std::atomic<SfcMapper> rom_mapper{nullptr};
std::atomic<SfcMapper> save_read_mapper{nullptr};
std::atomic<SfcMapper> save_write_mapper{nullptr};

int call(const std::atomic<SfcMapper>& slot, int offset, std::uint8_t* buffer, int length) {
    SfcMapper mapper = slot.load();
    return mapper != nullptr ? mapper(offset, buffer, length) : 0;
}

// The slot firmware's number decides the window access of every bus read; a
// query that never went out, or whose answer never came, leaves it a guess.
bool firmware_known() {
    sfc_clear_command_lost();
    query_sfc_firmware();
    return !sfc_command_lost();
}

}  // namespace

int map_lorom(int offset, std::uint8_t* buffer, int length) { return read_rom(kLoRomBoard, offset, buffer, length); }
int map_hirom(int offset, std::uint8_t* buffer, int length) { return read_rom(kHiRomBoard, offset, buffer, length); }
int map_derby96(int offset, std::uint8_t* buffer, int length) {
    return read_rom(kDerby96Board, offset, buffer, length);
}
int map_spc7110(int offset, std::uint8_t* buffer, int length) {
    return read_rom(kSpc7110Board, offset, buffer, length);
}
int map_sdd1(int offset, std::uint8_t* buffer, int length) { return read_rom(kSdd1Board, offset, buffer, length); }
int map_cx4(int offset, std::uint8_t* buffer, int length) { return read_rom(kCx4Board, offset, buffer, length); }

int map_sram_lorom_read(int offset, std::uint8_t* buffer, int length) {
    return sfc_sram_read(save_address(kLoRomSave, offset), buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

int map_sram_lorom_write(int offset, std::uint8_t* buffer, int length) {
    return sfc_sram_write(save_address(kLoRomSave, offset), buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

int map_sram_hirom_read(int offset, std::uint8_t* buffer, int length) {
    return sfc_sram_read(save_address(kHiRomSave, offset), buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

int map_sram_hirom_write(int offset, std::uint8_t* buffer, int length) {
    return sfc_sram_write(save_address(kHiRomSave, offset), buffer, static_cast<std::uint32_t>(length)) ? 1 : 0;
}

int sfc_rom_init() {
    if (!open_device_ok()) return 0;
    // No mapper is better than reading the cartridge through the wrong board
    // or window: the panel never offers another code, but a lost query
    // leaves the window unknown.
    const MappingType* type = firmware_known() ? mapping_type(sfc_get_mmc_type()) : nullptr;
    rom_mapper.store(type != nullptr ? type->rom : nullptr);
    return type != nullptr ? kSfcRomChunk : 0;
}

int sfc_rom_read(int offset, std::uint8_t* buffer, int length) { return call(rom_mapper, offset, buffer, length); }

int sfc_save_init() {
    if (!open_device_ok()) return 0;
    const MappingType* type = firmware_known() ? mapping_type(sfc_get_mmc_type()) : nullptr;
    save_read_mapper.store(type != nullptr ? type->save_read : nullptr);
    save_write_mapper.store(type != nullptr ? type->save_write : nullptr);
    return type != nullptr ? kSfcSaveChunk : 0;
}

int sfc_save_read(int offset, std::uint8_t* buffer, int length) {
    return call(save_read_mapper, offset, buffer, length);
}

int sfc_save_write(int offset, std::uint8_t* buffer, int length) {
    return call(save_write_mapper, offset, buffer, length);
}

int sfc_flash_init() {
    open_device_ok();
    return 0;
}

int sfc_flash_write(int, std::uint8_t*, int) { return 0; }

SfcMapper sfc_rom_mapper() { return rom_mapper.load(); }
SfcMapper sfc_save_read_mapper() { return save_read_mapper.load(); }
SfcMapper sfc_save_write_mapper() { return save_write_mapper.load(); }
