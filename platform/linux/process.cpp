#include "platform/process.h"

#include <signal.h>

namespace platform {

void set_up_process() {
    // Ignored, the signal leaves the write that crossed the limit to fail with
    // EFBIG, which its caller reports as any failed write. The disposition is
    // the process's, for every thread.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
