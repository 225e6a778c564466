#include "app/thread_nes.h"
#include "app/threads.h"

void DumpThread::canceled() { cancel_flag.store(true); }
void ReadThread::canceled() { cancel_flag.store(true); }
void FlashThread::canceled() { cancel_flag.store(true); }
void SRAMThread::canceled() { cancel_flag.store(true); }
void UpdateThread::canceled() { cancel_flag.store(true); }
void ThreadNES::canceled() { cancel_flag.store(true); }

// The dump, save and flash bodies live in their own files; the others are
// not in place yet and end at once as a failure, so the window returns to idle.
void UpdateThread::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}

void ThreadNES::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}
