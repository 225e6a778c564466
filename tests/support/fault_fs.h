// A FUSE file system for the tests that serves a folder of the local disk as
// it is, except for the faults it is told to make: a write, the close of a
// written file, an fsync, a rename, a removal, a chmod, a chown or a call on
// extended attributes that fails with a chosen errno, a file that holds only
// so many bytes, or data that is kept only until the close that stores it.
// The program's file code meets them through the kernel, as it would meet a
// failing disk or network mount. It has no unnamed files (O_TMPFILE); it can
// make files as a disk makes them for their maker, and let the kernel check
// each user's access, as a mount shared by several users does.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

struct fuse;

namespace test_fs {

struct Faults {
    int write = 0;  // every write fails with this errno
    // Bytes a file may hold: a write past them is cut short there, and the
    // write of the rest fails with room_error. Negative: no limit.
    long long room = -1;
    int room_error = ENOSPC;
    // The close of a file written since it was opened fails with this errno.
    int flush = 0;
    int fsync = 0;
    int rename = 0;
    int unlink = 0;
    int chmod = 0;
    int chown = 0;
    // Calls on extended attributes, ACLs among them: setting, reading one,
    // listing them, removing one. The faults of the calls that name an
    // attribute hit only names that start with xattr_names; empty: all.
    int setxattr = 0;
    int getxattr = 0;
    int listxattr = 0;
    int removexattr = 0;
    std::string xattr_names;
    // Written data is held until the close, which stores it, or with a flush
    // fault drops it. Such a file system has no fsync of its own: the kernel
    // then answers fsync with success itself.
    bool keep_until_close = false;
    // Files are made as a disk makes them: its maker's user, and its group or,
    // in a set-group-ID folder, the folder's, with the mode asked for less the
    // maker's umask; every user may use the mount, the kernel checking each
    // one's access by the modes and ACLs. Needs root.
    bool as_caller = false;
    // Called with a file's path in the served folder the first time each open
    // file is written, before that write is served; meanwhile the file
    // system answers other calls on further threads.
    std::function<void(const std::string& path)> first_write;
};

class FaultFs {
public:
    // Serves the folder backing (it must exist) with the faults given.
    FaultFs(std::string backing, Faults faults);
    // Unmounts when still mounted.
    ~FaultFs();
    FaultFs(const FaultFs&) = delete;
    FaultFs& operator=(const FaultFs&) = delete;

    // Whether this process can mount a FUSE file system; why not otherwise.
    static bool available(std::string* why);

    // Mounts at folder (it must exist) and serves on a thread of its own;
    // returns once the kernel's first request was answered. false with the
    // reason in *why.
    bool mount(const std::string& folder, std::string* why);
    // Ends the mount once the releases of the files closed on it have been
    // served, and after a few seconds even while files on it are open (their
    // calls fail from then on); then stops serving. A server that does not
    // stop within the tests' wait bound ends the run.
    void unmount();

    // How often one of the faults was made.
    int faults_made() const;

    struct State;  // shared with the request handlers

private:
    std::unique_ptr<State> state_;
    ::fuse* fuse_ = nullptr;
    std::string folder_;
    struct Server;
    std::unique_ptr<Server> server_;
};

}  // namespace test_fs
