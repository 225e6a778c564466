// A FUSE file system for the tests that serves a folder of the local disk as
// it is, except for the faults it is told to make: a write, the close of a
// written file, an fsync, a rename, a removal, a chmod, a chown or the setting
// of an extended attribute that fails with a chosen errno, a file that holds only so many bytes, or data that is kept
// only until the close that stores it. The program's file code meets them
// through the kernel, as it would meet a failing disk or network mount.
#pragma once

#include <cerrno>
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
    int setxattr = 0;  // extended attributes, ACLs among them, are read but not set
    // Written data is held until the close, which stores it, or with a flush
    // fault drops it. Such a file system has no fsync of its own: the kernel
    // then answers fsync with success itself.
    bool keep_until_close = false;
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
