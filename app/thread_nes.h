// The NES worker thread; the object is also the job record the mapper
// scripts receive as d.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

enum NesJob : std::int32_t {
    kNesDump = 0,
    kNesFlash = 1,
    kNesReadSave = 2,
    kNesWriteSave = 3,
};

class ThreadNES : public QThread {
    Q_OBJECT

public:
    std::atomic<bool> cancel_flag{false};
    QString file_name;
    QString script_name;
    std::int32_t prg_size = 0;
    std::int32_t chr_size = 0;
    std::int32_t mapper = 0;
    std::int32_t ram_size = 0;
    std::int32_t job = 0;
    std::int32_t verify = 0;
    std::int32_t sync_phi2 = 0;
    std::uint8_t* buffer = nullptr;
    std::int32_t prg_pos = 0;
    std::int32_t chr_pos = 0;
    std::int32_t total_size = 0;
    std::uint32_t crc = 0;
    char16_t script_path[256] = {};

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
