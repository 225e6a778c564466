// The replace of a local file on a file system that fails one step of it:
// whatever fails before the rename, the old file stays byte for byte, no
// temporary is left, and the failure reads as the system's own reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "test_util.h"
#include "tests/support/fault_fs.h"

namespace {

using namespace platform_test;
using platform::local_replace;

// A folder of the local disk ("disk") served at "mnt" through the FUSE test
// file system with the faults given. why says why it could not be mounted.
struct FaultyFolder {
    TempDir dir;
    std::string disk = dir.str("disk");
    std::string mnt = dir.str("mnt");
    test_fs::FaultFs server;
    std::string why;

    explicit FaultyFolder(const test_fs::Faults& faults) : server(disk, faults) {
        fs::create_directory(disk);
        fs::create_directory(mnt);
        if (!server.mount(mnt, &why) && why.empty()) why = "no reason given";
    }
    ~FaultyFolder() { server.unmount(); }

    std::u16string served(const std::string& name) const { return platform::from_utf8(mnt + "/" + name); }
};

std::u16string text_of(int code) { return platform::from_utf8(std::strerror(code)); }

TEST(LocalReplaceFaults, WithoutFaultsTheServedFolderIsReplacedAsAnyOther) {
    FaultyFolder folder({});
    if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
    write_file(folder.disk + "/old.srm", test_image(3000, 1));
    ASSERT_EQ(::chmod((folder.disk + "/old.srm").c_str(), 0640), 0);
    const auto data = test_image(20000, 2);
    EXPECT_EQ(local_replace(folder.served("old.srm"), data.data(), 20000), 20000);
    EXPECT_EQ(local_replace(folder.served("new.srm"), data.data(), 100), 100);
    EXPECT_EQ(read_file(folder.disk + "/old.srm"), data);
    EXPECT_EQ(fs::file_size(folder.disk + "/new.srm"), 100u);
    struct stat st {};
    ASSERT_EQ(::stat((folder.disk + "/old.srm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(list_folder(folder.disk), (std::vector<std::string>{"new.srm", "old.srm"}));
    EXPECT_EQ(folder.server.faults_made(), 0);
}

TEST(LocalReplaceFaults, AFailureBeforeTheRenameKeepsTheOldFileAndSaysWhy) {
    test_fs::Faults close_fails;
    close_fails.keep_until_close = true;
    close_fails.flush = ENOSPC;
    test_fs::Faults fsync_fails;
    fsync_fails.fsync = EIO;
    test_fs::Faults rename_fails;
    rename_fails.rename = EDQUOT;
    test_fs::Faults cut_short;
    cut_short.room = 1000;
    cut_short.room_error = EFBIG;
    test_fs::Faults no_room;
    no_room.write = ENOSPC;
    test_fs::Faults room_for_part;
    room_for_part.room = 8192;
    struct Case {
        const char* name;
        test_fs::Faults faults;
        int error;
    } cases[] = {
        {"close fails, the data kept until close", close_fails, ENOSPC},
        {"fsync fails", fsync_fails, EIO},
        {"rename fails", rename_fails, EDQUOT},
        {"a write cut short after 1000 bytes", cut_short, EFBIG},
        {"no room at all", no_room, ENOSPC},
        {"room for 8 KiB", room_for_part, ENOSPC},
    };
    // Under, at and over the 16 KiB that a write buffer may hold back.
    const std::uint32_t sizes[] = {16000, 16384, 65536};
    const auto old = test_image(3000, 3);
    for (const Case& c : cases) {
        for (std::uint32_t size : sizes) {
            for (bool existing : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes, " +
                             (existing ? "over an old file" : "a new file"));
                FaultyFolder folder(c.faults);
                if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
                if (existing) write_file(folder.disk + "/old.srm", old);
                const auto data = test_image(size, 4);
                EXPECT_EQ(local_replace(folder.served("old.srm"), data.data(), size), -1);
                EXPECT_EQ(platform::current().last_error().text, text_of(c.error));
                EXPECT_GT(folder.server.faults_made(), 0) << "the fault was never made";
                if (existing) {
                    EXPECT_EQ(read_file(folder.disk + "/old.srm"), old);
                    EXPECT_EQ(list_folder(folder.disk), std::vector<std::string>{"old.srm"});
                } else {
                    EXPECT_TRUE(list_folder(folder.disk).empty());
                }
            }
        }
    }
}

// A file system that refuses every removal would keep any temporary whose
// replace failed: the check before a job refuses it. The check finds that out
// only by removing a trial file of its own, which then stays, empty, under a
// temporary's name.
TEST(LocalReplaceFaults, AFileSystemThatRefusesRemovalsIsRefusedByTheCheck) {
    test_fs::Faults no_removal;
    no_removal.unlink = EIO;
    const auto old = test_image(3000, 7);
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an old file" : "a new file");
        FaultyFolder folder(no_removal);
        if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
        if (existing) write_file(folder.disk + "/old.srm", old);
        EXPECT_FALSE(platform::local_can_replace(folder.served("old.srm")));
        EXPECT_EQ(platform::current().last_error().text, text_of(EIO));
        EXPECT_EQ(folder.server.faults_made(), 1);
        std::vector<std::string> names = list_folder(folder.disk);
        if (existing) {
            EXPECT_EQ(read_file(folder.disk + "/old.srm"), old);
            names.erase(std::remove(names.begin(), names.end(), "old.srm"), names.end());
        }
        ASSERT_EQ(names.size(), 1u) << "the one trial file";
        EXPECT_EQ(names[0].size(), std::string("old.srm.XXXXXX").size()) << names[0];
        EXPECT_EQ(names[0].rfind("old.srm.", 0), 0u) << names[0];
        EXPECT_EQ(fs::file_size(folder.disk + "/" + names[0]), 0u);
    }
}

// A file system that shows the old file's ACL but takes none: the new file
// gives no one more than the ACL did, so the group's bits, which were its
// mask, become what it gave the owning group; the named user loses access.
TEST(LocalReplaceFaults, WhereTheAclCannotBeKeptTheFileIsOpenedToNoOneMore) {
    test_fs::Faults no_acls;
    no_acls.setxattr = EOPNOTSUPP;
    FaultyFolder folder(no_acls);
    if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
    const std::string old_file = folder.disk + "/old.srm";
    write_file(old_file, test_image(3000, 9));
    ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
    const std::string acl = named_user_acl();
    if (::setxattr(old_file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs on the local disk: " << std::strerror(errno);
    }
    const auto data = test_image(20000, 10);
    const mode_t umask_was = ::umask(022);
    EXPECT_EQ(local_replace(folder.served("old.srm"), data.data(), 20000), 20000);
    ::umask(umask_was);
    EXPECT_EQ(read_file(old_file), data);
    EXPECT_GT(folder.server.faults_made(), 0) << "the ACL was never set";
    struct stat st {};
    ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_LT(::getxattr(old_file.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_EQ(list_folder(folder.disk), std::vector<std::string>{"old.srm"});
}

// FAT has no owners and no modes, and refuses to change them: the file still
// goes in, with what the file system gives it.
TEST(LocalReplaceFaults, AFileSystemThatRefusesOwnersAndModesStillTakesTheFile) {
    test_fs::Faults fat_like;
    fat_like.chmod = EPERM;
    fat_like.chown = EPERM;
    FaultyFolder folder(fat_like);
    if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
    const std::string old_file = folder.disk + "/old.srm";
    write_file(old_file, test_image(3000, 5));
    ASSERT_EQ(::chmod(old_file.c_str(), 0664), 0);
    // Only root may give a file away, and only then is the owner changed.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(old_file.c_str(), 65534, 65534), 0);
    }
    const auto data = test_image(20000, 6);
    const mode_t umask_was = ::umask(022);
    EXPECT_EQ(local_replace(folder.served("old.srm"), data.data(), 20000), 20000);
    ::umask(umask_was);
    EXPECT_EQ(read_file(old_file), data);
    EXPECT_EQ(list_folder(folder.disk), std::vector<std::string>{"old.srm"});
    EXPECT_GT(folder.server.faults_made(), 0) << "no change of mode or owner was asked for";
    // Where the chmod is refused, the mode the file was made with stays: the
    // old one, less what the umask takes.
    struct stat st {};
    ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
