// The user's own image files: plain buffered I/O, and replacement through
// QSaveFile, which writes a temporary beside the file and renames it over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/linux/sys_error.h"
#include "platform/platform.h"

namespace platform {

namespace {

using detail::open_regular;
using detail::set_errno_error;
using detail::system_path;

// QSaveFile writes to the target's name followed by ".XXXXXX" before the
// rename, so a name needs that much room below the system's limit.
constexpr long kTemporarySuffix = 7;

// A local path as the system gets it: within the length limit, and without
// U+FFFD, which the file dialog puts in place of bytes of a name it could not
// decode; that name would reach some other file, or none.
bool local_path(const std::u16string& path, std::string& out) {
    if (!system_path(path, out)) {
        return false;
    }
    if (path.find(u'\uFFFD') != std::u16string::npos) {
        set_errno_error(EILSEQ);
        return false;
    }
    return true;
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write to path lands in: symbolic links followed, as QSaveFile
// follows them; path itself when nothing exists there yet.
std::string final_target(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        return path;
    }
    std::string s(real);
    std::free(real);
    return s;
}

void set_qt_error(const QSaveFile& file) { detail::set_error(-1, file.errorString().toStdU16String()); }

// Opens the replacement for target: a temporary beside the file that target
// leads to, taking its permissions. Refuses an existing target that is no
// regular file or that the user may not write, and a name with no room for
// the temporary's suffix. Nothing is changed until the caller commits.
bool open_replacement(const std::string& target, QSaveFile& file) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        set_errno_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    const std::string final_path = final_target(target);
    long name_max = ::pathconf(folder_of(final_path).c_str(), _PC_NAME_MAX);
    if (name_max <= 0) {
        name_max = NAME_MAX;
    }
    if (static_cast<long>(name_of(final_path).size()) > name_max - kTemporarySuffix) {
        set_errno_error(ENAMETOOLONG);
        return false;
    }
    // Qt encodes names as UTF-8 too; a path whose bytes are not UTF-8 would
    // come out under another name.
    const QByteArray bytes = QByteArray::fromStdString(target);
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes) {
        set_errno_error(EILSEQ);
        return false;
    }
    file.setFileName(name);
    if (!file.open(QIODevice::WriteOnly)) {
        set_qt_error(file);
        return false;
    }
    return true;
}

}  // namespace

int local_read_at(const std::u16string& path, void* buffer, std::uint32_t count, std::uint32_t offset) {
    std::string p;
    if (!local_path(path, p)) {
        return -1;
    }
    if (!detail::read_buffer_ok(buffer, count)) {
        return -1;
    }
    int fd = open_regular(p, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    count = std::min<std::uint32_t>(count, INT_MAX);
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    int err = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    ::close(fd);
    if (err != 0) {
        set_errno_error(err);
        if (done == 0) {
            return -1;  // a failed read is not an empty file
        }
    }
    return static_cast<int>(done);
}

bool local_is_regular(const std::u16string& path) {
    std::string p;
    if (!local_path(path, p)) {
        return false;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        set_errno_error(errno);
        return false;
    }
    return S_ISREG(st.st_mode);
}

long long local_size(const std::u16string& path) {
    std::string p;
    if (!local_path(path, p)) {
        return -1;
    }
    int fd = open_regular(p, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        set_errno_error(err);
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool local_can_replace(const std::u16string& path) {
    std::string target;
    if (!local_path(path, target)) {
        return false;
    }
    QSaveFile file;
    if (!open_replacement(target, file)) {
        return false;
    }
    file.cancelWriting();
    return true;
}

int local_replace(const std::u16string& path, const void* data, std::uint32_t count) {
    std::string target;
    if (!local_path(path, target)) {
        return -1;
    }
    if (!detail::write_buffer_ok(data, count)) {
        return -1;
    }
    QSaveFile file;
    if (!open_replacement(target, file)) {
        return -1;
    }
    // A write that fits in QFileDevice's buffer reports success before any
    // byte reaches the disk, and commit() renames even when the flush of that
    // buffer fails. So every byte is flushed and synced, and each step
    // checked, before commit() may rename; a failure drops the temporary and
    // leaves the old file as it was.
    const bool written = count == 0 || file.write(static_cast<const char*>(data), count) == static_cast<qint64>(count);
    if (!written || !file.flush() || file.error() != QFileDevice::NoError) {
        set_qt_error(file);
        file.cancelWriting();
        return -1;
    }
    if (::fdatasync(file.handle()) != 0) {
        set_errno_error(errno);
        file.cancelWriting();
        return -1;
    }
    if (!file.commit()) {
        set_qt_error(file);
        return -1;
    }
    // Makes the rename itself durable; the new file is already in place.
    int dir = ::open(folder_of(final_target(target)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return static_cast<int>(count);
}

}  // namespace platform
