// The replace of a local file on a file system that fails one step of it:
// whatever fails before the rename, the old file stays byte for byte, no
// temporary is left, and the failure reads as the system's own reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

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

// Without faults the served folder is replaced as any other. Calls on
// attributes that fail: user attributes that cannot be listed are left out,
// and a removal that fails matters only for an ACL the temporary took from
// its folder. Whatever would fail the replace (an ACL that cannot be read, a
// list or value that fails with an I/O error, an ACL from the folder that
// cannot be removed) fails the check first, with the same reason; a new file
// reads no attributes and is saved anyway.
TEST(LocalReplaceFaults, AttributesThatWouldFailTheReplaceFailTheCheckAndNoOthers) {
    auto faults = [](int test_fs::Faults::*call, int code, const char* names = "") {
        test_fs::Faults f;
        f.*call = code;
        f.xattr_names = names;
        return f;
    };
    using F = test_fs::Faults;
    struct Case {
        const char* name;
        test_fs::Faults faults;
        int refused;          // the reason of the check and the replace, 0 when both succeed
        bool kept;            // whether the user attribute is kept
        bool made;            // whether the fault is made
        bool folder_default;  // the folder has a default ACL
    } cases[] = {
        {"no faults", {}, 0, true, false, false},
        {"removals fail with EPERM", faults(&F::removexattr, EPERM), 0, true, false, false},
        {"removals fail with EACCES", faults(&F::removexattr, EACCES), 0, true, false, false},
        {"removals fail with EIO", faults(&F::removexattr, EIO), 0, true, false, false},
        {"the list is refused with EPERM", faults(&F::listxattr, EPERM), 0, false, true, false},
        {"the list is refused with EACCES", faults(&F::listxattr, EACCES), 0, false, true, false},
        {"the list is longer than the calls pass", faults(&F::listxattr, E2BIG), 0, false, true, false},
        {"the list fails with EIO", faults(&F::listxattr, EIO), EIO, true, true, false},
        {"every read is refused with EACCES", faults(&F::getxattr, EACCES), EACCES, true, true, false},
        {"every read is refused with EPERM", faults(&F::getxattr, EPERM), EPERM, true, true, false},
        {"a user attribute's read fails with EIO", faults(&F::getxattr, EIO, "user."), EIO, true, true, false},
        {"an ACL from the folder's default cannot be removed", faults(&F::removexattr, EPERM), EPERM, true, true, true},
    };
    const auto old = test_image(3000, 1);
    const auto data = test_image(20000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFolder folder(c.faults);
        if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
        const std::string old_file = folder.disk + "/old.srm";
        write_file(old_file, old);
        ASSERT_EQ(::chmod(old_file.c_str(), 0640), 0);
        if (::setxattr(old_file.c_str(), "user.origin", "cart 1", 6, 0) != 0) {
            GTEST_SKIP() << "no user attributes on the local disk: " << std::strerror(errno);
        }
        const std::string folder_default = named_user_acl();
        if (c.folder_default) {
            ASSERT_EQ(::setxattr(folder.disk.c_str(), "system.posix_acl_default", folder_default.data(),
                                 folder_default.size(), 0),
                      0)
                << std::strerror(errno);
        }
        EXPECT_EQ(platform::local_can_replace(folder.served("old.srm")), c.refused == 0);
        const std::u16string check_reason = platform::current().last_error().text;
        EXPECT_EQ(local_replace(folder.served("old.srm"), data.data(), 20000), c.refused == 0 ? 20000 : -1);
        if (c.refused != 0) {
            EXPECT_EQ(check_reason, text_of(c.refused));
            EXPECT_EQ(platform::current().last_error().text, text_of(c.refused));
        }
        EXPECT_TRUE(platform::local_can_replace(folder.served("new.srm")));
        EXPECT_EQ(local_replace(folder.served("new.srm"), data.data(), 100), 100);
        EXPECT_EQ(read_file(old_file), c.refused == 0 ? data : old);
        EXPECT_EQ(attribute_of(old_file, "user.origin"), c.kept ? "cart 1" : "none");
        EXPECT_EQ(fs::file_size(folder.disk + "/new.srm"), 100u);
        struct stat st {};
        ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(list_folder(folder.disk), (std::vector<std::string>{"new.srm", "old.srm"}));
        EXPECT_EQ(folder.server.faults_made() > 0, c.made);
    }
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

// Users of a shared project, by number (no accounts are needed): the saver
// is in users, proj and secret, a peer in users and proj, another user in
// users, secret and closed.
constexpr gid_t kUsers = 100, kProj = 65531, kSecret = 65530, kClosed = 65529;
constexpr uid_t kSaver = 65534, kPeer = 65533, kKeeper = 65532;
const std::vector<gid_t> kSaverGroups = {kUsers, kProj, kSecret};
const std::vector<gid_t> kPeerGroups = {kUsers, kProj};
const std::vector<gid_t> kKeeperGroups = {kUsers, kSecret, kClosed};

// Makes this process the user uid in groups, the first its own: for a child.
std::string become(uid_t uid, const std::vector<gid_t>& groups) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(uid) != 0) {
        return "cannot become user " + std::to_string(uid);
    }
    return "";
}

