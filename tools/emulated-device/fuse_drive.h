// The emulated device's drive as a real mounted file system: a FUSE file
// system whose files are the device's own — the reply file, the four command
// files and the cartridge window — served by emu::Device, so the program's
// Linux layer reaches it through the kernel as it reaches the real drive.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"

struct fuse_session;

namespace emu {

class FuseDrive {
public:
    struct Options {
        // Lets users other than the one who mounted open the files; for a
        // drive mounted by root and used by a desktop user.
        bool allow_other = false;
        // Shown as the mount's source in the mount table.
        std::string source_name = "ruriva";
        bool debug = false;  // libfuse's trace of every request on stderr
    };

    explicit FuseDrive(Device& device);
    FuseDrive(Device& device, Options options);
    // Unmounts when still mounted.
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    // Whether this process can mount a FUSE file system at all; why not otherwise.
    static bool available(std::string* why);

    // Mounts at folder, creating the folder (and its parents) when missing.
    // false with the reason in *error.
    bool mount(const std::string& folder, std::string* error);
    // Serves requests until the drive is unmounted or a SIGINT, SIGTERM or
    // SIGHUP arrives, which then unmounts it (the signals are blocked in the
    // calling thread for the call, and the requests served on a thread of its
    // own). Returns the signal number that ended it, 0 otherwise.
    int serve_until_signal();
    // Serves requests on a thread of its own.
    void serve_in_background();
    // Unmounts (lazily, so a file still open elsewhere cannot keep the drive
    // alive), stops serving and removes the folders mount created.
    void unmount();

    // The folder mounted, empty before mount.
    const std::string& folder() const { return folder_; }

    // Called after every command file the device executed, in the serving
    // thread, with the device's lock held; the reply to the write that
    // completed the file waits for it.
    std::function<void(Device&)> after_command;

    // What the device saw through the file system: command files and reads
    // of the reply and window files, as the kernel delivered them.
    std::vector<Event> events();
    void clear_events();

    struct State;  // the file system's own data, shared with its request handlers

private:
    Device& device_;
    Options options_;
    std::unique_ptr<State> state_;
    fuse_session* session_ = nullptr;
    std::string folder_;
    std::vector<std::string> created_folders_;
    std::thread server_;
    bool serving_ = false;
};

}  // namespace emu
