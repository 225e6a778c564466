/*
 * Runs the ROM dump through the shared image read, refusing size zero first.
 */
#include "app/image_read_job.h"
#include "app/threads.h"

void DumpThread::run() {
    jobs::read_image(this, {tr("Start dump rom to file:"), tr("Dump finished."), tr("Error rom size."), true});
}
