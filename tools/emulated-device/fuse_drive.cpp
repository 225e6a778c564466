/*
 * Presents an emulated device as a small FUSE filesystem: a root folder holding a read-only reply
 * file, a read-only window file and four writable command files, at fixed inode numbers. Reads of
 * the reply and window files go straight to the Device. Writes to a command file are buffered in
 * State and handed to the Device once, at the first flush, fsync or release after them. Every file
 * vanishes while the device's drive_face is false. FuseDrive must mount before it serves, either
 * until a signal or on a background thread, and unmount tears down the session and removes the
 * folders that mount created; event records collected meanwhile are read under their own mutex.
 */
#include "tools/emulated-device/fuse_drive.h"

#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Passed to posix_spawnp in detach so that fusermount3 runs with this process's environment.
extern char** environ;

namespace emu {

namespace {

// The drive's root and its six files, at fixed inode numbers.
enum Inode : fuse_ino_t {
    // The later enumerators count up from the root's id, so the six files sit on consecutive
    // inodes; op_readdir's loop from kReplyFile to kCommandLast depends on that.
    kRoot = FUSE_ROOT_ID,
    kReplyFile,
    kWindowFile,
    kCommandFirst,
    kCommandLast = kCommandFirst + 3,
};

constexpr const char* kReplyName = "Q-DRIVER.DMP";
constexpr const char* kWindowName = "DUMP.ROM";
// Entry i names inode kCommandFirst + i, so this order fixes which inode each name gets.
constexpr const char* kCommandNames[4] = {"CMD0.CMD", "CMD1.CMD", "CMD2.CMD", "CMD3.CMD"};

// The reply file holds the reply at 0 and the information block at 8192.
constexpr off_t kReplySize = 8192 + 1024;
// The window spans the whole 24-bit bus.
constexpr off_t kWindowSize = 0x1000000;
// A command file larger than this is no command the device takes.
constexpr std::size_t kCommandLimit = 1u << 20;

// command_index is meaningful only for inodes that pass is_command, giving 0 to 3; callers check
// is_command first.
bool is_command(fuse_ino_t ino) { return ino >= kCommandFirst && ino <= kCommandLast; }
int command_index(fuse_ino_t ino) { return static_cast<int>(ino - kCommandFirst); }

// Returns nullptr for the root and for any unknown inode, which getattr, setattr and open treat as
// ENOENT.
const char* name_of(fuse_ino_t ino) {
    if (ino == kReplyFile) return kReplyName;
    if (ino == kWindowFile) return kWindowName;
    if (is_command(ino)) return kCommandNames[command_index(ino)];
    return nullptr;
}

// Returns 0 when no name matches; 0 is below FUSE_ROOT_ID, so lookup can use it as "no such file".
// For example "CMD2.CMD" gives kCommandFirst + 2.
fuse_ino_t inode_named(const char* name) {
    if (std::strcmp(name, kReplyName) == 0) return kReplyFile;
    if (std::strcmp(name, kWindowName) == 0) return kWindowFile;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kCommandNames[i]) == 0) return kCommandFirst + static_cast<fuse_ino_t>(i);
    return 0;
}

// Both O_WRONLY and O_RDWR count as writing.
bool writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

}  // namespace

// Shared by every handler through the session's userdata. The command buffers take no lock; only
// the FUSE handlers touch them, while the event log is also read from other threads and so has its
// own mutex.
struct FuseDrive::State {
    explicit State(Device& d, FuseDrive& o) : device(d), owner(o) {}

    struct CommandFile {
        Bytes data;
        bool dirty = false;  // written since the device last took it
    };

    Device& device;
    FuseDrive& owner;
    // Buffered contents of the four command files, indexed by command_index.
    std::array<CommandFile, 4> commands;
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    // Set by mount just before the session is created; every file reports it as all three of its
    // times.
    timespec mounted_at{};

    std::mutex log_mutex;
    std::vector<Event> log;

    // The device's files are there only while its drive face is.
    bool present() {
        std::lock_guard<std::recursive_mutex> lock(device.mutex());
        return device.drive_face;
    }

