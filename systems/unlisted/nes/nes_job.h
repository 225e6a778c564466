// The NES job record: what a launcher fills from the NES panel, what the
// jobs, the script host and the natives work on, and the record the mapper
// scripts receive as d. ThreadNES is this record; the record reports through
// the job protocol, which the thread turns into its signals.
#pragma once

#include <QString>

#include <cstdint>

#include "systems/common/job_protocol.h"

enum NesJob : std::int32_t {
    kNesDump = kJobDump,
    kNesFlash = kJobFlash,
    kNesReadSave = kJobReadSave,
    kNesWriteSave = kJobWriteSave,
};

constexpr int kScriptPathUnits = 256;  // the last one stays the terminating zero

class NesJobRecord : public JobReports {
public:
    QString file_name;
    QString script_name;
    std::int32_t prg_size = 0;
    std::int32_t chr_size = 0;
    std::int32_t mapper = 0;
    std::int32_t ram_size = 0;
    std::int32_t job = 0;
    std::int32_t verify = 0;
    std::int32_t sync_phi2 = 0;
    std::uint8_t* buffer = nullptr;  // total_size bytes while a job runs
    std::int32_t prg_pos = 0;
    std::int32_t chr_pos = 0;
    std::int32_t total_size = 0;
    std::uint32_t crc = 0;
    char16_t script_path[kScriptPathUnits] = {};
};

// A fixed text of the NES jobs, through the translation lookup of ThreadNES.
QString nes_text(const char* text);
