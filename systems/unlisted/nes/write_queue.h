// The register-write queue: mapper scripts' one-byte register writes wait
// here and are flushed in the form the calling native needs. In the deferred
// modes CPU writes wait for the next read, so that newer slot firmware gets
// them and the read in one batched sector, right before the read.
#pragma once

#include <cstdint>

constexpr int kWriteQueueCapacity = 124;  // entries one batched sector holds

struct WriteQueue {
    // 0 write-through; 1 deferred until the next read; 2 deferred, sent with
    // 0x0D below firmware 403; any other non-zero value behaves as 1.
    std::uint8_t queue_mode = 0;
    std::uint8_t count = 0;
    std::uint16_t addresses[kWriteQueueCapacity] = {};
    std::uint8_t values[kWriteQueueCapacity] = {};
};

// The one queue of the process. Used only in the NES job's worker thread, by
// the job and its script natives.
extern WriteQueue write_queue;

// 0 and 1 are always taken; 2 and above only while the mode is 0.
void set_queue_mode(std::uint8_t value);
// Appends one entry; a full queue is first sent in the mode's own form.
void queue_write(std::uint16_t address, std::uint8_t value);

// Mode 0: sends the queue as CPU writes; other modes: nothing.
void flush_if_write_through();
// Any mode: sends the queue as single flash-mode writes (0x06).
void flush_as_flash_writes();
// Any mode: sends the queue as single PPU writes (0x08).
void flush_as_ppu_writes();
// Mode 0: a plain read, queue untouched. Deferred modes: the queued writes,
// then the read, as one batch from firmware 403 on.
void flush_then_cpu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length);
void flush_then_ppu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length);
