// The protocol every job reports through: white, green and red lines, the
// progress, and at its end a result (1 done, 0 failed). Worker threads carry
// it as signals queued to the window. The NES record, through which the
// mapper-script host and its natives report, is a JobReports, which its
// worker implements.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "systems/common/system_row.h"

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

// A worker that runs a system's jobs itself instead of through the entries
// of its row: the NES, whose jobs take their settings from its panel and run
// its mapper scripts. The window hands it the jobs of rows of its kind.
class SystemJobs {
public:
    virtual SystemKind jobs_kind() const = 0;
    // Takes the job's settings from the system's panel and starts the worker.
    // GUI thread; verify is the value of the panel's verify slot.
    virtual void launch(JobKind job, const QString& file_name, int verify) = 0;

protected:
    ~SystemJobs() = default;
};

// The signals and the Cancel slot of every worker thread (a QThread with a
// cancel_flag of its record), in the order the window connects them, and the
// run() that does the job. A macro, because each worker is a QThread class
// of its own name and moc makes no meta-object for a template. What follows
// it in the class is public.
#define JOB_THREAD_PROTOCOL                      \
Q_SIGNALS:                                       \
    void msg(QString);                           \
    void ok(QString);                            \
    void err(QString);                           \
    void set_progress(int ile, int max);         \
    void error(int err);                         \
                                                 \
public Q_SLOTS:                                  \
    void canceled() { cancel_flag.store(true); } \
                                                 \
protected:                                       \
    void run() override;                         \
                                                 \
public:
