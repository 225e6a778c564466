// Steps the job bodies share. Every worker-thread class has the same five
// signals; these templates emit them on whichever class runs the job.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "systems/common/log_sink.h"
#include "systems/common/system_row.h"

namespace jobs {

// The job's path for the local file functions; they refuse one longer than
// the device link's limit, which the jobs then report as a file failure.
inline std::u16string path_of(const QString& file_name) { return file_name.toStdU16String(); }

// Page-aligned, so the device link's unbuffered window reads land straight in
// the image instead of going through a bounce buffer.
constexpr std::size_t kBufferAlign = 4096;

struct AlignedFree {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{kBufferAlign}); }
};
using Buffer = std::unique_ptr<std::uint8_t[], AlignedFree>;

// A zeroed buffer, or null when it cannot be had (a negative size never can).
inline Buffer allocate(long long size) {
    if (size < 0) return nullptr;
    std::size_t bytes = static_cast<std::size_t>(size);
    void* p = ::operator new[](bytes == 0 ? 1 : bytes, std::align_val_t{kBufferAlign}, std::nothrow);
    if (p == nullptr) return nullptr;
    std::memset(p, 0, bytes);
    return Buffer(static_cast<std::uint8_t*>(p));
}

template <class Job>
void end(Job* job, bool success) {
    emit job->set_progress(1, 1);
    emit job->error(success ? 1 : 0);
}

template <class Job>
void fail(Job* job, const QString& text) {
    emit job->err(text);
    end(job, false);
}

enum class Check { Same, Differs, Unread, Cancelled };

// Reads the written image back chunk by chunk and compares; one red line per
// differing chunk. A chunk the device never delivered is no match, whatever
// the buffer holds: the check stops there with its red line. The caller ends
// the job.
template <class Job>
Check check_written(Job* job, TransferEntry read, const std::uint8_t* image, std::uint8_t* compare, int count,
                    int chunk) {
    bool differs = false;
    emit job->set_progress(0, 1);
    for (int offset = 0; offset < count; offset += chunk) {
        // Nothing of the chunk before may stand in for this one.
        std::memset(compare, 0, static_cast<std::size_t>(chunk));
        const int got = read(offset, compare, chunk);
        emit job->set_progress(offset + chunk, count);
        if (got == 0) {
            if (job->cancel_flag.load()) return Check::Cancelled;
            emit job->err(QStringLiteral("Read error : %1").arg(offset));
            return Check::Unread;
        }
        if (std::memcmp(compare, image + offset, static_cast<std::size_t>(chunk)) != 0) {
            differs = true;
            emit job->err(QStringLiteral("Check error : %1").arg(offset));
        }
        if (job->cancel_flag.load()) return Check::Cancelled;
    }
    return differs ? Check::Differs : Check::Same;
}

// The texts of the write loop; the check's texts are the same for every job.
struct WriteTexts {
    QString write_error;  // takes the failing chunk's offset as %1
    QString finished;
};

// Writes count bytes of the image chunk by chunk, then, unless verify is 0,
// reads them back and compares. Ends the job on every path.
template <class Job>
void write_and_verify(Job* job, TransferEntry write, TransferEntry read, std::uint8_t* image, int count, int chunk,
                      int verify, const WriteTexts& texts) {
    emit job->set_progress(0, 1);
    for (int offset = 0; offset < count; offset += chunk) {
        const int written = write(offset, image + offset, chunk);
        emit job->set_progress(offset + chunk, count);
        if (job->cancel_flag.load()) return end(job, false);
        if (written == 0) return fail(job, texts.write_error.arg(offset));
    }
    emit job->msg(texts.finished);
    if (verify == 0) return end(job, true);
    emit job->ok(Job::tr("Check writen...."));
    auto compare = allocate(chunk);
    if (!compare) return fail(job, Job::tr("System error."));
    switch (check_written(job, read, image, compare.get(), count, chunk)) {
        case Check::Cancelled: return end(job, false);
        case Check::Differs: return fail(job, Job::tr("Check failure."));
        case Check::Unread: return end(job, false);
        case Check::Same: break;
    }
    emit job->msg(Job::tr("Check success."));
    end(job, true);
}

}  // namespace jobs