// What the peer (or another user) may open file for: "r", "w", both or
// nothing. The peer tells before it closes what it opened, since a close on
// the mount waits for a write in progress there, which may be one that the
// caller holds; with peer given, the caller waits for the peer to end, else
// this does.
std::string peer_opens(const std::string& file, pid_t* peer = nullptr, uid_t uid = kPeer,
                       const std::vector<gid_t>& groups = kPeerGroups) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(60);  // a stuck child ends itself
        char can[4] = "";
        int fds[2] = {-1, -1};
        if (become(uid, groups).empty()) {
            fds[0] = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            fds[1] = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            std::strcat(can, fds[0] >= 0 ? "r" : "");
            std::strcat(can, fds[1] >= 0 ? "w" : "");
        } else {
            std::strcpy(can, "?");
        }
        std::strcat(can, "\n");
        const bool told = ::write(out[1], can, std::strlen(can)) == static_cast<ssize_t>(std::strlen(can));
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
        ::_exit(told ? 0 : 1);
    }
    ::close(out[1]);
    std::string can;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        can += c;
    }
    ::close(out[0]);
    if (pid < 0 || c != '\n') {
        can += " (the peer did not tell)";
    }
    if (peer) {
        *peer = pid;
    } else if (pid > 0) {
        ::waitpid(pid, nullptr, 0);
    }
    return can;
}

