/*
 * Runs one NES job on the worker thread: the four job methods hand the object, as the job record,
 * to the nes_job_* functions, and run() opens the device, picks the job by its kind and reports
 * the outcome. Every path through run() ends with set_progress(1, 1), then error(1) on success or
 * error(0) on failure.
 */
#include "app/thread_nes.h"

#include <algorithm>
#include <iterator>

#include "app/console.h"
#include "device/device_info.h"
#include "systems/unlisted/nes/nes_jobs.h"
#include "systems/unlisted/nes/nes_slot.h"

bool ThreadNES::job_dump() { return nes_job_dump(*this); }
bool ThreadNES::job_flash() { return nes_job_flash(*this); }
bool ThreadNES::job_read_sram() { return nes_job_read_sram(*this); }
bool ThreadNES::job_write_sram() { return nes_job_write_sram(*this); }

void ThreadNES::run() {
    cancel_flag.store(false);
    // Empties the script path before each job, so no path from an earlier run is left in the
    // record.
    std::fill(std::begin(script_path), std::end(script_path), u'\0');
    // Without a device the job never starts, yet the window still sees a full bar and a failure.
    if (!open_device()) {
        emit err(tr("Device init error."));
        emit set_progress(1, 1);
        emit error(0);
        return;
    }
    query_nes_firmware();

    bool done = false;
    switch (job) {
    case kNesDump:
        emit ok(tr("Start dump cartridge please wait..."));
        done = job_dump();
        break;
    case kNesReadSave:
        emit ok(tr("Start read sram please wait..."));
        done = job_read_sram();
        break;
    case kNesFlash:
        emit ok(tr("Start flash cartridge please wait..."));
        done = job_flash();
        break;
    case kNesWriteSave:
        emit ok(tr("Start write sram please wait..."));
        done = job_write_sram();
        break;
    default:
        // Shows what a launcher put into the record, and counts as done.
        emit msg(outside_text(file_name));
        emit msg(QStringLiteral("MMC:%1,P:%2,C:%3").arg(mapper).arg(prg_size).arg(chr_size));
        emit msg(verify != 0 ? tr("Check afterwrite.") : tr("Not Check afterwrite."));
        done = true;
        break;
    }
    emit set_progress(1, 1);
    emit error(done ? 1 : 0);
}