    // Takes only log_mutex, so it may be called whether or not the device's mutex is held.
    void record(Event e) {
        std::lock_guard<std::mutex> lock(log_mutex);
        log.push_back(std::move(e));
    }

    // Builds a file's attributes from its inode alone. Command files report their buffered length,
    // so their size follows writes and truncation.
    struct stat attributes(fuse_ino_t ino) const {
        struct stat st {};
        st.st_ino = ino;
        st.st_uid = uid;
        st.st_gid = gid;
        st.st_atim = st.st_mtim = st.st_ctim = mounted_at;
        st.st_blksize = 512;
        if (ino == kRoot) {
            st.st_mode = S_IFDIR | 0755;
            st.st_nlink = 2;
            return st;
        }
        st.st_nlink = 1;
        if (ino == kReplyFile) {
            st.st_mode = S_IFREG | 0444;
            st.st_size = kReplySize;
        } else if (ino == kWindowFile) {
            st.st_mode = S_IFREG | 0444;
            st.st_size = kWindowSize;
        } else {
            st.st_mode = S_IFREG | 0666;
            st.st_size = static_cast<off_t>(commands[static_cast<std::size_t>(command_index(ino))].data.size());
        }
        // Rounds up to whole 512-byte blocks: the reply file's 9216 bytes give 18 blocks and a
        // 1-byte command file gives 1.
        st.st_blocks = (st.st_size + 511) / 512;
        return st;
    }

    // Hands a completed command file to the device once. false when the
    // device went away before it could take the file.
    bool complete(fuse_ino_t ino) {
        CommandFile& f = commands[static_cast<std::size_t>(command_index(ino))];
        // A clean file needs no hand-off, so a flush followed by a release gives the device the
        // file only once.
        if (!f.dirty) return true;
        // Cleared before the device is checked, so a file the device could not take is not offered
        // again at a later flush or release.
        f.dirty = false;
        std::vector<Event> events;
        {
            // The device's mutex covers both the command and the after_command hook, so the hook
            // sees the device right after the command. Events gather locally and are recorded only
            // after the lock is released.
            std::lock_guard<std::recursive_mutex> lock(device.mutex());
            if (!device.drive_face) return false;
            device.write_command_file(name_of(ino), f.data.data(), f.data.size(), events);
            if (owner.after_command) owner.after_command(device);
        }
        for (Event& e : events) record(std::move(e));
        return true;
    }
};

