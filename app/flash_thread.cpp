/*
 * Flashes a ROM file onto the cartridge when the thread runs. It initialises the device, takes the
 * flash size from the write entry and reads the file into a buffer of that size. It then erases
 * the chip and lets write_and_verify program and check the image chunk by chunk. Erasing takes one
 * of two paths: a whole-chip erase polled once a second through the read entry, or an erase of
 * only the blocks the image covers. Each failure before programming ends the job through fail with
 * its message.
 */
#include "app/threads.h"
#include "device/local_files.h"
#include "systems/common/delay.h"
#include "systems/common/job_steps.h"

#include <cstring>

namespace {

constexpr std::uint32_t kWholeChipLimit = 16 * 1024 * 1024;
constexpr int kEraseBlock = 0x20000;
constexpr int kPollSize = 1024;

}  // namespace

void FlashThread::run() {
    using namespace jobs;
    cancel_flag.store(false);
    // The read entry watches the erase and checks the programming.
    if (init == nullptr || write == nullptr || read == nullptr) return fail(this, tr("Not support now."));
    const int chunk = init();
    if (chunk <= 0) return fail(this, tr("Device init error."));
    emit ok(tr("Check flash cartridge..."));
    // A write with no buffer and length 0 is how this code asks the device for its flash size.
    const int size = write(0, nullptr, 0);
    // The last chunk is programmed and compared whole, inside a buffer of the
    // flash size: a size the chunks do not fill exactly is no flash we can use.
    if (size == 0 || (size > 0 && size % chunk != 0)) return fail(this, tr("Check flash cartridge error."));
    emit msg(QStringLiteral("Find %1 bytes flash cartridge.").arg(size));
    auto image = allocate(size);
    if (!image) return fail(this, tr("System error."));
    emit ok(tr("Start flash rom to cartridge from file:") + outside_text(file_name));
    emit msg(tr("Read rom file..."));
    // count is what the file delivered, and only that many bytes are programmed.
    const int count = read_file_at(path_of(file_name), image.get(), size, 0);
    if (count <= 0) return fail(this, tr("Read rom file failure..."));
    emit msg(QStringLiteral("Read rom (%1 Bytes)success.").arg(count));
    emit ok(tr("Erase flash cartridge..."));

    const auto flash_size = static_cast<std::uint32_t>(size);
    const auto image_size = static_cast<std::uint32_t>(count);
    // The whole chip is erased when the image fills more than half the flash or the flash is at
    // most 16 MiB. For example, a 4 MiB image on 32 MiB flash takes the block path: 8 MiB is not
    // above 32 MiB, and 32 MiB is above 16 MiB, so 32 blocks of 128 KiB are erased.
    if (2ull * image_size > flash_size || flash_size <= kWholeChipLimit) {
        write(0, nullptr, count);
        // The estimate is one second per 64 KiB, so 16 MiB gives 256 s; that figure also bounds
        // the number of polls below.
        const int seconds = static_cast<int>(flash_size >> 16);
        emit msg(QStringLiteral("Erase cartridge need about %1s").arg(seconds));
        // A poll that delivers nothing is no erased chip, whatever the
        // buffer was left holding.
        std::uint8_t poll[kPollSize];
        auto erased = [&] {
            std::memset(poll, 0, sizeof poll);
            return read(0, poll, kPollSize) != 0 && poll[0] == 0xFF;
        };
        emit set_progress(0, 1);
        delay_ms(1000);
        bool done = erased();
        for (int i = 1; !done && i <= seconds; ++i) {
            emit set_progress(i, seconds);
            delay_ms(1000);
            done = erased();
        }
        if (!done) return fail(this, tr("Erase flash cartridge error."));
    } else {
        emit msg(QStringLiteral("Erase cartridge need about %1s").arg(count / 65536));
        const int blocks = count / kEraseBlock;
        for (int offset = 0; offset < count; offset += kEraseBlock) {
            if (write(offset, nullptr, count) == 0) return fail(this, tr("Erase error."));
            emit set_progress(offset / kEraseBlock + 1, blocks);
        }
    }
    emit msg(tr("Erase finish."));
    emit msg(tr("Flash rom data to cartridge..."));

    write_and_verify(this, write, read, image.get(), count, chunk, verify,
                     {QStringLiteral("Flash error : %1"), tr("Flash finished.")});
}
