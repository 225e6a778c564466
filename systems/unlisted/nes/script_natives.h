// The functions a mapper script calls to reach the cartridge. Each checks its
// arguments before any device access and raises a script error with a fixed
// text when one is wrong; the transfers move bytes between the slot and the
// job buffer at the record's cursors and report progress. Those that send
// slot commands raise "slot command lost" once the slot's record holds a loss
// (nes_command_lost), before their command or after it; the cursor then stays.
#pragma once

#include "script/squirrel.h"
#include "systems/unlisted/nes/nes_job.h"

SQInteger native_cpu_read(HSQUIRRELVM v);
SQInteger native_ppu_read(HSQUIRRELVM v);
SQInteger native_prg_flash(HSQUIRRELVM v);
SQInteger native_chr_flash(HSQUIRRELVM v);
SQInteger native_ram_write(HSQUIRRELVM v);
SQInteger native_cpu_wd(HSQUIRRELVM v);
SQInteger native_cpu_write(HSQUIRRELVM v);
SQInteger native_ppu_write(HSQUIRRELVM v);
SQInteger native_cpu_write_flash(HSQUIRRELVM v);
SQInteger native_flash_configure(HSQUIRRELVM v);
SQInteger native_show_log(HSQUIRRELVM v);
SQInteger native_set_synphi2(HSQUIRRELVM v);

// Argument 1 as the record; raises "1st argument must be d (userpointer)".
SQRESULT get_job(HSQUIRRELVM v, NesJobRecord** d);
