#include "systems/unlisted/nes/nes_thread.h"

#include <algorithm>
#include <iterator>

#include "device/device_info.h"
#include "systems/common/log_sink.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/nes/nes_slot.h"

void ThreadNES::launch(JobKind kind, const QString& name, int verify_value) {
    job = kind;
    mapper = nes_get_mapper();
    ram_size = nes_get_ram_size();
    script_name = QString::fromUtf8(nes_get_script());
    prg_size = nes_get_prg_size();
    chr_size = nes_get_chr_size();
    file_name = name;
    verify = verify_value;
    sync_phi2 = nes_get_sync_phi2();
    start(QThread::NormalPriority);
}

void ThreadNES::run() {
    cancel_flag.store(false);
    std::fill(std::begin(script_path), std::end(script_path), u'\0');
    auto init_failed = [this] {
        emit err(tr("Device init error."));
        emit set_progress(1, 1);
        emit error(0);
    };
    if (!open_device()) return init_failed();
    // The job's record of lost slot commands starts here. A lost label query
    // would leave an earlier job's firmware number deciding how every read
    // and write of this one goes.
    nes_clear_command_lost();
    query_nes_firmware();
    if (nes_command_lost()) return init_failed();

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
