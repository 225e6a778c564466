// The firmware update job. Once started it runs to its end: a half-done
// update is worse than a finished one, so cancel_flag is cleared and never
// read again.
#include "app/threads.h"

#include "device/device_info.h"
#include "systems/common/delay.h"

namespace {

constexpr int kRebootWaits = 10;  // seconds the device gets to come back in its bootloader

}  // namespace

void UpdateThread::run() {
    cancel_flag.store(false);
    if (prepare == nullptr || step == nullptr) {
        emit err(tr("Not support now."));
        emit set_progress(1, 1);
        emit error(0);
        return;
    }

    const int n = prepare();
    if (n == 0) {
        emit msg(tr("No firmware to update or not need update."));
        emit set_progress(1, 1);
        emit error(1);
        return;
    }
    emit msg(QStringLiteral("Firmware size: ") + QString::number(n));
    emit ok(QStringLiteral("Start update firmware."));

    // A failure stops at once: the device is not sent out of its bootloader,
    // where another try can start over.
    auto fail = [this](const QString& reason) {
        emit err(reason);
        emit err(tr("Please try again."));
        emit set_progress(1, 1);
        emit error(0);
    };

    if (!device_in_boot) {
        emit set_progress(0, 1);
        emit msg(QStringLiteral("Reboot device to bootloader mode..."));
        for (int i = 0; i < kRebootWaits; ++i) {
            delay_ms(1000);
            emit set_progress(2 * i + 1, 2 * kRebootWaits);
        }
        emit set_progress(1, 1);
        if (step(0, nullptr, check_boot) == 0) return fail(tr("Failed to enter boot mode."));
        emit msg(QStringLiteral("Successfully entered boot mode."));
    }
    if (step(0, nullptr, check_boot) == 0) return fail(tr("Failed to enter boot mode."));

    // Erasing, then writing: one pass over the pages each, with its texts.
    const int pages = n / kFirmwarePageSize;
    struct Pass {
        int kind;
        QString start, page, failed, done;
    };
    const Pass passes[] = {
        {erase_page, QStringLiteral("Erasing..."), QStringLiteral("Erase "), tr("Erase failed."),
         QStringLiteral("Successfully erased.")},
        {write_page, QStringLiteral("Updating..."), QStringLiteral("Update "), tr("Update failed."),
         QStringLiteral("Successfully updated.")},
    };
    for (const Pass& pass : passes) {
        emit ok(pass.start);
        emit set_progress(0, 1);
        for (int offset = 0; offset < n; offset += kFirmwarePageSize) {
            if (step(offset, nullptr, pass.kind) == 0) return fail(pass.failed);
            emit msg(pass.page + QString::number(offset / kFirmwarePageSize));
            emit set_progress(offset / kFirmwarePageSize, pages);
        }
        emit set_progress(1, 1);
        emit msg(pass.done);
    }

    step(0, nullptr, leave_boot);
    emit set_progress(1, 1);
    emit error(1);
}
