// Bounded waits in the GUI thread and for Qt's threads.
#pragma once

#include <chrono>
#include <functional>

#include "tests/support/wait.h"

class QThread;

// Runs the GUI thread's events until done() holds or the bound passes;
// whether it held.
bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound);

// Waits until the thread has finished. Past the bound the run ends: a thread
// object still running cannot be destroyed, so a failed check could not stop
// the wait.
void wait_finished(QThread& thread, const char* what, std::chrono::milliseconds bound = kWaitBound);
