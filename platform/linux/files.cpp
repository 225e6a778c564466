#include "platform/linux/files.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::files {

namespace {

// As many symbolic links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;
// Names tried for a temporary before giving up on finding a free one.
constexpr int kNameAttempts = 100;
// The most one write() transfers on Linux.
constexpr std::size_t kMaxWrite = 0x7ffff000;
// Reads of an extended attribute, or of their list, tried while another
// process keeps changing its size between the query and the read.
constexpr int kAttributeAttempts = 5;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

int fail(int code) {
    errno = code;
    return -1;
}

int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { drop(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        drop();
        fd_ = fd;
    }
    // Closes now and gives close's own result; the destructor then does nothing.
    int close() { return ::close(release()); }
    // Hands the descriptor over; the destructor then does nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    // Closing on a path that already failed: its result cannot change the outcome.
    void drop() {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = -1;
    }
    int fd_ = -1;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write to path lands in: every symbolic link followed, to a name
// where nothing may be yet (a link to a file still to be made leads there).
// Each link is followed only where the kernel's fs.protected_symlinks rule
// would follow it, whatever the system has that set to: in a sticky folder
// that anyone may write (/tmp), another user could have put it there to
// lead the write to a file of ours, so only the follower's own links and
// the folder owner's are followed there (EACCES otherwise).
bool final_path(const std::string& path, std::string& out) {
    std::string p = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;  // what lstat could not see, the later steps fail on with their own reason
            return true;
        }
        struct stat folder {};
        if (::stat(folder_of(p).c_str(), &folder) != 0) return false;
        const mode_t shared = S_ISVTX | S_IWOTH;
        if ((folder.st_mode & shared) == shared && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid) {
            errno = EACCES;
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string to(buf, static_cast<std::size_t>(n));
        p = to[0] == '/' ? to : folder_of(p) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

// Six letters or digits for a temporary's name.
std::string random_suffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> serial{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(::getpid()) ^
               (serial.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    }
    std::string s(6, 'x');
    for (char& c : s) {
        c = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    return s;
}

// What a temporary's name starts with: the target's name, cut short where
// it leaves no room for the suffix, at the start of a character so that the
// name still reads as the target's.
std::string temporary_stem(const std::string& name, long name_max) {
    const long room = std::max(0L, name_max - kTemporarySuffix);
    if (static_cast<long>(name.size()) <= room) return name;
    std::size_t cut = static_cast<std::size_t>(room);
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// What a replace of one path works on: the final file's folder and name, the
// start of its temporary's name, and the old file, when there is one, with
// the attributes that the replacement takes over besides owner and mode.
struct Target {
    std::string folder;
    std::string name;
    std::string stem;
    bool exists = false;
    struct stat old {};
    std::string acl;  // its access ACL as the kernel keeps it; empty for none
    std::vector<std::pair<std::string, std::string>> user_attributes;
};

// Whether the entry at path (relative to dir; "" for dir itself) is marked
// append-only or immutable: such an entry cannot be removed, nor renamed
// over, and a folder so marked keeps every entry made in it.
bool marked_unremovable(int dir, const char* path) {
    struct statx stx {};
    const int flags = AT_SYMLINK_NOFOLLOW | (*path == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dir, path, flags, 0, &stx) != 0) return false;
    const std::uint64_t marks = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return (stx.stx_attributes_mask & stx.stx_attributes & marks) != 0;
}

// The refusals made before anything is written.
int prepare(const std::string& path, Target& t) {
    std::string final_name;
    if (!final_path(path, final_name)) return -1;
    t.exists = ::stat(final_name.c_str(), &t.old) == 0;
    if (t.exists && !S_ISREG(t.old.st_mode)) return fail(not_regular_error(t.old.st_mode));
    t.folder = folder_of(final_name);
    t.name = name_of(final_name);
    if (t.name.empty()) return fail(EISDIR);
    long name_max = ::pathconf(t.folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    // No file of that name can be; the trial temporary, cut short, could.
    if (static_cast<long>(t.name.size()) > name_max) return fail(ENAMETOOLONG);
    t.stem = temporary_stem(t.name, name_max);
    if (!t.exists) return 0;
    // The rename would replace a file that the user may not write.
    if (::faccessat(AT_FDCWD, final_name.c_str(), W_OK, AT_EACCESS) != 0) return -1;
    // Nor can it replace one marked append-only, which its owner may write.
    if (marked_unremovable(AT_FDCWD, final_name.c_str())) return fail(EPERM);
    // In a sticky folder only the file's owner, the folder's owner or root
    // may rename over it.
    const uid_t me = ::geteuid();
    struct stat folder {};
    if (me != 0 && t.old.st_uid != me && ::stat(t.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        folder.st_uid != me) {
        return fail(EPERM);
    }
    return 0;
}

// No such attribute, or a file system that keeps none.
bool unsupported(int code) { return code == ENODATA || code == EOPNOTSUPP || code == ENOTSUP; }

// The extended attribute name of the file at path into *value: 1 when it has
// one, 0 when it has none, -1 on failure. follow: whether a symbolic link at
// path is followed.
int read_attribute(const std::string& path, const char* name, bool follow, std::string* value) {
    auto get = follow ? ::getxattr : ::lgetxattr;
    for (int i = 0; i < kAttributeAttempts; ++i) {
        const ssize_t size = get(path.c_str(), name, nullptr, 0);
        if (size < 0) return unsupported(errno) ? 0 : -1;
        value->resize(static_cast<std::size_t>(size));
        if (size == 0) return 1;
        const ssize_t n = get(path.c_str(), name, value->data(), value->size());
        if (n >= 0) {
            value->resize(static_cast<std::size_t>(n));
            return 1;
        }
        if (errno != ERANGE) return unsupported(errno) ? 0 : -1;
    }
    return fail(ERANGE);
}

// The names of the extended attributes of the file at path, each ended by a
// NUL, as the kernel lists them.
int list_attributes(const std::string& path, std::string* names) {
    for (int i = 0; i < kAttributeAttempts; ++i) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) return unsupported(errno) ? 0 : -1;
        names->resize(static_cast<std::size_t>(size));
        if (size == 0) return 0;
        const ssize_t n = ::llistxattr(path.c_str(), names->data(), names->size());
        if (n >= 0) {
            names->resize(static_cast<std::size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return unsupported(errno) ? 0 : -1;
    }
    return fail(ERANGE);
}

// A list of attribute names or a value that the process cannot read: longer
// than the system's calls pass (E2BIG), or refused (a file the process may
// write but not read, a server's own rule).
bool unreadable(int code) { return code == E2BIG || code == EPERM || code == EACCES; }

// The old file's access ACL and user attributes, which a replacement keeps.
// The ACL decides who may open the file, so one that cannot be read fails
// the read, and with it the replace and its check. User attributes are kept
// as far as they can be listed and read: a list or a value that cannot be
// read leaves those out.
int read_attributes(Target& t) {
    const std::string path = t.folder + "/" + t.name;
    if (read_attribute(path, kAccessAcl, false, &t.acl) < 0) return -1;
    std::string names;
    if (list_attributes(path, &names) != 0) return unreadable(errno) ? 0 : -1;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        std::string value;
        const int got = read_attribute(path, name.c_str(), false, &value);
        if (got < 0 && !unreadable(errno)) return -1;
        if (got > 0) t.user_attributes.emplace_back(name, std::move(value));
    }
    return 0;
}

// Calls f on each entry of an access ACL in the kernel's form, which f may
// change. false for a value of a form this code does not know.
template <typename F>
bool for_each_entry(std::string& acl, F f) {
    posix_acl_xattr_header header{};
    const std::size_t entry_size = sizeof(posix_acl_xattr_entry);
    if (acl.size() < sizeof header || (acl.size() - sizeof header) % entry_size != 0) return false;
    std::memcpy(&header, acl.data(), sizeof header);
    if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return false;
    for (std::size_t at = sizeof header; at < acl.size(); at += entry_size) {
        posix_acl_xattr_entry entry{};
        std::memcpy(&entry, acl.data() + at, entry_size);
        f(entry);
        std::memcpy(acl.data() + at, &entry, entry_size);
    }
    return true;
}

// What an access ACL gives the file's owning group: its own entry within the
// mask. A value of a form this code does not know gives nothing.
mode_t group_permissions(std::string acl) {
    mode_t group = 0;
    mode_t mask = 07;
    const bool known = for_each_entry(acl, [&](const posix_acl_xattr_entry& entry) {
        const mode_t perm = le16toh(entry.e_perm) & 07;
        if (le16toh(entry.e_tag) == ACL_GROUP_OBJ) group = perm;
        if (le16toh(entry.e_tag) == ACL_MASK) mask = perm;
    });
    return known ? group & mask : 0;
}

// The ACL with perm as what it gives the owning group and others; its named
// users and groups, and the mask over them, as they were. Empty for a value
// of a form this code does not know.
std::string with_group_and_other(std::string acl, mode_t perm) {
    const bool known = for_each_entry(acl, [&](posix_acl_xattr_entry& entry) {
        const unsigned tag = le16toh(entry.e_tag);
        if (tag == ACL_GROUP_OBJ || tag == ACL_OTHER) entry.e_perm = htole16(static_cast<std::uint16_t>(perm));
    });
    return known ? acl : std::string();
}

// The old file's permissions with the group's bits, which with an ACL are
// its mask, no wider than what the ACL gave the owning group.
mode_t without_mask(const Target& t, mode_t mode) {
    return t.acl.empty() ? mode : (mode & ~static_cast<mode_t>(070)) | (group_permissions(t.acl) << 3);
}

// What the old file gave both its owning group and others (three bits): all
// that a file of another group may give either class. Its group's members
// may be others of the old file, and its others members of the old group.
mode_t shared_permissions(const Target& t) {
    const mode_t group = t.acl.empty() ? (t.old.st_mode >> 3) & 07 : group_permissions(t.acl);
    return group & t.old.st_mode & 07;
}

// What the old file gave its owner (three bits). A file that is not the old
// owner's makes the old owner one of its group or others, so neither class
// may give more than this.
mode_t owner_permissions(const Target& t) { return (t.old.st_mode >> 6) & 07; }

// The permissions a temporary is made with. A new file's are those of any
// newly made file (0666 less the umask). A temporary over an old file may be
// seen under its name from the start (a file system without unnamed files),
// and whoever opens it then keeps a descriptor on the saved file: no one may
// open it who could not open the old file. Its group is the maker's or the
// folder's, not yet the old file's, so its group and others get only what the
// old file gave both (shared_permissions), and its group nothing where the
// folder's default ACL would hand named users and groups whatever the group
// bits allow; the old group bits and ACL come in take_over, once the group is
// the old one. Its owner is the maker, so where that is not the old owner,
// neither class gets more than the old owner had either. The owner's bits are
// the old owner's with write, so that the maker may still set the user
// attributes. A file system that refuses a chmod but keeps the mode a file is
// made with leaves the file so, less the umask.
mode_t first_mode(const Target& t) {
    if (!t.exists) return 0666;
    mode_t shared = shared_permissions(t);
    if (::geteuid() != t.old.st_uid) shared &= owner_permissions(t);
    mode_t mode = (t.old.st_mode & 0700) | S_IWUSR | shared;
    std::string folder_acl;
    if (read_attribute(t.folder, kDefaultAcl, true, &folder_acl) == 0) mode |= shared << 3;
    return mode;
}

// Whether the folder keeps every entry made in it (chattr +a or +i): a
// temporary could be neither renamed over the file nor removed. statx tells
// through a descriptor opened only for its path (a folder the user may write
// but not read); the ioctl covers file systems that report the flags only
// there. Where neither can ask, the trial of the check finds that out.
bool keeps_entries(int folder) {
    if (marked_unremovable(folder, "")) return true;
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The folder the temporary is made in, renamed in and synced. *can_sync is
// false for a folder the user may write but not read, which can still be
// worked in but not synced.
int open_folder(const std::string& folder, bool* can_sync) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *can_sync = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// A new file named stem and a random suffix in folder, made here and nowhere
// else (O_EXCL): its descriptor, its name in *made.
int create_named(int folder, const std::string& stem, mode_t mode, std::string* made) {
    for (int i = 0; i < kNameAttempts; ++i) {
        const std::string candidate = stem + "." + random_suffix();
        const int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *made = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return fail(EEXIST);
}

// Gives the unnamed temporary fd a name of stem and a random suffix in folder.
int link_unnamed(int fd, int folder, const std::string& stem, std::string* made) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int i = 0; i < kNameAttempts; ++i) {
        const std::string candidate = stem + "." + random_suffix();
        // Through the descriptor itself where the kernel allows it (root, or
        // its opener on newer kernels), else through its entry in /proc.
        if (::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST && ::linkat(AT_FDCWD, proc_path, folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
            *made = candidate;
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return fail(EEXIST);
}

// Whether an unnamed temporary that could not be linked is worth a named one:
// no /proc, or a file system that links no unnamed file.
bool link_refused(int code) { return code == ENOENT || code == EPERM || code == EACCES || code == EOPNOTSUPP; }

int write_all(int fd, const unsigned char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, std::min(count, kMaxWrite));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return fail(EIO);
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

// A file system without owners or modes (FAT) refuses to change them; that
// is no failure, the file keeps what the file system gives it.
bool refused(int code) {
    return code == EPERM || code == EACCES || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL || code == ENOSYS;
}

// Removes the access ACL that a temporary took from its folder's default
// ACL: it is none of the old file's. A temporary without one is left alone
// (a file system may refuse every removal). One that cannot be told is tried.
int drop_inherited_acl(int fd) {
    if (::fgetxattr(fd, kAccessAcl, nullptr, 0) < 0 && unsupported(errno)) return 0;
    if (::fremovexattr(fd, kAccessAcl) != 0 && !unsupported(errno)) return -1;
    return 0;
}

// The old file's user attributes, owner, group, access ACL and mode on the
// temporary, as far as they may be set: the owner by root only, the group by
// a member of it. First an ACL the temporary took from its folder goes, so
// that the old file's attributes find the room they had; then the user
// attributes, while the maker may still write the temporary (first_mode),
// each one that cannot be set left out. The owner before the mode, since a
// change of owner clears the set-user-ID and set-group-ID bits. The old ACL
// and group bits only once the group is the old one: where it cannot be (the
// process is in no such group), the file stays in its own group, and that
// group and others get only what the old file gave both (shared_permissions),
// in an ACL through its entries for the owning group and others, its named
// users and groups and the mask over them as they were. The ACL before the
// mode, since the mode's group bits are the ACL's mask, which the chmod then
// sets to the old mask again. Where the ACL cannot be set, the file's group
// bits give no more than the ACL gave the owning group. Where the owner cannot
// be carried (only root may give a file away), the old owner is now one of the
// group or others, so no class but the owner, in an ACL the mask and others,
// gets more than the old owner had.
int take_over(int fd, const Target& t) {
    const struct stat& old = t.old;
    if (drop_inherited_acl(fd) != 0) return -1;
    for (const auto& [name, value] : t.user_attributes) {
        ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) return -1;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (!refused(errno)) return -1;
            if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !refused(errno))
                return -1;
        }
        if (::fstat(fd, &now) != 0) return -1;
    }
    const bool group_kept = now.st_gid == old.st_gid;
    const mode_t shared = shared_permissions(t);
    bool carried = false;
    if (!t.acl.empty()) {
        const std::string acl = group_kept ? t.acl : with_group_and_other(t.acl, shared);
        carried = !acl.empty() && ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0;
        if (!carried && !acl.empty() && !refused(errno)) return -1;
    }
    mode_t mode = carried ? old.st_mode & 07777 : without_mask(t, old.st_mode & 07777);
    if (!group_kept) {
        // Nor does the set-group-ID bit, which stood for the old group, pass to another.
        const mode_t group = carried ? mode & 070 : shared << 3;
        mode = (mode & ~static_cast<mode_t>(S_ISGID | 077)) | group | shared;
    }
    if (now.st_uid != old.st_uid) {
        // Nor the set-user-ID bit, which stood for the old owner.
        const mode_t owner = owner_permissions(t);
        mode &= ~static_cast<mode_t>(S_ISUID | 077) | (owner << 3) | owner;
    }
    if (::fchmod(fd, mode) != 0 && !refused(errno)) return -1;
    return 0;
}

// Result of an attempt whose unnamed temporary could not be given a name.
constexpr int kLinkRefused = -2;

// One replace; unnamed asks for an O_TMPFILE temporary, which no one sees
// before it is complete and which vanishes with the process.
int replace_once(const Target& t, int folder, bool can_sync, const void* data, std::size_t count, bool unnamed) {
    const mode_t mode = first_mode(t);
    std::string temp_name;
    Fd fd;
    if (unnamed) fd.reset(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        unnamed = false;
        fd.reset(create_named(folder, t.stem, mode, &temp_name));
        if (fd.get() < 0) return -1;
    }
    // Every failure from here on removes the temporary, keeping errno: the
    // replace fails with its own reason. A temporary that cannot be removed
    // stays under its name; the check before a job refuses such a folder.
    auto drop = [&](int result) {
        const int saved = errno;
        fd.reset(-1);
        if (!temp_name.empty()) ::unlinkat(folder, temp_name.c_str(), 0);
        errno = saved;
        return result;
    };
    if (write_all(fd.get(), static_cast<const unsigned char*>(data), count) != 0) return drop(-1);
    if (t.exists && take_over(fd.get(), t) != 0) return drop(-1);
    if (::fdatasync(fd.get()) != 0) return drop(-1);
    if (unnamed && link_unnamed(fd.get(), folder, t.stem, &temp_name) != 0) {
        // The caller starts again with a named temporary.
        return drop(link_refused(errno) ? kLinkRefused : -1);
    }
    // Some file systems store the data, or find they cannot, only at close.
    if (fd.close() != 0) return drop(-1);
    if (::renameat(folder, temp_name.c_str(), folder, t.name.c_str()) != 0) return drop(-1);
    // The new file is in place; the sync makes the rename itself durable. A
    // folder that cannot be synced at all (EINVAL, EROFS) is no failure.
    if (can_sync && ::fsync(folder) != 0 && errno != EINVAL && errno != EROFS) return -1;
    return 0;
}

}  // namespace

int open_regular(const std::string& path, int flags, mode_t mode, bool* not_regular) {
    if (not_regular) *not_regular = false;
    auto refuse = [&](mode_t m) {
        if (not_regular) *not_regular = true;
        return fail(not_regular_error(m));
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return refuse(st.st_mode);
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return -1;
    }
    Fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
    if (fd.get() < 0) return -1;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return refuse(st.st_mode);
    return fd.release();
}

int replace_file(const std::string& path, const void* data, std::size_t count) {
    if (data == nullptr && count > 0) return fail(EINVAL);
    Target t;
    if (prepare(path, t) != 0) return -1;
    if (t.exists && read_attributes(t) != 0) return -1;
    bool can_sync = false;
    Fd folder(open_folder(t.folder, &can_sync));
    if (folder.get() < 0) return -1;
    if (keeps_entries(folder.get())) return fail(EPERM);
    int result = replace_once(t, folder.get(), can_sync, data, count, true);
    if (result == kLinkRefused) result = replace_once(t, folder.get(), can_sync, data, count, false);
    return result;
}

int check_replace(const std::string& path) {
    Target t;
    if (prepare(path, t) != 0) return -1;
    if (t.exists && read_attributes(t) != 0) return -1;
    bool can_sync = false;
    Fd folder(open_folder(t.folder, &can_sync));
    if (folder.get() < 0) return -1;
    if (keeps_entries(folder.get())) return fail(EPERM);
    // A trial temporary, made and named as the replace makes and names its
    // own, and removed as the replace removes one that failed: a folder that
    // keeps it (a file system that refuses removals without saying so in any
    // flag) is refused. The trial then stays, empty, under its name.
    std::string temp_name;
    Fd fd(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.get() >= 0 && link_unnamed(fd.get(), folder.get(), t.stem, &temp_name) != 0) {
        if (!link_refused(errno)) return -1;
        fd.reset(-1);
    }
    if (fd.get() < 0) fd.reset(create_named(folder.get(), t.stem, 0600, &temp_name));
    if (fd.get() < 0) return -1;
    // An ACL the trial took from the folder, the replace removes from its own.
    const int dropped = t.exists ? drop_inherited_acl(fd.get()) : 0;
    const int drop_error = errno;
    const int closed = fd.close();
    const int close_error = errno;
    if (::unlinkat(folder.get(), temp_name.c_str(), 0) != 0) return -1;
    if (dropped != 0) return fail(drop_error);
    errno = close_error;
    return closed;
}

}  // namespace platform::files