namespace {

FuseDrive::State& state_of(fuse_req_t req) { return *static_cast<FuseDrive::State*>(fuse_req_userdata(req)); }

// Both timeouts are zero, so the kernel asks again on each access.
void reply_entry(fuse_req_t req, FuseDrive::State& s, fuse_ino_t ino) {
    fuse_entry_param e{};
    e.ino = ino;
    e.attr = s.attributes(ino);
    // No caching of names or sizes: a vanished device must show at once.
    e.attr_timeout = 0;
    e.entry_timeout = 0;
    fuse_reply_entry(req, &e);
}

void op_init(void* userdata, fuse_conn_info* conn) {
    (void)userdata;
    // Every write reaches the device as it is made.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    auto& s = state_of(req);
    // Only the root has children; any other parent yields 0 and so ENOENT.
    fuse_ino_t ino = parent == kRoot ? inode_named(name) : 0;
    if (ino == 0 || !s.present()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    reply_entry(req, s, ino);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    auto& s = state_of(req);
    // The root is answered even while the device is absent, so the mount point stays a folder.
    if (ino != kRoot && (name_of(ino) == nullptr || !s.present())) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st = s.attributes(ino);
    fuse_reply_attr(req, &st, 0);
}

void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*) {
    auto& s = state_of(req);
    if (ino != kRoot && (name_of(ino) == nullptr || !s.present())) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    // Only command files can be resized; growth fills with zero bytes. The file is not marked
    // dirty here, so a truncate by itself hands nothing to the device.
    if (to_set & FUSE_SET_ATTR_SIZE) {
        if (!is_command(ino)) {
            fuse_reply_err(req, EACCES);
            return;
        }
        // Up to kCommandLimit bytes are allowed; one more byte gives EFBIG.
        if (attr->st_size < 0 || static_cast<std::uint64_t>(attr->st_size) > kCommandLimit) {
            fuse_reply_err(req, EFBIG);
            return;
        }
        s.commands[static_cast<std::size_t>(command_index(ino))].data.resize(static_cast<std::size_t>(attr->st_size));
    }
    // Owner, mode and times are the device's own; changes to them are ignored.
    struct stat st = s.attributes(ino);
    fuse_reply_attr(req, &st, 0);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    auto& s = state_of(req);
    if (name_of(ino) == nullptr || !s.present()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    // Opening for writing is allowed only on a command file, and not while the device sets
    // refuse_create.
    if (writing(fi->flags)) {
        if (!is_command(ino)) {
            fuse_reply_err(req, EACCES);
            return;
        }
        bool refused;
        {
            std::lock_guard<std::recursive_mutex> lock(s.device.mutex());
            refused = s.device.refuse_create;
        }
        if (refused) {
            fuse_reply_err(req, EROFS);
            return;
        }
        // O_TRUNC empties the buffer at open without marking it dirty.
        if (fi->flags & O_TRUNC) s.commands[static_cast<std::size_t>(command_index(ino))].data.clear();
    }
    // Every read and write goes to the device; the page cache never answers.
    fi->direct_io = 1;
    // Together with direct_io, stops the kernel from keeping data from an earlier open.
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
}

// Only the device's own names can be made, and they always exist.
void op_create(fuse_req_t req, fuse_ino_t, const char*, mode_t, fuse_file_info*) { fuse_reply_err(req, EACCES); }

void op_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    auto& s = state_of(req);
    // The file is already open, so a device that has gone reports EIO rather than ENOENT.
    if (!s.present()) {
        fuse_reply_err(req, EIO);
        return;
    }
    if (off < 0) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    if (is_command(ino)) {
        const Bytes& data = s.commands[static_cast<std::size_t>(command_index(ino))].data;
        // Clamped so that an offset past the end reads nothing: with 10 bytes buffered, off 8 and
        // size 4096 give from 8 and n 2.
        std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(off), data.size());
        std::size_t n = std::min(size, data.size() - from);
        fuse_reply_buf(req, reinterpret_cast<const char*>(data.data() + from), n);
        return;
    }
    // Any inode that is not a command file and not the reply file is read as the window.
    const off_t file_size = ino == kReplyFile ? kReplySize : kWindowSize;
    if (off >= file_size) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    // Clamped to the file's end: a window read of 4096 bytes at 0xFFFF00 asks the device for 256.
    // Both sizes fit 32 bits.
    const auto count = static_cast<std::uint32_t>(std::min<off_t>(static_cast<off_t>(size), file_size - off));
    Bytes buf(count);
    int got = ino == kReplyFile ? s.device.read_reply_file(static_cast<std::uint32_t>(off), buf.data(), count)
                                : s.device.read_window_file(static_cast<std::uint32_t>(off), buf.data(), count);
    // A negative count becomes EIO; otherwise only the got bytes are returned, which may be fewer
    // than asked.
    if (got < 0) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The event records the offset and the count asked for, not the count the device returned.
    s.record(Event{Event::FileRead, name_of(ino), static_cast<std::uint32_t>(off), count, {}});
    fuse_reply_buf(req, reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
}

void op_write(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info*) {
    auto& s = state_of(req);
    if (!is_command(ino)) {
        fuse_reply_err(req, EACCES);
        return;
    }
    if (!s.present()) {
        fuse_reply_err(req, EIO);
        return;
    }
    // The end of the write may not pass kCommandLimit: offset 1048000 with 1000 bytes ends at
    // 1049000, above 1048576, and gets EFBIG.
    if (off < 0 || static_cast<std::uint64_t>(off) + size > kCommandLimit) {
        fuse_reply_err(req, EFBIG);
        return;
    }
    auto& f = s.commands[static_cast<std::size_t>(command_index(ino))];
    const auto end = static_cast<std::size_t>(off) + size;
    // A write past the current end leaves a gap of zero bytes.
    if (f.data.size() < end) f.data.resize(end);
    std::memcpy(f.data.data() + off, buf, size);
    // The device sees nothing until flush, fsync or release calls complete.
    f.dirty = true;
    fuse_reply_write(req, size);
}

// A command file is complete at the first fsync or close after its writes:
// the program syncs it before reading the reply, other writers close it.
void op_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    auto& s = state_of(req);
    // Flushing a non-command file always succeeds; a command file reports EIO only when the device
    // went away before taking it.
    fuse_reply_err(req, !is_command(ino) || s.complete(ino) ? 0 : EIO);
}

