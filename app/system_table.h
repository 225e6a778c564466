// The table of game systems: each row names a system, its icon and file
// filters, and the entries the jobs call. An empty (null) entry means the
// system does not support that operation.
#pragma once

#include <cstddef>
#include <cstdint>

using SystemKind = std::int32_t;

constexpr SystemKind kKindWs = 10;
constexpr SystemKind kKindNes = 14;
constexpr SystemKind kKindSfc = 15;
constexpr SystemKind kKindN64 = 16;
constexpr SystemKind kKindPce = 17;
constexpr SystemKind kKindMd = 19;

// Identify the inserted cartridge, log it, preset the panel; result unused.
using InfoEntry = int (*)();
// Open the device for a job; the chunk size in bytes, 0 = cannot start.
using InitEntry = int (*)();
// Move length bytes at image offset; non-zero on success. flash_write also
// answers (0, null, 0) with the flash size and erases on (offset, null, length).
using TransferEntry = int (*)(int offset, std::uint8_t* buffer, int length);
// The image size in bytes, 0 = nothing to update.
using FirmwarePrepareEntry = int (*)();
// One firmware step; the pointer is ignored. Non-zero when done.
using FirmwareStepEntry = int (*)(int offset, void* unused, int step);

struct SystemRow {
    std::int32_t index;
    SystemKind kind;
    char icon[20];
    char name[10];
    char tooltip[10];
    InfoEntry info;
    InitEntry rom_init;
    TransferEntry rom_read;
    const char* rom_filter;
    InitEntry save_init;
    TransferEntry save_read;
    TransferEntry save_write;
    const char* save_filter;
    InitEntry flash_init;
    TransferEntry flash_write;
    FirmwarePrepareEntry firmware_prepare;
    FirmwareStepEntry firmware_step;
};

// File-dialog filters of one system, in the toolkit's ";;" syntax.
struct FilterPair {
    const char* rom;
    const char* save;
};

extern const FilterPair n64_filters;
extern const FilterPair nes_filters;
extern const FilterPair sfc_filters;
extern const FilterPair ws_filters;
extern const FilterPair md_filters;

extern const SystemRow system_table[];
extern const std::size_t system_table_size;
