// The SFC row's ROM, save and flash entries and the address mappers behind
// them. A start entry opens the device and picks the mapper for the panel's
// mapping type; the read and write entries hand each chunk to that mapper,
// which turns the image offset into a bus address, sets the bank registers the
// cartridge's chip needs and moves the chunk with the slot commands.
#pragma once

#include <cstdint>

// (image offset, buffer, length); 1 when the slot moved the whole chunk, 0
// when a command or a reply was lost (the device went away). For a ROM mapper
// that includes a bank register write or the CX4 header read it sends before
// the chunk: without it the chip shows other bytes, so nothing is read.
// A mapper maps the chunk's start only: a chunk must not cross a bank window.
using SfcMapper = int (*)(int offset, std::uint8_t* buffer, int length);

constexpr int kSfcRomChunk = 0x8000;
constexpr int kSfcSaveChunk = 2048;

// Row entries. The start entries give the chunk size, 0 when the device
// cannot be opened, when the slot firmware's label query or its answer was
// lost (the ROM's window access would be a guess, and a save start does not
// go on to the save RAM either), or when the mapping type is unknown; the
// last two leave no mapper chosen. The read and write entries
// give 0 until a start entry has chosen a mapper.
int sfc_rom_init();
int sfc_rom_read(int offset, std::uint8_t* buffer, int length);
int sfc_save_init();
int sfc_save_read(int offset, std::uint8_t* buffer, int length);
int sfc_save_write(int offset, std::uint8_t* buffer, int length);
// Opens the device and refuses: no SFC flash cartridge is supported.
int sfc_flash_init();
int sfc_flash_write(int offset, std::uint8_t* buffer, int length);

// ROM mappers, one per board family.
int map_lorom(int offset, std::uint8_t* buffer, int length);
int map_hirom(int offset, std::uint8_t* buffer, int length);  // HiROM and ExHiROM
int map_derby96(int offset, std::uint8_t* buffer, int length);
int map_spc7110(int offset, std::uint8_t* buffer, int length);
int map_sdd1(int offset, std::uint8_t* buffer, int length);
int map_cx4(int offset, std::uint8_t* buffer, int length);

// Save mappers: LoROM boards keep their save at banks $70 on, HiROM boards at
// $30-$3F:$6000-$7FFF.
int map_sram_lorom_read(int offset, std::uint8_t* buffer, int length);
int map_sram_lorom_write(int offset, std::uint8_t* buffer, int length);
int map_sram_hirom_read(int offset, std::uint8_t* buffer, int length);
int map_sram_hirom_write(int offset, std::uint8_t* buffer, int length);

// The mappers chosen by the last start entry (null before any).
SfcMapper sfc_rom_mapper();
SfcMapper sfc_save_read_mapper();
SfcMapper sfc_save_write_mapper();
