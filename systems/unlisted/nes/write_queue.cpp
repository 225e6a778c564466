/*
 * Turns queued register writes into slot commands: either one single-write sector per entry, or,
 * once nes_firmware_number reaches kNesNewFirmware, one nes_batched_access that carries every
 * entry and an optional read. The mode set by set_queue_mode decides whether
 * flush_if_write_through sends at once or the entries wait for flush_then_cpu_read or
 * flush_then_ppu_read. Every send empties the queue by zeroing count. The flash and PPU flushes
 * always go out as singles.
 */
#include "systems/unlisted/nes/write_queue.h"

#include "device/command.h"
#include "systems/unlisted/nes/nes_slot.h"

WriteQueue write_queue;

namespace {

bool new_firmware() { return nes_firmware_number >= kNesNewFirmware; }

// Each entry costs a whole sector holding one data byte at kSectorDataStart, so a full queue sent
// this way takes 124 sectors.
void send_single(NesCommandCode command, std::uint16_t address, std::uint8_t value) {
    CommandSector s = command_sector(kClassNes, command);
    s.put_u16(4, address);
    s.put_u16(8, 1);
    s.put_u8(kSectorDataStart, value);
    send_nes_sectors(&s, 1);
}

void send_singles(NesCommandCode command) {
    for (int k = 0; k < write_queue.count; ++k) send_single(command, write_queue.addresses[k], write_queue.values[k]);
    write_queue.count = 0;
}

// The queue as one batch; length 0 sends the writes alone.
void send_batch(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    nes_batched_access(address, destination, length, write_queue.addresses, write_queue.values, write_queue.count);
    write_queue.count = 0;
}

NesCommandCode deferred_single_command() { return write_queue.queue_mode == 2 ? kNesDeferredWrite : kNesCpuWrite; }

}  // namespace

void set_queue_mode(std::uint8_t value) {
    if (value <= 1 || write_queue.queue_mode == 0) write_queue.queue_mode = value;
}

void queue_write(std::uint16_t address, std::uint8_t value) {
    // Flushing before the append keeps count at most 124, so the 125th write lands as entry 0 of
    // an emptied queue. In mode 0 the old-firmware path sends plain CPU writes, because
    // deferred_single_command picks the deferred code only for mode 2.
    if (write_queue.count >= kWriteQueueCapacity) {
        if (new_firmware())
            send_batch(0, nullptr, 0);
        else
            send_singles(deferred_single_command());
    }
    write_queue.addresses[write_queue.count] = address;
    write_queue.values[write_queue.count] = value;
    ++write_queue.count;
}

void flush_if_write_through() {
    if (write_queue.queue_mode != 0) return;
    if (new_firmware())
        send_batch(0, nullptr, 0);
    else
        send_singles(kNesCpuWrite);
}

void flush_as_flash_writes() { send_singles(kNesFlashModeWrite); }

void flush_as_ppu_writes() { send_singles(kNesPpuWrite); }

namespace {

// From firmware 403 on the batch reads CPU and PPU space alike, at the same
// addresses.
void flush_then_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length,
                     void (*read)(std::uint16_t, std::uint8_t*, std::uint16_t)) {
    if (write_queue.queue_mode == 0) {
        read(address, destination, length);
    } else if (new_firmware()) {
        send_batch(address, destination, length);
    } else {
        // The writes are sent first so that the read sees the cartridge in its written state.
        send_singles(deferred_single_command());
        read(address, destination, length);
    }
}

}  // namespace

void flush_then_cpu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    flush_then_read(address, destination, length, nes_cpu_read);
}

void flush_then_ppu_read(std::uint16_t address, std::uint8_t* destination, std::uint16_t length) {
    flush_then_read(address, destination, length, nes_ppu_read);
}
