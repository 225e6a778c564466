// The emulated-device program itself: started as a user starts it, found by
// the drive scan, keeping the save RAM in its file, and gone from the mount
// table when it ends.
#include "tests/e2e/mounted_device.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "device/sfc_slot.h"
#include "tests/support/fault_fs.h"
#include "tests/support/wait.h"

extern char** environ;

namespace {

using emu::Bytes;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool mounted(const std::string& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, mount_point;
        fields >> id >> parent >> dev >> root >> mount_point;
        if (mount_point == folder) return true;
    }
    return false;
}

Bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!emu::FuseDrive::available(&why)) GTEST_SKIP() << "FUSE is not available here: " << why;
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount under /run/media/";
        char tmpl[] = "/tmp/ruriva-e2e-tool-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        drive_root.clear();
        command_counter = 0;
        hid_open(0, 0, 0, 0, 0);
    }
    void TearDown() override {
        platform::install(nullptr);
        drive_root.clear();
        if (pid_ > 0) stop(SIGKILL);
        if (!folder_.empty() && mounted(folder_)) ::umount2(folder_.c_str(), MNT_DETACH);
        // A program that died cannot remove the folder it made.
        if (!folder_.empty()) ::rmdir(folder_.c_str());
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
        if (!view_.empty()) std::remove(view_.c_str());
    }

    // Starts the program; waits until its drive is there.
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), RURIVA_EMULATED_DEVICE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A signal the test runner ignores would stay ignored in the child.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        const int spawned = ::posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(spawned, 0);
        for (int i = 0; i < 200 && !exists(folder_ + "/Q-DRIVER.DMP"); ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the program ended before mounting";
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(exists(folder_ + "/Q-DRIVER.DMP"));
        view_ = dir_ + "/mountinfo";
        ASSERT_FALSE(e2e::mountinfo_view({folder_}, view_).empty());
        platform::LinuxPlatform::Options options;
        options.mountinfo_path = view_;
        linux_ = std::make_unique<platform::LinuxPlatform>(options);
        platform::install(linux_.get());
    }

    // The program's wait status once it exited; one still running past the
    // bound is killed, and the test fails.
    static int wait_exit(pid_t pid) {
        int status = 0;
        if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
            ADD_FAILURE() << "the emulated device did not exit";
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        return status;
    }

    // Sends the signal and returns the program's exit status.
    int stop(int signal) {
        ::kill(pid_, signal);
        const int status = wait_exit(pid_);
        pid_ = -1;
        platform::install(nullptr);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int run_to_end(std::vector<std::string> args) {
        args.insert(args.begin(), RURIVA_EMULATED_DEVICE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        const int status = wait_exit(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir_;
    std::string folder_ = e2e::automount_folder("TOOL");
    std::string view_;
    pid_t pid_ = -1;
    std::unique_ptr<platform::LinuxPlatform> linux_;
};

TEST_F(Tool, ServesItsCartridgeKeepsTheSaveInItsFileAndUnmountsOnSigterm) {
    const Bytes rom = test_image(0x100000, 5);
    const std::string rom_file = dir_ + "/cart.sfc";
    const std::string save_file = dir_ + "/cart.srm";
    write_all(rom_file, rom);
    start({"--rom", rom_file, "--mapping", "hirom", "--save", save_file, "--save-size", "8K", "--mount", folder_,
           "--label", "SFC_PCB02_V200", "--build", "20211111", "--firmware", "SFC_PCB02_FW300"});
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(open_device());
    EXPECT_EQ(device_label, u"SFC_PCB02_V200");
    EXPECT_EQ(device_build, 20211111);
    query_sfc_firmware();
    EXPECT_EQ(sfc_firmware_number, 300);
    // Below firmware 320 the window shows the half the select chose: $C0:0000
    // is read at 0x400000 of the window after selecting the upper half.
    Bytes chunk(0x8000);
    sfc_bus_read(0xC00000, chunk.data(), 0x8000);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), rom.begin()));

    const Bytes save = test_image(0x2000, 6);
    sfc_sram_write(0x306000, save.data(), 0x2000);
    // Each save write is in the file as soon as the device has taken it.
    EXPECT_TRUE(read_all(save_file) == save);

    EXPECT_EQ(stop(SIGTERM), 0);
    EXPECT_FALSE(mounted(folder_));
    EXPECT_FALSE(exists(folder_)) << "the mount folder it made is left behind";

    // Started again with the same file, the cartridge holds that save.
    start({"--rom", rom_file, "--mapping", "hirom", "--save", save_file, "--mount", folder_});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(open_device());
    Bytes back(0x2000);
    sfc_sram_read(0x306000, back.data(), 0x2000);
    EXPECT_TRUE(back == save);
    EXPECT_EQ(stop(SIGINT), 0);
    EXPECT_FALSE(mounted(folder_));
}

// The save file lies on a file system that finds only at close that it
// cannot store a file: the program says so, keeps the save it had, and ends
// with a failure.
TEST_F(Tool, ASaveFileThatCannotBeStoredIsKeptAsItWas) {
    test_fs::Faults close_fails;
    close_fails.keep_until_close = true;
    close_fails.flush = ENOSPC;
    const std::string disk = dir_ + "/disk";
    const std::string mnt = dir_ + "/mnt";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    test_fs::FaultFs saves(disk, close_fails);
    std::string why;
    if (!saves.mount(mnt, &why)) GTEST_SKIP() << "FUSE cannot mount here: " << why;
    const Bytes old = test_image(0x2000, 8);
    write_all(disk + "/cart.srm", old);
    const std::string rom_file = dir_ + "/cart.sfc";
    write_all(rom_file, test_image(0x8000, 9));
    start({"--rom", rom_file, "--save", mnt + "/cart.srm", "--mount", folder_});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(open_device());
    const Bytes save = test_image(0x2000, 10);
    sfc_sram_write(0x700000, save.data(), 0x2000);
    EXPECT_EQ(stop(SIGTERM), 1);
    EXPECT_TRUE(read_all(disk + "/cart.srm") == old) << "the old save is lost";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"cart.srm"});
    EXPECT_GT(saves.faults_made(), 0);
}

TEST_F(Tool, RefusesWhatItCannotServeWithoutMounting) {
    const std::string rom_file = dir_ + "/cart.sfc";
    write_all(rom_file, test_image(0x8000, 7));
    EXPECT_EQ(run_to_end({"--rom", rom_file, "--mapping", "superfx", "--mount", folder_}), 2);
    EXPECT_EQ(run_to_end({"--rom", dir_ + "/missing.sfc", "--mount", folder_}), 1);
    // A save file that does not exist yet needs its size.
    EXPECT_EQ(run_to_end({"--rom", rom_file, "--save", dir_ + "/new.srm", "--mount", folder_}), 2);
    EXPECT_EQ(run_to_end({"--rom", rom_file, "--save-size", "lots", "--mount", folder_}), 2);
    EXPECT_FALSE(mounted(folder_));
    EXPECT_FALSE(exists(folder_));
}

}  // namespace