// The datasync flag is ignored; an fsync completes the file just as a flush does.
void op_fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) { op_flush(req, ino, nullptr); }

void op_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    auto& s = state_of(req);
    // The hand-off result is dropped; release always replies 0.
    if (is_command(ino)) s.complete(ino);
    fuse_reply_err(req, 0);
}

// Asking fuse_add_direntry with no buffer gives the entry's size. Each entry's offset is the byte
// position of the next one, so readdir's off is a byte index into the listing.
void add_entry(fuse_req_t req, std::vector<char>& buf, const char* name, fuse_ino_t ino) {
    const std::size_t at = buf.size();
    const std::size_t size = fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    buf.resize(at + size);
    struct stat st {};
    st.st_ino = ino;
    fuse_add_direntry(req, buf.data() + at, size, name, &st, static_cast<off_t>(at + size));
}

// The whole listing is rebuilt on every call and sliced at the byte offset off.
void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    auto& s = state_of(req);
    if (ino != kRoot) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<char> buf;
    add_entry(req, buf, ".", kRoot);
    add_entry(req, buf, "..", kRoot);
    // While the device is absent the root lists only "." and "..".
    if (s.present())
        for (fuse_ino_t i = kReplyFile; i <= kCommandLast; ++i) add_entry(req, buf, name_of(i), i);
    if (off < 0 || static_cast<std::size_t>(off) >= buf.size()) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    fuse_reply_buf(req, buf.data() + off, std::min(size, buf.size() - static_cast<std::size_t>(off)));
}

// Nothing is buffered for the folder, so syncing it always succeeds.
void op_fsyncdir(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(req, 0); }

void op_statfs(fuse_req_t req, fuse_ino_t) {
    struct statvfs st {};
    st.f_bsize = 512;
    st.f_frsize = 512;
    // The window and reply bytes in 512-byte blocks: (16777216 + 9216) / 512 = 32786. The seven
    // files are the root and its six files; no blocks are reported free.
    st.f_blocks = static_cast<fsblkcnt_t>((kWindowSize + kReplySize) / 512);
    st.f_files = 7;
    st.f_namemax = 255;
    fuse_reply_statfs(req, &st);
}

fuse_lowlevel_ops make_ops() {
    // Operations not set here stay null in the table given to libfuse.
    fuse_lowlevel_ops ops{};
    ops.init = op_init;
    ops.lookup = op_lookup;
    ops.getattr = op_getattr;
    ops.setattr = op_setattr;
    ops.open = op_open;
    ops.create = op_create;
    ops.read = op_read;
    ops.write = op_write;
    ops.flush = op_flush;
    ops.fsync = op_fsync;
    ops.release = op_release;
    ops.readdir = op_readdir;
    ops.fsyncdir = op_fsyncdir;
    ops.statfs = op_statfs;
    return ops;
}

const fuse_lowlevel_ops kOps = make_ops();

// mkdir -p; the folders made are appended to created, outermost first.
bool make_folders(const std::string& folder, std::vector<std::string>& created, std::string* error) {
    // Walks every prefix of the path: "/a/b" gives "" (skipped), "/a", then "/a/b". The condition
    // i <= size lets the last component through; after it, i is size + 1.
    std::string path;
    std::size_t i = 0;
    // Another drive unmounting may remove a shared parent (/run/media/<user>)
    // between two steps: the walk then starts again.
    int restarts = 0;
    while (i <= folder.size()) {
        std::size_t slash = folder.find('/', i);
        if (slash == std::string::npos) slash = folder.size();
        path = folder.substr(0, slash);
        i = slash + 1;
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0755) == 0) {
            created.push_back(path);
        } else if (errno == ENOENT && restarts < 8) {
            ++restarts;
            i = 0;
        } else if (errno != EEXIST) {
            *error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // mkdir gives EEXIST for any existing entry, so this check catches a plain file at the full
    // path.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    return true;
}

