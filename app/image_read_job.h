// The ROM dump and the save read are twins: read the whole image chunk by
// chunk through the row's entries, then write it to the file in one piece.
#pragma once

#include <QString>

#include "device/local_files.h"
#include "systems/common/job_steps.h"

namespace jobs {

struct ImageReadTexts {
    QString start;  // followed by the file name
    QString finished;
    QString bad_size;      // a size of no whole chunks
    bool zero_size_first;  // the dump refuses a size of 0 before touching the device
};

template <class Job>
void read_image(Job* job, const ImageReadTexts& texts) {
    job->cancel_flag.store(false);
    if (job->init == nullptr || job->read == nullptr) return fail(job, Job::tr("Not support now."));
    const int size = job->size;
    if (texts.zero_size_first && size == 0) return fail(job, texts.bad_size);
    // A file that can never be written fails before the device is touched,
    // not after the whole cartridge has been read.
    if (!can_save_local_file(path_of(job->file_name)))
        return fail(job, QStringLiteral("Can not write file :") + outside_text(job->file_name));
    const int chunk = job->init();
    if (chunk <= 0) return fail(job, Job::tr("Device init error."));
    // A size the chunks do not fill exactly would leave the last read running
    // past the buffer.
    if (size == 0 || (size > 0 && size % chunk != 0)) return fail(job, texts.bad_size);
    emit job->ok(texts.start + outside_text(job->file_name));
    auto image = allocate(size);
    if (!image) return fail(job, Job::tr("client init error."));
    emit job->set_progress(0, 1);
    for (int offset = 0; offset < size; offset += chunk) {
        const int got = job->read(offset, image.get() + offset, chunk);
        emit job->set_progress(offset + chunk, size);
        if (job->cancel_flag.load()) return end(job, false);
        // A chunk the device never delivered would go into the file as
        // whatever the buffer held: no file rather than a wrong one.
        if (got == 0) return fail(job, QStringLiteral("Read error : %1").arg(offset));
    }
    emit job->msg(texts.finished);
    const std::uint32_t crc = crc32_of(image.get(), static_cast<std::uint32_t>(size));
    // save_local_file replaces the file only once every byte is written, so a
    // short write fails here and the previous file stays as it was.
    const int written = save_local_file(path_of(job->file_name), image.get(), size);
    image.reset();
    if (written == 0) return fail(job, QStringLiteral("Can not write file :") + outside_text(job->file_name));
    emit job->msg(
        QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(written).arg(QString::number(crc, 16).toUpper()));
    emit job->msg(outside_text(job->file_name));
    end(job, true);
}

}  // namespace jobs
