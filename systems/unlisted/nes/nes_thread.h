// The NES worker thread; the object is also the job record the mapper
// scripts receive as d. It takes a job's settings from the NES panel, runs
// the job and turns the record's reports into the worker-thread signals.
#pragma once

#include <QString>
#include <QThread>

#include "systems/common/job_protocol.h"
#include "systems/unlisted/nes/nes_job.h"

class ThreadNES : public QThread, public NesJobRecord, public SystemJobs {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    // Scripts recurse on the engine's own frame stack; this thread's stack
    // bounds natives and metamethods that run script code again, so it is
    // fixed rather than left to the process's limits.
    static constexpr uint kStackBytes = 8u << 20;

    ThreadNES() { setStackSize(kStackBytes); }

    void report_msg(const QString& text) override { emit msg(text); }
    void report_ok(const QString& text) override { emit ok(text); }
    void report_err(const QString& text) override { emit err(text); }
    void report_progress(int ile, int max) override { emit set_progress(ile, max); }

    SystemKind jobs_kind() const override { return kKindNes; }
    // Every field is set whatever the job.
    void launch(JobKind job, const QString& file_name, int verify) override;

private:
    // The four jobs, one per NesJob; run calls the one the record names. Each
    // runs after the device was opened and the slot firmware queried, returns
    // true on success and has reported its reason on err otherwise.
    bool job_dump();
    bool job_flash();
    bool job_read_sram();
    bool job_write_sram();
};
