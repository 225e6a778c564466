#include "systems/unlisted/nes/nes_thread.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

#include "device/device_info.h"
#include "systems/common/log_sink.h"
#include "systems/unlisted/nes/nes_jobs.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/nes/nes_slot.h"

namespace {

struct NesJobEntry {
    NesJob job;
    const char* start;  // the green line before the job
    bool (*run)(NesJobRecord& d);
};

const NesJobEntry nes_job_entries[] = {
    {kNesDump, QT_TRANSLATE_NOOP("ThreadNES", "Start dump cartridge please wait..."), nes_job_dump},
    {kNesReadSave, QT_TRANSLATE_NOOP("ThreadNES", "Start read sram please wait..."), nes_job_read_sram},
    {kNesFlash, QT_TRANSLATE_NOOP("ThreadNES", "Start flash cartridge please wait..."), nes_job_flash},
    {kNesWriteSave, QT_TRANSLATE_NOOP("ThreadNES", "Start write sram please wait..."), nes_job_write_sram},
};

}  // namespace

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
    if (!open_device()) {
        emit err(tr("Device init error."));
        emit set_progress(1, 1);
        emit error(0);
        return;
    }
    query_nes_firmware();

    bool done = false;
    const auto entry = std::find_if(std::begin(nes_job_entries), std::end(nes_job_entries),
                                    [this](const NesJobEntry& e) { return e.job == job; });
    if (entry != std::end(nes_job_entries)) {
        emit ok(tr(entry->start));
        done = entry->run(*this);
    } else {
        // Shows what a launcher put into the record, and counts as done.
        emit msg(outside_text(file_name));
        emit msg(QStringLiteral("MMC:%1,P:%2,C:%3").arg(mapper).arg(prg_size).arg(chr_size));
        emit msg(verify != 0 ? tr("Check afterwrite.") : tr("Not Check afterwrite."));
        done = true;
    }
    emit set_progress(1, 1);
    emit error(done ? 1 : 0);
}
