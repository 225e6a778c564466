// Ends a test's main window. The six thread objects outlive the window, as in
// the program; the test process goes on, so they are deleted here once idle.
#pragma once

#include <QThread>

#include <memory>

#include "app/main_tab.h"
#include "app/threads.h"
#include "systems/unlisted/nes/nes_thread.h"
#include "tests/support/gui_wait.h"

inline void destroy_window(std::unique_ptr<MainTab>& w) {
    if (!w) return;
    QThread* const threads[] = {w->dump_thread, w->read_thread,   w->flash_thread,
                                w->sram_thread, w->update_thread, w->nes_thread};
    {
        // The window waits for a job still running; one that never ends must end the run.
        Watchdog guard("ending the window's jobs");
        w.reset();
    }
    for (QThread* t : threads) {
        wait_finished(*t, "a job of the window");
        delete t;
    }
}
