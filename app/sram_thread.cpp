#include "app/job_steps.h"
#include "app/threads.h"
#include "device/local_files.h"

void SRAMThread::run() {
    using namespace jobs;
    cancel_flag.store(false);
    // Checking needs the read entry too; find that out before the save RAM is
    // overwritten rather than after.
    if (init == nullptr || write == nullptr || (verify != 0 && read == nullptr))
        return fail(this, tr("Not support now."));
    const int chunk = init();
    if (chunk <= 0) return fail(this, tr("Device init error."));
    if (size == 0 || (size > 0 && size % chunk != 0)) return fail(this, tr("Error save size."));
    auto image = allocate(size);
    emit ok(tr("Start write save to cartridge from file:") + outside_text(file_name));
    emit msg(tr("Read save file..."));
    // A missing buffer reads nothing, so a failed allocation ends here too.
    const int got = image ? read_file_at(path_of(file_name), image.get(), size, 0) : 0;
    if (got != size) return fail(this, tr("Read save file failure..."));
    emit msg(tr("Read save success..."));
    emit msg(tr("Write save data to cartridge..."));
    emit set_progress(0, 1);
    for (int offset = 0; offset < size; offset += chunk) {
        const int written = write(offset, image.get() + offset, chunk);
        emit set_progress(offset + chunk, size);
        if (cancel_flag.load()) return end(this, false);
        if (written == 0) return fail(this, QStringLiteral("Write error : %1").arg(offset));
    }
    emit msg(tr("Write finished."));
    if (verify == 0) return end(this, true);
    emit ok(tr("Check writen...."));
    auto compare = allocate(chunk);
    if (!compare) return fail(this, tr("System error."));
    switch (check_written(this, read, image.get(), compare.get(), size, chunk)) {
    case Check::Cancelled: return end(this, false);
    case Check::Differs: return fail(this, tr("Check failure."));
    case Check::Unread: return end(this, false);
    case Check::Same: break;
    }
    emit msg(tr("Check success."));
    end(this, true);
}
