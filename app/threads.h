// The worker threads of the jobs. Each reports to the window only through its
// signals (queued to the GUI thread) and is cancelled through canceled(),
// which sets cancel_flag; run() clears the flag as its first act.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>

#include "systems/common/job_protocol.h"
#include "systems/common/system_row.h"

class DumpThread : public QThread {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    std::atomic<bool> cancel_flag{false};
    QString file_name;
    int size = 0;
    InitEntry init = nullptr;
    TransferEntry read = nullptr;

protected:
    void run() override;
};

class ReadThread : public QThread {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    std::atomic<bool> cancel_flag{false};
    QString file_name;
    int size = 0;
    InitEntry init = nullptr;
    TransferEntry read = nullptr;

protected:
    void run() override;
};

class FlashThread : public QThread {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    std::atomic<bool> cancel_flag{false};
    QString file_name;
    int verify = 0;
    InitEntry init = nullptr;
    TransferEntry read = nullptr;
    TransferEntry write = nullptr;

protected:
    void run() override;
};

class SRAMThread : public QThread {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    std::atomic<bool> cancel_flag{false};
    QString file_name;
    int size = 0;
    int verify = 0;
    InitEntry init = nullptr;
    TransferEntry read = nullptr;
    TransferEntry write = nullptr;

protected:
    void run() override;
};

class UpdateThread : public QThread {
    Q_OBJECT
    JOB_THREAD_PROTOCOL

    std::atomic<bool> cancel_flag{false};
    FirmwarePrepareEntry prepare = nullptr;
    FirmwareStepEntry step = nullptr;

protected:
    void run() override;
};
