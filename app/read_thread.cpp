/*
 * Runs the save read through the shared image read with the save texts.
 */
#include "app/image_read_job.h"
#include "app/threads.h"

void ReadThread::run() {
    jobs::read_image(this, {tr("Start read save to file:"), tr("Read finished."), tr("Error save size."), false});
}
