// Where a save read's file goes: a file system that finds at close that it
// cannot store the file, and a sticky folder whose rename would be refused.
// Either way the job fails with its own lines and the user's file stays.
#include "tests/jobs/job_fixture.h"
#include "tests/platform/test_util.h"
#include "tests/support/fault_fs.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using emu::Bytes;
using emu::SfcMapping;
using platform_test::list_folder;
using platform_test::TempDir;

class SaveTarget : public JobTest {};

TEST_F(SaveTarget, AReadOntoAFileSystemWhoseCloseFailsKeepsTheOldFile) {
    TempDir dir;
    const std::string disk = dir.str("disk");
    const std::string mnt = dir.str("mnt");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    test_fs::Faults close_fails;
    close_fails.keep_until_close = true;
    close_fails.flush = ENOSPC;
    test_fs::FaultFs served(disk, close_fails);
    std::string why;
    if (!served.mount(mnt, &why)) GTEST_SKIP() << "FUSE cannot mount here: " << why;

    insert(SfcMapping::LoRom, 0x8000, 8192);
    choose_ram_size(8192);
    const Bytes old = test_image(3000, 40);
    platform_test::write_file(disk + "/old.srm", old);
    const QString out = QString::fromStdString(mnt + "/old.srm");
    read_save(out);
    expect_read_could_not_store(out);
    EXPECT_TRUE(platform_test::read_file(disk + "/old.srm") == old) << "the old save is lost";
    EXPECT_EQ(list_folder(disk), std::vector<std::string>{"old.srm"});
}

// Makes the calling thread, and the threads it starts meanwhile, run as uid
// until back_to_root(). Only this thread changes: the raw system call, not
// glibc's, which would change every thread of the process.
bool start_threads_as(uid_t uid) { return ::syscall(SYS_setresuid, -1, uid, -1) == 0; }
bool back_to_root() { return ::syscall(SYS_setresuid, -1, 0, -1) == 0; }

// In a sticky folder (as /tmp) only the file's owner or the folder's may
// rename over a file, whatever its mode: a file of another user is refused
// before the device is touched, not after the whole save has been read.
TEST_F(SaveTarget, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    const std::string sticky = dir.str("shared");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string file = sticky + "/theirs.srm";
    const Bytes old = test_image(3000, 41);
    platform_test::write_file(file, old);
    ASSERT_EQ(::chown(file.c_str(), 65533, 65533), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

    insert(SfcMapping::LoRom, 0x8000, 8192);
    choose_ram_size(8192);
    const QString out = QString::fromStdString(file);
    dialog_answer = out;
    // The job's thread runs as the user nobody; the window stays root's.
    ASSERT_TRUE(start_threads_as(65534));
    w->read_button->click();
    ASSERT_TRUE(back_to_root());
    finish(w->read_thread);
    const std::vector<LogLine> lines = {
        {"Can not write file :" + out, kRed},
        {">Operation failure.", kRed},
    };
    EXPECT_EQ(job_lines(), lines);
    EXPECT_TRUE(emu_.log().empty()) << "the device was touched";
    EXPECT_TRUE(platform_test::read_file(file) == old);
    EXPECT_EQ(list_folder(sticky), std::vector<std::string>{"theirs.srm"});
}

}  // namespace
