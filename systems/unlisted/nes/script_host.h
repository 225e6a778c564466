// Runs one mapper script for one NES job: a fresh VM with the job's natives,
// the script file, then the script functions the job needs, called with the
// record d and the job's sizes.
//
// The script interface, per job (arguments after d):
//   dump        cpu_dump(prg_size, crc); ppu_dump(chr_size, crc) when there is CHR
//   flash       cpu_erase(prg_size, crc); ppu_erase(chr_size, chr_size);
//               cpu_flash(prg_size, prg_size); ppu_flash(chr_size, chr_size)
//   save read   ram_dump(ram_size, crc), ram_read_write reading into the buffer
//   save write  ram_dump(ram_size, crc), ram_read_write writing from the buffer
// A function fails by raising an error; what it returns is not used.
#pragma once

#include <cstdint>

#include "script/squirrel.h"
#include "systems/unlisted/nes/nes_job.h"

// The whole run for d's job; false when the script could not run, the last
// kept call failed, Cancel came (the script stops at its next statement), or
// a slot command was lost during the run (nes_command_lost; the natives stop
// the script at once).
bool run_script_job(NesJobRecord* d);

HSQUIRRELVM open_vm(NesJobRecord* d);
void add_native(HSQUIRRELVM v, const SQChar* name, SQFUNCTION function);
// Calls the root-table function with d and n integers; negative on failure,
// -1 when there is no such function.
int call_script(HSQUIRRELVM v, const SQChar* name, NesJobRecord* d, int n, const std::int32_t* values);
bool script_driver(HSQUIRRELVM v, NesJobRecord* d);
// The VM's print and error function: one red line of at most 1,023 units.
void script_print(HSQUIRRELVM v, const SQChar* format, ...);
