/*
 * Serves a folder of the local disk through FUSE and passes each call to the matching system call
 * on the backing path or open descriptor, unless the fault settings say to fail it, shorten it or
 * hold its data. FaultFs::mount builds a libfuse session over the shared State, starts one or two
 * serving threads and waits until fs_init has run. The handlers below reach that State through
 * fuse_get_context. Each open file carries an OpenFile through fi->fh from create or open to
 * release. open_handles counts those handles and directory handles, so unmount can let pending
 * releases arrive before it forces the mount away.
 */
#include "tests/support/fault_fs.h"

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace test_fs {

struct FaultFs::State {
    std::string backing;
    Faults faults;  // fixed once mounted: the serving threads only read it
    // Set by fs_init on a serving thread; mount polls it to learn that the kernel's first request
    // was answered.
    std::atomic<bool> answered{false};
    // Counts each error returned by fault() and each write cut short at room; faults_made() reads
    // it.
    std::atomic<int> faults_made{0};
    // Files and folders open on the mount. The kernel sends their release
    // after close() has returned; a release still queued when the mount goes
    // is dropped, and libfuse then never frees what it keeps for that handle.
    std::atomic<int> open_handles{0};

    // Paths from libfuse start with '/', so backing "/tmp/b" and path "/d/f" give "/tmp/b/d/f".
    std::string real(const char* path) const { return backing + path; }
    // The fault of a call on the attribute name, 0 when it makes none.
    int xattr_fault(int code, const char* name) const {
        // Only the first size() characters of the name are compared, so the setting works as a
        // prefix: "user." hits "user.mime_type" but not "trusted.x". A zero code never hits.
        return code != 0 && std::strncmp(name, faults.xattr_names.c_str(), faults.xattr_names.size()) == 0 ? code : 0;
    }
    // Turns a positive errno into the negative result libfuse expects, and counts it.
    int fault(int code) {
        faults_made.fetch_add(1);
        return -code;
    }
};

// Holds the serving threads so unmount can join them before the session is destroyed.
struct FaultFs::Server {
    std::vector<std::thread> threads;
};

namespace {

// One open file: its descriptor on the backing folder, and what a file
// system that stores at close holds until then.
struct OpenFile {
    int fd = -1;
    // Set by each write and cleared by fs_flush, so the flush fault hits only a close that follows
    // a write.
    bool written = false;
    bool seen = false;  // by first_write
    // The offset and bytes of each write while keep_until_close is set; fs_flush writes them out
    // in order.
    std::vector<std::pair<off_t, std::string>> held;
};

// Valid only on a serving thread within a request: private_data is the State handed to fuse_new
// and returned by fs_init.
FaultFs::State& state() { return *static_cast<FaultFs::State*>(fuse_get_context()->private_data); }
// fh holds the OpenFile pointer that open_file put there, so only calls on a handle from open or
// create may use it.
OpenFile& file_of(fuse_file_info* fi) { return *reinterpret_cast<OpenFile*>(fi->fh); }
// For system calls that return 0 on success and -1 with errno set; the FUSE result is then the
// negated errno.
int result(int rc) { return rc == 0 ? 0 : -errno; }

// Runs once, when the kernel's INIT request is served and before any other handler.
void* fs_init(fuse_conn_info* conn, fuse_config* cfg) {
    // Every name and attribute is asked anew, so files the test puts into
    // the backing folder show at once; a file removed while open is gone.
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->hard_remove = 1;
    // Without the writeback cache each write() reaches fs_write while its caller waits, so write
    // faults come back from that call.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    FaultFs::State& s = state();
    if (s.faults.as_caller) {
        // As a disk, the kernel checks access by the ACLs too.
        conn->want |= conn->capable & FUSE_CAP_POSIX_ACL;
        // No page of a file is locked while its write waits for first_write,
        // in which another user's open may have to drop the file's pages.
        cfg->direct_io = 1;
    }
    // Returning the same State keeps it as private_data for every later call.
    s.answered = true;
    return &s;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    // With a handle, the open descriptor is asked, and it still answers for a file removed while
    // open.
    if (fi) return result(::fstat(file_of(fi).fd, st));
    // lstat reports a symbolic link in the backing folder as a link.
    return result(::lstat(state().real(path).c_str(), st));
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    // The offset is ignored and fill gets 0 as the next offset, so each call lists the whole
    // folder at once.
    DIR* d = ::opendir(state().real(path).c_str());
    if (!d) return -errno;
    while (dirent* e = ::readdir(d)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(d);
    return 0;
}

// fs_create frees the handle it made through fs_release when giving the file to its maker fails.
int fs_release(const char*, fuse_file_info* fi);

int open_file(const char* path, int flags, mode_t mode, fuse_file_info* fi) {
    // O_CLOEXEC keeps the descriptor out of the fusermount3 process that unmount spawns.
    const int fd = ::open(state().real(path).c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    // Freed only by fs_release; the handle count rises together with the handle.
    fi->fh = reinterpret_cast<std::uint64_t>(new OpenFile{fd, false, false, {}});
    state().open_handles.fetch_add(1);
    return 0;
}

// A new file given to its maker, as a disk gives it.
int give_to_caller(const char* path, int fd, mode_t mode) {
    const fuse_context* caller = fuse_get_context();
    const std::string real = state().real(path);
    struct stat folder {};
    // The folder is the real path cut at its last '/': "/tmp/b/d/f" gives "/tmp/b/d".
    if (::stat(real.substr(0, real.find_last_of('/')).c_str(), &folder) != 0) return -errno;
    const gid_t gid = (folder.st_mode & S_ISGID) ? folder.st_gid : caller->gid;
    // The mode keeps only the permission and special bits the caller's umask leaves: 0666 with
    // umask 022 gives 0644. fchown to another user needs root, as as_caller does.
    if (::fchown(fd, caller->uid, gid) != 0 || ::fchmod(fd, mode & ~caller->umask & 07777) != 0) return -errno;
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int rc = open_file(path, fi->flags, mode, fi);
    // Without as_caller, the file keeps the serving process's owner and the mode open() gave it.
    if (rc != 0 || !state().faults.as_caller) return rc;
    const int given = give_to_caller(path, file_of(fi).fd, mode);
    // A file that could not be given to its maker is removed and its handle freed, so create fails
    // without leaving a file or a counted handle behind.
    if (given != 0) {
        ::unlink(state().real(path).c_str());
        fs_release(path, fi);
    }
    return given;
}
int fs_open(const char* path, fuse_file_info* fi) { return open_file(path, fi->flags, 0, fi); }

int fs_read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    const ssize_t n = ::pread(file_of(fi).fd, buf, size, off);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_write(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    FaultFs::State& s = state();
    const Faults& f = s.faults;
    // std::exchange marks the file seen and returns the old value, so the hook runs once per open
    // handle, before any fault of this write, on this serving thread.
    if (f.first_write && !std::exchange(file_of(fi).seen, true)) f.first_write(path);
    if (f.write != 0) return s.fault(f.write);
    // A write that starts at or past room fails outright.
    if (f.room >= 0 && off >= f.room) return s.fault(f.room_error);
    // A write that crosses room is cut: with room 100, off 90 and size 20 it stores 10 bytes and
    // returns 10, so the caller's next write at 100 fails with room_error.
    if (f.room >= 0 && off + static_cast<off_t>(size) > f.room) {
        size = static_cast<size_t>(f.room - off);
        s.faults_made.fetch_add(1);
    }
    OpenFile& file = file_of(fi);
    file.written = true;
    // Held bytes count as written at once; nothing reaches the backing file until fs_flush.
    if (f.keep_until_close) {
        file.held.emplace_back(off, std::string(buf, size));
        return static_cast<int>(size);
    }
    const ssize_t n = ::pwrite(file.fd, buf, size, off);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_flush(const char*, fuse_file_info* fi) {
    FaultFs::State& s = state();
    OpenFile& file = file_of(fi);
    // Both are taken and reset first, so a failing flush also drops the held data, and a later
    // flush of the same handle finds nothing.
    const bool written = std::exchange(file.written, false);
    auto held = std::exchange(file.held, {});
    if (written && s.faults.flush != 0) return s.fault(s.faults.flush);
    // A short or failed store reports EIO rather than errno.
    for (const auto& [off, data] : held) {
        if (::pwrite(file.fd, data.data(), data.size(), off) != static_cast<ssize_t>(data.size())) return -EIO;
    }
    return 0;
}

int fs_release(const char*, fuse_file_info* fi) {
    // Runs once per handle after the last close; the count falling to zero is what unmount waits
    // for.
    OpenFile* file = &file_of(fi);
    ::close(file->fd);
    delete file;
    state().open_handles.fetch_sub(1);
    return 0;
}

// No directory handle is kept, since readdir opens the path anew; only the count changes.
int fs_opendir(const char*, fuse_file_info*) {
    state().open_handles.fetch_add(1);
    return 0;
}

int fs_releasedir(const char*, fuse_file_info*) {
    state().open_handles.fetch_sub(1);
    return 0;
}

int fs_fsync(const char*, int datasync, fuse_file_info* fi) {
    FaultFs::State& s = state();
    // This check comes before the fsync fault, so with keep_until_close that fault is never made.
    if (s.faults.keep_until_close) return -ENOSYS;
    if (s.faults.fsync != 0) return s.fault(s.faults.fsync);
    const int fd = file_of(fi).fd;
    return result(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
    FaultFs::State& s = state();
    if (s.faults.rename != 0) return s.fault(s.faults.rename);
    // Flags such as RENAME_NOREPLACE are passed through unchanged.
    return result(::renameat2(AT_FDCWD, s.real(from).c_str(), AT_FDCWD, s.real(to).c_str(), flags));
}

int fs_unlink(const char* path) {
    FaultFs::State& s = state();
    if (s.faults.unlink != 0) return s.fault(s.faults.unlink);
    return result(::unlink(s.real(path).c_str()));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    FaultFs::State& s = state();
    if (s.faults.chmod != 0) return s.fault(s.faults.chmod);
    if (fi) return result(::fchmod(file_of(fi).fd, mode));
    return result(::chmod(s.real(path).c_str(), mode));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    FaultFs::State& s = state();
    if (s.faults.chown != 0) return s.fault(s.faults.chown);
    if (fi) return result(::fchown(file_of(fi).fd, uid, gid));
    // lchown changes a symbolic link itself, not its target.
    return result(::lchown(s.real(path).c_str(), uid, gid));
}

int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    FaultFs::State& s = state();
    if (const int code = s.xattr_fault(s.faults.setxattr, name)) return s.fault(code);
    return result(::lsetxattr(s.real(path).c_str(), name, value, size, flags));
}

int fs_getxattr(const char* path, const char* name, char* value, size_t size) {
    FaultFs::State& s = state();
    if (const int code = s.xattr_fault(s.faults.getxattr, name)) return s.fault(code);
    const ssize_t n = ::lgetxattr(s.real(path).c_str(), name, value, size);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_listxattr(const char* path, char* list, size_t size) {
    FaultFs::State& s = state();
    if (s.faults.listxattr != 0) return s.fault(s.faults.listxattr);
    const ssize_t n = ::llistxattr(s.real(path).c_str(), list, size);
    return n < 0 ? -errno : static_cast<int>(n);
}

int fs_removexattr(const char* path, const char* name) {
    FaultFs::State& s = state();
    if (const int code = s.xattr_fault(s.faults.removexattr, name)) return s.fault(code);
    return result(::lremovexattr(s.real(path).c_str(), name));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi) return result(::ftruncate(file_of(fi).fd, size));
    return result(::truncate(state().real(path).c_str(), size));
}

int fs_utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    if (fi) return result(::futimens(file_of(fi).fd, tv));
    // AT_SYMLINK_NOFOLLOW sets a link's own times, matching lstat in fs_getattr.
    return result(::utimensat(AT_FDCWD, state().real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int fs_statfs(const char* path, struct statvfs* st) { return result(::statvfs(state().real(path).c_str(), st)); }

// libfuse answers the operations not set here, such as mkdir or symlink, with ENOSYS.
fuse_operations make_ops() {
    fuse_operations ops{};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.rename = fs_rename;
    ops.unlink = fs_unlink;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.setxattr = fs_setxattr;
    ops.getxattr = fs_getxattr;
    ops.listxattr = fs_listxattr;
    ops.removexattr = fs_removexattr;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.statfs = fs_statfs;
    return ops;
}

// Built once at load time; fuse_new takes its address and size.
const fuse_operations kOps = make_ops();

// Answers the kernel's calls until the connection ends, as fuse_loop does;
// several threads may serve one session so.
void serve(fuse_session* se) {
    // Reused for every request; fuse_session_receive_buf allocates its memory as needed, and it is
    // freed once at the end.
    fuse_buf buf{};
    while (!fuse_session_exited(se)) {
        const int n = fuse_session_receive_buf(se, &buf);
        // A signal that interrupts the read is no reason to stop serving.
        if (n == -EINTR) continue;
        // Zero or an error means the connection has ended, as after the unmount aborts it.
        if (n <= 0) break;
        fuse_session_process_buf(se, &buf);
    }
    std::free(buf.mem);
}

bool fusermount_present() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Walks each PATH entry between colons, the last one up to the end; an empty entry yields
    // "/fusermount3".
    for (std::size_t i = 0; i <= dirs.size();) {
        std::size_t colon = std::min(dirs.find(':', i), dirs.size());
        if (::access((dirs.substr(i, colon - i) + "/fusermount3").c_str(), X_OK) == 0) return true;
        i = colon + 1;
    }
    return false;
}

}  // namespace

// Only stores the settings; nothing is mounted until mount().
FaultFs::FaultFs(std::string backing, Faults faults) : state_(std::make_unique<State>()) {
    state_->backing = std::move(backing);
    state_->faults = faults;
}

FaultFs::~FaultFs() { unmount(); }

bool FaultFs::available(std::string* why) {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    // Root mounts through mount(2) directly; other users need the fusermount3 helper.
    if (::geteuid() != 0 && !fusermount_present()) {
        *why = "not root and no fusermount3 on the PATH (Debian package fuse3)";
        return false;
    }
    return true;
}

bool FaultFs::mount(const std::string& folder, std::string* why) {
    // A second mount on the same object is refused, since the running session shares State and
    // faults.
    if (fuse_) {
        *why = "already mounted at " + folder_;
        return false;
    }
    if (!available(why)) return false;
    std::string options = "fsname=ruriva-faults,subtype=ruriva-faults";
    // For as_caller, allow_other lets other users in, and default_permissions makes the kernel
    // check modes and ACLs.
    if (state_->faults.as_caller) options += ",allow_other,default_permissions";
    std::vector<std::string> items = {"ruriva-fault-fs", "-o", options};
    std::vector<char*> argv;
    // argv points into items, which must outlive fuse_new's parsing of them.
    for (auto& s : items) argv.push_back(s.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    // The State pointer becomes the private_data of every request; see state().
    fuse* f = fuse_new(&args, &kOps, sizeof kOps, state_.get());
    fuse_opt_free_args(&args);
    if (!f) {
        *why = "libfuse refused the session";
        return false;
    }
    // The session exists but has no connection yet; it is destroyed here so nothing is left half
    // made.
    if (fuse_mount(f, folder.c_str()) != 0) {
        fuse_destroy(f);
        *why = "the kernel refused the FUSE mount at " + folder;
        return false;
    }
    fuse_ = f;
    folder_ = folder;
    server_ = std::make_unique<Server>();
    // A first_write call may wait for calls on the mount, which a second
    // thread serves. Each ends once the connection does.
    if (state_->faults.first_write) {
        // Both threads read the same session, so one may block in first_write while the other
        // serves the calls that hook makes on the mount.
        for (int i = 0; i < 2; ++i) server_->threads.emplace_back([f] { serve(fuse_get_session(f)); });
    } else {
        server_->threads.emplace_back([f] { fuse_loop(f); });
    }
    // unmount undoes the session and joins the threads started above.
    if (!wait_until([this] { return state_->answered.load(); })) {
        unmount();
        *why = "the mount at " + folder + " never answered the kernel";
        return false;
    }
    return true;
}

void FaultFs::unmount() {
    // Does nothing when never mounted or already unmounted, so the destructor may call it.
    if (!fuse_) return;
    // The releases of what the test closed are let in first; a handle the
    // test still holds is cut off by the forced unmount after a while.
    wait_until([this] { return state_->open_handles.load() == 0; }, std::chrono::milliseconds(5000));
    // A forced unmount aborts the connection, which ends the serving loop
    // even while some file on the mount is open; the mount itself then goes
    // at once, or lazily when it is busy.
    if (::geteuid() == 0) {
        // The mount is detached lazily only when the forced unmount fails.
        if (::umount2(folder_.c_str(), MNT_FORCE) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    } else {
        // -u unmounts, -z does it lazily, -q does it quietly.
        const char* argv[] = {"fusermount3", "-u", "-z", "-q", folder_.c_str(), nullptr};
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
            int status = 0;
            // The wait is retried when a signal interrupts it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    {
        // Each join lasts until that thread's serving loop sees the ended connection.
        Watchdog guard("the FUSE test file system's server");
        for (std::thread& t : server_->threads) t.join();
    }
    server_.reset();
    // Comes after the joins, so no thread is still serving the session when it is destroyed.
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    folder_.clear();
}

int FaultFs::faults_made() const { return state_->faults_made.load(); }

}  // namespace test_fs
