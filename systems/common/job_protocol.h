// The protocol every job reports through: white, green and red lines, the
// progress, and at its end a result (1 done, 0 failed). Worker threads carry
// it as signals queued to the window; a job written as free functions (the
// NES jobs) reports through JobReports, which its worker implements.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

// The jobs of the ROM and SAVE buttons.
enum JobKind : std::int32_t {
    kJobDump = 0,
    kJobFlash = 1,
    kJobReadSave = 2,
    kJobWriteSave = 3,
};

class JobReports {
public:
    virtual ~JobReports() = default;

    // Set by Cancel from the GUI thread, read by the job between chunks.
    std::atomic<bool> cancel_flag{false};

    virtual void report_msg(const QString& text) = 0;
    virtual void report_ok(const QString& text) = 0;
    virtual void report_err(const QString& text) = 0;
    virtual void report_progress(int ile, int max) = 0;
};
