// What the process sets up for itself before anything else runs.
#pragma once

namespace platform {

// Called first thing in main. A write past the file-size limit (ulimit -f)
// then fails with EFBIG, which the writer reports and recovers from, instead
// of SIGXFSZ ending the program in the middle of a job.
void set_up_process();

}  // namespace platform
