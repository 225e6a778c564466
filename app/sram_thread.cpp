#include "app/threads.h"
#include "device/local_files.h"
#include "systems/common/job_steps.h"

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
    write_and_verify(this, write, read, image.get(), size, chunk, verify,
                     {QStringLiteral("Write error : %1"), tr("Write finished.")});
}
