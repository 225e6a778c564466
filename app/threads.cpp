#include "app/thread_nes.h"
#include "app/threads.h"

void DumpThread::canceled() { cancel_flag.store(true); }
void ReadThread::canceled() { cancel_flag.store(true); }
void FlashThread::canceled() { cancel_flag.store(true); }
void SRAMThread::canceled() { cancel_flag.store(true); }
void UpdateThread::canceled() { cancel_flag.store(true); }
void ThreadNES::canceled() { cancel_flag.store(true); }

// The job bodies are not in place yet: a started thread ends at once as a
// failure, so that the window returns to idle.
void DumpThread::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}

void ReadThread::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}

void FlashThread::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}

void SRAMThread::run() {
    cancel_flag.store(false);
    emit set_progress(1, 1);
    emit error(0);
}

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
