// The worker threads of the jobs. Each reports to the window only through its
// signals (queued to the GUI thread) and is cancelled through canceled(),
// which sets cancel_flag; run() clears the flag as its first act.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>

#include "systems/common/job_protocol.h"
#include "systems/common/system_row.h"

// What the window sets before it starts a job; the entries come from the row.
struct TransferJob {
    std::atomic<bool> cancel_flag{false};
    QString file_name;
    InitEntry init = nullptr;
    TransferEntry read = nullptr;
};

// The dump and the save read: the image size from the panel.
struct ReadJob : TransferJob {
    int size = 0;
};

// The flash: the flash size comes from the device; verify from the panel.
struct WriteJob : TransferJob {
    int verify = 0;
    TransferEntry write = nullptr;
};

// The save write: a write of the save size from the panel.
struct SaveWriteJob : WriteJob {
    int size = 0;
};

struct UpdateJob {
    std::atomic<bool> cancel_flag{false};
    FirmwarePrepareEntry prepare = nullptr;
    FirmwareStepEntry step = nullptr;
};

class DumpThread : public QThread, public ReadJob {
    Q_OBJECT
    JOB_THREAD_PROTOCOL
};

class ReadThread : public QThread, public ReadJob {
    Q_OBJECT
    JOB_THREAD_PROTOCOL
};

class FlashThread : public QThread, public WriteJob {
    Q_OBJECT
    JOB_THREAD_PROTOCOL
};

class SRAMThread : public QThread, public SaveWriteJob {
    Q_OBJECT
    JOB_THREAD_PROTOCOL
};

class UpdateThread : public QThread, public UpdateJob {
    Q_OBJECT
    JOB_THREAD_PROTOCOL
};
