// The four NES jobs. Each runs in the worker thread after the device was
// opened and the slot firmware queried, returns true on success and has
// reported its reason on err otherwise.
#pragma once

#include "systems/unlisted/nes/nes_job.h"

bool nes_job_dump(NesJobRecord& d);
bool nes_job_read_sram(NesJobRecord& d);
bool nes_job_write_sram(NesJobRecord& d);
bool nes_job_flash(NesJobRecord& d);