// Saves in folders that users share, by a user who is not root: on the
// local disk, whose temporary has no name until it is whole, and through a
// mount without unnamed files that makes files as the disk does, whose
// temporary can be opened by name while the data is written. A peer who may
// not open the old file opens neither the temporary nor the saved file. The
// saved file has the old group and mode; where the saver may not give the
// old group, it keeps its own, and that group and others get only what the
// old file gave both. The old owner, whose file becomes the saver's, may open
// it for no more than before. The user attributes are kept though the old
// owner may not write the file.
TEST(LocalReplaceShared, NoOneOpensTheSaveWhoCouldNotOpenTheOldFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "saves by other users need root";
    }
    // user::rw- user:keeper:rw- group::r-- mask::rw- other::---
    auto keeper_acl = [](std::uint32_t group) {
        return acl_of({{ACL_USER_OBJ, 6, kNoId},
                       {ACL_USER, 6, kKeeper},
                       {ACL_GROUP_OBJ, group, kNoId},
                       {ACL_MASK, 6, kNoId},
                       {ACL_OTHER, 0, kNoId}});
    };
    struct Case {
        const char* name;
        gid_t folder_group;  // the folder is the saver's
        mode_t folder_mode;
        uid_t owner;  // of the old file
        gid_t group;
        mode_t mode;
        mode_t umask;
        gid_t group_after;  // the saved file is the saver's
        mode_t mode_after;
        std::string acl = "none";  // the old file's
        std::string acl_after = "none";
    } cases[] = {
        {"a set-group-ID folder, umask 022", kProj, 02770, kSaver, kSecret, 0660, 022, kSecret, 0660},
        {"a set-group-ID folder, umask 002", kProj, 02770, kSaver, kSecret, 0660, 002, kSecret, 0660},
        {"another user's file that the saver writes through a group", kUsers, 0755, kKeeper, kSecret, 0660, 022,
         kSecret, 0660},
        {"the old owner may not write, a user attribute", kUsers, 0755, kKeeper, kSecret, 0460, 022, kSecret, 0440},
        {"a group the saver is not in", kUsers, 0755, kSaver, kClosed, 0640, 022, kUsers, 0600},
        {"such a group and an ACL naming a user", kUsers, 0755, kSaver, kClosed, 0660, 022, kUsers, 0660, keeper_acl(4),
         keeper_acl(0)},
    };
    const auto old = test_image(3000, 50);
    const auto data = test_image(20000, 51);
    for (const Case& c : cases) {
        for (bool served : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (served ? ", through the mount" : ", on the local disk"));
            // What the peer could open of each file while it was first written.
            struct Probe {
                std::mutex m;
                std::string mount;
                std::string opened;
                std::vector<pid_t> peers;
            } probe;
            test_fs::Faults as_disk;
            as_disk.as_caller = true;
            as_disk.first_write = [&probe](const std::string& path) {
                std::lock_guard<std::mutex> lock(probe.m);
                pid_t peer = -1;
                probe.opened += peer_opens(probe.mount + path, &peer);
                probe.peers.push_back(peer);
            };
            FaultyFolder folder(as_disk);
            if (!folder.why.empty()) GTEST_SKIP() << "FUSE cannot mount here: " << folder.why;
            {
                std::lock_guard<std::mutex> lock(probe.m);
                probe.mount = folder.mnt;
            }
            const std::string old_file = folder.disk + "/old.srm";
            const std::string file = (served ? folder.mnt : folder.disk) + "/old.srm";
            write_file(old_file, old);
            ASSERT_EQ(::setxattr(old_file.c_str(), "user.origin", "cart 1", 6, 0), 0) << std::strerror(errno);
            if (c.acl != "none") {
                ASSERT_EQ(::setxattr(old_file.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0), 0)
                    << std::strerror(errno);
            }
            ASSERT_EQ(::chown(old_file.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(old_file.c_str(), c.mode), 0);
            ASSERT_EQ(::chmod(folder.dir.str().c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.disk.c_str(), kSaver, c.folder_group), 0);
            ASSERT_EQ(::chmod(folder.disk.c_str(), c.folder_mode), 0);
            ASSERT_EQ(peer_opens(file), "") << "the peer may open the old file";
            const std::string keeper_could = peer_opens(file, nullptr, kKeeper, kKeeperGroups);

            const std::string failed = in_child(
                [&] {
                    ::umask(c.umask);
                    return become(kSaver, kSaverGroups);
                },
                [&] {
                    const std::u16string p = platform::from_utf8(file);
                    std::string wrong;
                    if (!platform::local_can_replace(p)) wrong += " [the check refused]";
                    if (local_replace(p, data.data(), 20000) != 20000) {
                        wrong +=
                            " [the replace failed: " + platform::to_utf8(platform::current().last_error().text) + "]";
                    }
                    return wrong;
                });
            EXPECT_EQ(failed, "");
            {
                std::lock_guard<std::mutex> lock(probe.m);
                EXPECT_EQ(probe.peers.size(), served ? 1u : 0u);
                EXPECT_EQ(probe.opened, "") << "the peer opened the temporary";
                for (pid_t peer : probe.peers) {
                    if (peer > 0) ::waitpid(peer, nullptr, 0);
                }
            }
            EXPECT_EQ(read_file(old_file), data);
            struct stat st {};
            ASSERT_EQ(::stat(old_file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kSaver);
            EXPECT_EQ(st.st_gid, c.group_after);
            EXPECT_EQ(st.st_mode & 07777, c.mode_after);
            EXPECT_EQ(attribute_of(old_file, "system.posix_acl_access"), c.acl_after);
            EXPECT_EQ(attribute_of(old_file, "user.origin"), "cart 1");
            EXPECT_EQ(peer_opens(file), "") << "the peer may open the saved file";
            const std::string keeper_can = peer_opens(file, nullptr, kKeeper, kKeeperGroups);
            EXPECT_EQ(keeper_can.find_first_not_of(keeper_could), std::string::npos)
                << "the other user opens the saved file for " << keeper_can << ", the old one for " << keeper_could;
            EXPECT_EQ(list_folder(folder.disk), std::vector<std::string>{"old.srm"});
        }
    }
}

}  // namespace
