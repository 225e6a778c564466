// A row of the system table: it names a system, its icon and file filters,
// and the entries the jobs call. An empty (null) entry means the system does
// not support that operation. The kinds and filters of every system stand
// here together, so that each system's row and panel can name its own.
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
// The step kinds of a firmware step entry; every other value writes a page.
enum FirmwareStep : int {
    check_boot = 0,
    erase_page = 1,
    leave_boot = 2,
    write_page = 1024,
};
// The update job erases and writes the image page by page.
constexpr int kFirmwarePageSize = 1024;

// A row starts empty (SystemRow row{}) and sets its fields by name; see
// systems/sfc/sfc_row.h.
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

// Puts text and its zero into a text field of a row; a text too long for the
// field does not compile.
template <std::size_t N, std::size_t M>
constexpr void set_text(char (&field)[N], const char (&text)[M]) {
    static_assert(M <= N, "the text and its zero must fit the field");
    for (std::size_t i = 0; i < M; ++i) field[i] = text[i];
}

// File-dialog filters of one system, in the toolkit's ";;" syntax.
struct FilterPair {
    const char* rom;
    const char* save;
};

inline constexpr FilterPair n64_filters = {
    "N64 Rom (*.z64);;All Rom (*.*)",
    "N64 save (*.sra *.eep *.fla);;N64 sram (*.sra);;N64 Flash RAM (*.fla);;N64 EEP (*.eep)",
};
inline constexpr FilterPair nes_filters = {
    "NES Rom (*.nes);;All Rom (*.*)",
    "NES save (*.sav);;All files (*.*)",
};
inline constexpr FilterPair sfc_filters = {
    "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)",
    "SFC/SNES save (*.srm);;All files (*.*)",
};
inline constexpr FilterPair ws_filters = {
    "WS/WSC Rom (*.ws *.wsc);;All Rom (*.*)",
    "WS/WSC sram save (*.sav);;WS/WSC eep save (*.eep);;All files (*.*)",
};
inline constexpr FilterPair md_filters = {
    "MD/GEN Rom (*.md *.bin);;All Rom (*.*)",
    "MD/GEN sram save (*.srm);;MD/GEN eep save (*.eep);;MD/GEN FRAM save (*.frm);;All files (*.*)",
};
