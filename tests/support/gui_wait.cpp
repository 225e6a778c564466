/*
 * Bounded waits: one runs the calling thread's Qt events in short slices while it polls a
 * condition; the other waits on a QThread and aborts the process when the thread does not end in
 * time.
 */
#include "tests/support/gui_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>

bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // At the bound, done() is asked once more, so a condition met by the last batch of events
        // still counts.
        if (timer.elapsed() >= bound.count()) return done();
        // Each call runs events for at most 20 ms before done() is polled again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void wait_finished(QThread& thread, const char* what, std::chrono::milliseconds bound) {
    if (thread.wait(static_cast<unsigned long>(bound.count()))) return;
    std::fprintf(stderr, "%s did not end within %lld ms\n", what, static_cast<long long>(bound.count()));
    std::abort();
}
