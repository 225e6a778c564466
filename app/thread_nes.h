// The NES worker thread; the object is also the job record the mapper
// scripts receive as d. The record and the jobs live with the NES path
// (systems/unlisted/nes/); this class runs them and turns their reports
// into the worker-thread signals.
#pragma once

#include <QString>
#include <QThread>

#include "systems/unlisted/nes/nes_job.h"

class ThreadNES : public QThread, public NesJobRecord {
    Q_OBJECT

public:
    // Scripts recurse on the engine's own frame stack; this thread's stack
    // bounds natives and metamethods that run script code again, so it is
    // fixed rather than left to the process's limits.
    static constexpr uint kStackBytes = 8u << 20;

    ThreadNES() { setStackSize(kStackBytes); }

    void report_msg(const QString& text) override { emit msg(text); }
    void report_ok(const QString& text) override { emit ok(text); }
    void report_err(const QString& text) override { emit err(text); }
    void report_progress(int ile, int max) override { emit set_progress(ile, max); }

    bool job_dump();
    bool job_flash();
    bool job_read_sram();
    bool job_write_sram();

signals:
    void msg(QString);
    void ok(QString);
    void err(QString);
    void set_progress(int ile, int max);
    void error(int err);

public slots:
    void canceled();

protected:
    void run() override;
};