bool fusermount_present() {
    const char* path = std::getenv("PATH");
    // An empty component tries "/fusermount3".
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= dirs.size()) {
        std::size_t colon = dirs.find(':', i);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(i, colon - i) + "/fusermount3";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        i = colon + 1;
    }
    return false;
}

// Detaches the mount at once; the kernel ends the connection, and with it the
// serving loop, when the last file open on it is closed.
void detach(const std::string& folder) {
    // Root unmounts lazily itself; other users ask fusermount3 for a lazy (-z), quiet (-q)
    // unmount.
    if (::geteuid() == 0) {
        ::umount2(folder.c_str(), MNT_DETACH);
        return;
    }
    const char* argv[] = {"fusermount3", "-u", "-z", "-q", folder.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        // Waits for the child, retrying when a signal interrupts; a failed spawn is passed over
        // silently.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Owns the strings so the argv pointers stay valid while libfuse reads them. allocated 0 marks
// argv as not libfuse's, so fuse_opt_free_args frees only a copy libfuse made itself.
struct Args {
    std::vector<std::string> items;
    std::vector<char*> argv;
    fuse_args args{};

    explicit Args(std::vector<std::string> list) : items(std::move(list)) {
        for (auto& s : items) argv.push_back(s.data());
        argv.push_back(nullptr);
        args.argc = static_cast<int>(items.size());
        args.argv = argv.data();
        args.allocated = 0;
    }
    ~Args() { fuse_opt_free_args(&args); }
};

}  // namespace

FuseDrive::FuseDrive(Device& device) : FuseDrive(device, Options{}) {}

FuseDrive::FuseDrive(Device& device, Options options)
    : device_(device), options_(std::move(options)), state_(std::make_unique<State>(device, *this)) {}

// Destroying the drive stops any serving thread and removes the folders mount created.
FuseDrive::~FuseDrive() { unmount(); }

// Checks in order that /dev/fuse opens, that a non-root user has fusermount3, and that a trial
// mount works; why gets the first failure.
bool FuseDrive::available(std::string* why) {
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    if (::geteuid() != 0 && !fusermount_present()) {
        if (why) *why = "not root and no fusermount3 on the PATH (Debian package fuse3)";
        return false;
    }
    // The kernel may still refuse the mount itself (a container without the
    // right to mount): try one on a private folder.
    static const std::string probe_result = [] {
        char tmpl[] = "/tmp/ruriva-fuse-probe-XXXXXX";
        if (!::mkdtemp(tmpl)) return std::string("no temporary folder: ") + std::strerror(errno);
        Args args({"ruriva-probe", "-o", "fsname=ruriva-probe"});
        fuse_lowlevel_ops none{};
        std::string result;
        // No operations and no userdata: the session is only mounted and unmounted, never served.
        fuse_session* se = fuse_session_new(&args.args, &none, sizeof none, nullptr);
        if (!se) {
            result = "libfuse refused the session";
        } else {
            if (fuse_session_mount(se, tmpl) != 0)
                result = "the kernel refused a FUSE mount";
            else
                fuse_session_unmount(se);
            fuse_session_destroy(se);
        }
        ::rmdir(tmpl);
        return result;
    }();
    if (!probe_result.empty()) {
        if (why) *why = probe_result;
        return false;
    }
    return true;
}

bool FuseDrive::mount(const std::string& folder, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // A drive holds one session at a time; mount again only after unmount.
    if (session_) {
        *error = "already mounted at " + folder_;
        return false;
    }
    if (folder.empty() || folder[0] != '/') {
        *error = "the mount folder must be an absolute path";
        return false;
    }
    std::string clean = folder;
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    std::vector<std::string> created;
    if (!make_folders(clean, created, error)) {
        // Removes only the folders this call made, innermost first.
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
        return false;
    }

    std::string opts = "fsname=" + options_.source_name + ",subtype=ruriva";
    if (options_.allow_other) opts += ",allow_other";
    if (options_.debug) opts += ",debug";
    Args args({"ruriva-emulated-device", "-o", opts});
    ::clock_gettime(CLOCK_REALTIME, &state_->mounted_at);
    // State is the userdata that state_of reads back in each handler.
    fuse_session* se = fuse_session_new(&args.args, &kOps, sizeof kOps, state_.get());
    if (!se) {
        *error = "libfuse refused the session options " + opts;
    } else if (fuse_session_mount(se, clean.c_str()) != 0) {
        *error = "cannot mount at " + clean;
        fuse_session_destroy(se);
        se = nullptr;
    }
    if (!se) {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
        return false;
    }
    session_ = se;
    folder_ = clean;
    created_folders_ = std::move(created);
    return true;
}

// Returns the number of the signal that stopped serving, or 0 when the loop ended first or serving
// never started.
int FuseDrive::serve_until_signal() {
    if (!session_ || serving_) return 0;
    // The signals are read from a signalfd, not taken by a handler: a handler
    // that only marks the loop as done can run just before the loop blocks in
    // its next read, which then waits for ever. So the loop serves on a thread
    // of its own, and a signal detaches the mount, which ends it.
    sigset_t stop_signals, old_mask;
    sigemptyset(&stop_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, sig);
    // The signals are blocked before the loop thread is made, so that thread inherits the mask and
    // they reach only the signalfd.
    pthread_sigmask(SIG_BLOCK, &stop_signals, &old_mask);
    const int signals = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    const int ended = ::eventfd(0, EFD_CLOEXEC);
    fuse_session* se = session_;
    // When the loop returns, the thread writes to the eventfd so the poll below wakes.
    std::thread loop([se, ended] {
        fuse_session_loop(se);
        const std::uint64_t one = 1;
        (void)!::write(ended, &one, sizeof one);
    });
    int signal = 0;
    bool loop_ended = false;
    pollfd fds[2] = {{signals, POLLIN, 0}, {ended, POLLIN, 0}};
    // If either descriptor could not be made, polling is skipped and the mount is detached at
    // once, which ends the loop.
    while (signals >= 0 && ended >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the signalfd, so a loop that has ended is never detached a second time.
        if (fds[1].revents & POLLIN) {
            loop_ended = true;  // unmounted from outside
            break;
        }
        signalfd_siginfo info{};
        if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal = static_cast<int>(info.ssi_signo);
            break;
        }
    }
    if (!loop_ended) detach(folder_);
    // Returns only once the kernel closes the connection, which waits for files still open on the
    // mount.
    loop.join();
    if (signals >= 0) ::close(signals);
    if (ended >= 0) ::close(ended);
    // A signal consumed by the read is not delivered again once the old mask returns.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return signal;
}

// No signals are watched here; unmount is what stops this loop.
void FuseDrive::serve_in_background() {
    if (!session_ || serving_) return;
    serving_ = true;
    fuse_session* se = session_;
    server_ = std::thread([se] { fuse_session_loop(se); });
}

void FuseDrive::unmount() {
    if (!session_) return;
    if (serving_) {
        // Detaching ends the connection, and with it the loop that join waits for.
        detach(folder_);
        server_.join();
        serving_ = false;
    }
    // Unmounts when still mounted (a loop that a signal ended), else only
    // closes the connection.
    fuse_session_unmount(session_);
    fuse_session_destroy(session_);
    session_ = nullptr;
    // Removes the folders mount created, innermost first; rmdir leaves any folder that is not
    // empty.
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) ::rmdir(it->c_str());
    created_folders_.clear();
}

std::vector<Event> FuseDrive::events() {
    std::lock_guard<std::mutex> lock(state_->log_mutex);
    // Returns a copy, so the caller may use it while handlers keep recording.
    return state_->log;
}

void FuseDrive::clear_events() {
    std::lock_guard<std::mutex> lock(state_->log_mutex);
    state_->log.clear();
}

}  // namespace emu
