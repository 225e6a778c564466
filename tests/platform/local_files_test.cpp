// Local image files: buffered reads at an offset, the size, and the replace
// through a temporary file that never leaves a partial file behind.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fifo.h"
#include "platform/linux/linux_platform.h"
#include "test_util.h"

namespace {

using namespace platform_test;
using platform::local_read_at;
using platform::local_replace;
using platform::local_size;

TEST(LocalReadAt, ReadsWhatTheFileHoldsAtTheOffset) {
    TempDir dir;
    const auto content = test_image(5000, 1);
    write_file(dir.str("game.sfc"), content);
    struct Case {
        std::uint32_t offset, count;
        int expected;
    } cases[] = {
        {0, 5000, 5000}, {1, 100, 100}, {4990, 100, 10}, {4999, 1, 1},
        {5000, 10, 0},   {9000, 10, 0}, {0, 0, 0},       {0, 8000, 5000},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buf(c.count + 8, 0xEE);
        int got = local_read_at(dir.u16("game.sfc"), buf.data(), c.count, c.offset);
        ASSERT_EQ(got, c.expected) << "offset " << c.offset << " count " << c.count;
        EXPECT_EQ(0, std::memcmp(buf.data(), content.data() + std::min<std::uint32_t>(c.offset, 5000), got));
        EXPECT_TRUE(std::all_of(buf.begin() + got, buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST(LocalReadAt, FailuresGiveMinusOne) {
    TempDir dir;
    write_file(dir.str("game.sfc"), test_image(10, 1));
    std::uint8_t buf[16];
    EXPECT_EQ(local_read_at(dir.u16("missing.sfc"), buf, sizeof buf, 0), -1);
    EXPECT_EQ(local_read_at(dir.u16(), buf, sizeof buf, 0), -1);  // a folder
    EXPECT_EQ(local_read_at(dir.u16("game.sfc"), nullptr, 4, 0), -1);
}

TEST(LocalSize, SizeOrMinusOne) {
    TempDir dir;
    write_file(dir.str("empty.srm"), {});
    write_file(dir.str("save.srm"), test_image(8192, 1));
    EXPECT_EQ(local_size(dir.u16("empty.srm")), 0);
    EXPECT_EQ(local_size(dir.u16("save.srm")), 8192);
    EXPECT_EQ(local_size(dir.u16("missing.srm")), -1);
    EXPECT_EQ(local_size(dir.u16()), -1) << "a folder is no image file";
}

// Only regular files are image files: a FIFO would hold the open (and the job
// with it) until some writer came, and a device reads as endless or no data.
TEST(LocalInputs, OnlyRegularFilesAreReadAndNoneBlocks) {
    TempDir dir;
    write_file(dir.str("game.sfc"), test_image(64, 1));
    fs::create_symlink(dir.str("game.sfc"), dir.str("link.sfc"));
    ASSERT_TRUE(fifo_test::make_fifo(dir.str("pipe.sfc")));
    fs::create_symlink(dir.str("pipe.sfc"), dir.str("pipe-link.sfc"));
    fs::create_symlink(dir.str("gone"), dir.str("dangling.sfc"));
    struct Case {
        const char* name;
        std::string path;
        bool regular;
    } cases[] = {
        {"regular file", dir.str("game.sfc"), true},
        {"link to a regular file", dir.str("link.sfc"), true},
        {"FIFO", dir.str("pipe.sfc"), false},
        {"link to a FIFO", dir.str("pipe-link.sfc"), false},
        {"folder", dir.str(), false},
        {"character device", "/dev/zero", false},
        {"missing file", dir.str("none.sfc"), false},
        {"dangling link", dir.str("dangling.sfc"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string p = platform::from_utf8(c.path);
        std::vector<std::uint8_t> buf(64, 0xEE);
        int got = 0;
        long long size = 0;
        bool regular = !c.regular;
        EXPECT_TRUE(fifo_test::returns_without_blocking(
            [&] {
                regular = platform::local_is_regular(p);
                got = local_read_at(p, buf.data(), 64, 0);
                size = local_size(p);
            },
            {dir.str("pipe.sfc")}));
        EXPECT_EQ(regular, c.regular);
        EXPECT_EQ(got, c.regular ? 64 : -1);
        EXPECT_EQ(size, c.regular ? 64 : -1);
    }
}

TEST(LocalSize, SizesPast4GiBAreNotCut) {
    TempDir dir;
    { std::ofstream f(dir.str("big.bin"), std::ios::binary); }
    fs::resize_file(dir.str("big.bin"), (5ull << 30) + 3);  // sparse
    EXPECT_EQ(local_size(dir.u16("big.bin")), (5ll << 30) + 3);
}

class LocalReplace : public ::testing::Test {
protected:
    TempDir dir;
    const std::vector<std::uint8_t> old_content = test_image(4096, 1);
};

TEST_F(LocalReplace, CreatesANewFile) {
    const auto data = test_image(3000, 2);
    EXPECT_EQ(local_replace(dir.u16("dump.sfc"), data.data(), 3000), 3000);
    EXPECT_EQ(read_file(dir.str("dump.sfc")), data);
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"dump.sfc"});
}

TEST_F(LocalReplace, ReplacesAnExistingFileKeepingItsPermissions) {
    write_file(dir.str("dump.sfc"), old_content);
    ASSERT_EQ(::chmod(dir.str("dump.sfc").c_str(), 0640), 0);
    const auto data = test_image(100, 3);
    EXPECT_EQ(local_replace(dir.u16("dump.sfc"), data.data(), 100), 100);
    EXPECT_EQ(read_file(dir.str("dump.sfc")), data);
    struct stat st {};
    ASSERT_EQ(::stat(dir.str("dump.sfc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"dump.sfc"});
}

// Writing nothing still empties the file; the result 0 leaves it to the
// caller to call that a failure.
TEST_F(LocalReplace, CountZeroEmptiesTheFileAndReturnsZero) {
    write_file(dir.str("save.srm"), old_content);
    EXPECT_EQ(local_replace(dir.u16("save.srm"), old_content.data(), 0), 0);
    EXPECT_EQ(fs::file_size(dir.str("save.srm")), 0u);
    EXPECT_EQ(local_replace(dir.u16("new.srm"), nullptr, 0), 0);
    EXPECT_TRUE(fs::exists(dir.str("new.srm")));
}

TEST_F(LocalReplace, FolderThatCannotBeWrittenLeavesEverythingAsItWas) {
    write_file(dir.str("file"), old_content);
    const auto data = test_image(64, 4);
    const std::string proc_version = [] {
        auto v = read_file("/proc/version");
        return std::string(v.begin(), v.end());
    }();
    struct Case {
        const char* name;
        std::u16string path;
    } cases[] = {
        {"missing folder", dir.u16("gone/dump.sfc")},
        {"under a regular file", dir.u16("file/dump.sfc")},
        {"read-only filesystem", u"/proc/version"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(local_replace(c.path, data.data(), 64), -1) << c.name;
    }
    EXPECT_EQ(read_file(dir.str("file")), old_content);
    auto v = read_file("/proc/version");
    EXPECT_EQ(std::string(v.begin(), v.end()), proc_version);
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"file"});
}

// The disk fills up half-way: the old file stays whole and no temporary file
// is left beside it.
TEST_F(LocalReplace, ShortWriteLeavesTheOldFileAndNoTemporary) {
    write_file(dir.str("save.srm"), old_content);
    const auto data = test_image(32768, 5);
    int got = 0;
    with_file_size_limit(8192, [&] { got = local_replace(dir.u16("save.srm"), data.data(), 32768); });
    EXPECT_EQ(got, -1);
    EXPECT_EQ(platform::current().last_error().text, platform::from_utf8(std::strerror(EFBIG)));
    EXPECT_EQ(read_file(dir.str("save.srm")), old_content);
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"save.srm"});
}

TEST_F(LocalReplace, TargetThatIsAFolderIsNotReplaced) {
    fs::create_directory(dir.str("dump.sfc"));
    write_file(dir.str("dump.sfc/inside"), old_content);
    const auto data = test_image(64, 6);
    EXPECT_EQ(local_replace(dir.u16("dump.sfc"), data.data(), 64), -1);
    EXPECT_EQ(read_file(dir.str("dump.sfc/inside")), old_content);
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"dump.sfc"});
}

TEST_F(LocalReplace, CountThatDoesNotFitTheResultIsRefused) {
    write_file(dir.str("dump.sfc"), old_content);
    EXPECT_EQ(local_replace(dir.u16("dump.sfc"), old_content.data(), 0x80000000u), -1);
    EXPECT_EQ(read_file(dir.str("dump.sfc")), old_content);
    EXPECT_EQ(local_replace(dir.u16("dump.sfc"), nullptr, 10), -1);
    EXPECT_EQ(read_file(dir.str("dump.sfc")), old_content);
}

// The link stays where it is; the file it leads to gets the new content.
TEST_F(LocalReplace, ThroughASymbolicLinkTheFileItPointsToIsReplaced) {
    fs::create_directory(dir.str("roms"));
    fs::create_directory(dir.str("links"));
    write_file(dir.str("roms/game.sfc"), old_content);
    fs::create_symlink("../roms/game.sfc", dir.str("links/game.sfc"));
    fs::create_symlink(dir.str("links/game.sfc"), dir.str("chain.sfc"));
    const auto data = test_image(200, 7);
    EXPECT_EQ(local_replace(dir.u16("chain.sfc"), data.data(), 200), 200);
    EXPECT_TRUE(fs::is_symlink(dir.str("chain.sfc")));
    EXPECT_TRUE(fs::is_symlink(dir.str("links/game.sfc")));
    EXPECT_EQ(read_file(dir.str("roms/game.sfc")), data);
    EXPECT_EQ(list_folder(dir.path()), (std::vector<std::string>{"chain.sfc", "links", "roms"}));
    EXPECT_EQ(list_folder(dir.str("roms")), std::vector<std::string>{"game.sfc"});
    EXPECT_EQ(list_folder(dir.str("links")), std::vector<std::string>{"game.sfc"});
}

// U+FFFD is what the file dialog hands over for bytes of a name it could not
// decode: writing under it would make a file of another name.
TEST_F(LocalReplace, NameWithTheReplacementCharacterIsRefused) {
    const auto data = test_image(16, 8);
    EXPECT_EQ(local_replace(dir.u16() + u"/bad\ufffdname.sfc", data.data(), 16), -1);
    EXPECT_FALSE(platform::local_can_replace(dir.u16() + u"/bad\ufffdname.sfc"));
    EXPECT_TRUE(list_folder(dir.path()).empty());
}

TEST_F(LocalReplace, TargetThatIsNoRegularFileIsLeftAlone) {
    ASSERT_TRUE(fifo_test::make_fifo(dir.str("pipe.sfc")));
    const auto data = test_image(16, 9);
    EXPECT_EQ(local_replace(dir.u16("pipe.sfc"), data.data(), 16), -1);
    EXPECT_FALSE(platform::local_can_replace(dir.u16("pipe.sfc")));
    EXPECT_TRUE(fs::is_fifo(dir.str("pipe.sfc")));
    EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"pipe.sfc"});
}

// The check before a job: true exactly where the replace would succeed, and
// it leaves no file behind either way.
TEST_F(LocalReplace, CanReplaceAnswersAsTheReplaceWouldWithoutWriting) {
    write_file(dir.str("old.sfc"), old_content);
    fs::create_directory(dir.str("folder.sfc"));
    struct Case {
        const char* name;
        std::u16string path;
        bool can;
    } cases[] = {
        {"existing file", dir.u16("old.sfc"), true},
        {"new file", dir.u16("new.sfc"), true},
        {"missing folder", dir.u16("gone/new.sfc"), false},
        {"under a regular file", dir.u16("old.sfc/new.sfc"), false},
        {"a folder", dir.u16("folder.sfc"), false},
        {"read-only filesystem", u"/proc/version", false},
        // 'é' is two bytes in the system's name: the 259 units allow long names.
        {"name of 248 bytes", dir.u16() + u"/" + std::u16string(124, u'\u00e9'), true},
        {"name of 250 bytes", dir.u16() + u"/" + std::u16string(125, u'\u00e9'), true},
        {"name of 255 bytes", dir.u16() + u"/" + std::u16string(127, u'\u00e9') + u"a", true},
        {"name of 256 bytes, past the system's limit", dir.u16() + u"/" + std::u16string(128, u'\u00e9'), false},
        {"path past 259 units", path_of_length(dir, platform::kMaxPath + 1), false},
    };
    const auto before = list_folder(dir.path());
    for (const auto& c : cases) {
        EXPECT_EQ(platform::local_can_replace(c.path), c.can) << c.name;
    }
    EXPECT_EQ(list_folder(dir.path()), before);
    EXPECT_EQ(read_file(dir.str("old.sfc")), old_content);
}

// A name that leaves no room below the system's limit for a temporary named
// after it saves like any other, as a new file and over an old one.
TEST_F(LocalReplace, NamesUpToTheSystemsLimitAreSaved) {
    const auto data = test_image(5000, 12);
    for (const std::u16string& name : {std::u16string(125, u'\u00e9'), std::u16string(127, u'\u00e9') + u"a"}) {
        const std::string file = dir.str(platform::to_utf8(name));
        SCOPED_TRACE(std::to_string(platform::to_utf8(name).size()) + " bytes");
        EXPECT_EQ(local_replace(platform::from_utf8(file), old_content.data(), 4096), 4096);
        EXPECT_EQ(local_replace(platform::from_utf8(file), data.data(), 5000), 5000);
        EXPECT_EQ(read_file(file), data);
        EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{platform::to_utf8(name)});
        fs::remove(file);
    }
}

// Sets or clears the append-only flag of a folder or file (chattr +a, -a).
// false, with errno, where the file system or the process may not.
bool set_append_only(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return done;
}

// Entries may be added to an append-only folder but never removed or
// renamed, and nothing may rename over an append-only file, though its owner
// may write it: a replace would fail at the rename, after the device was
// read, and in such a folder keep its temporary. The check refuses both
// before a job, and neither leaves anything.
TEST_F(LocalReplace, AppendOnlyFoldersAndFilesAreRefusedAndNothingIsLeft) {
    struct Case {
        const char* folder;
        bool mark_folder;  // else the old file
        std::vector<const char*> names;
    } cases[] = {
        {"kept", true, {"save.srm", "new.srm"}},
        {"plain", false, {"save.srm"}},
    };
    const auto data = test_image(2048, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = dir.str(c.folder);
        fs::create_directory(folder);
        write_file(folder + "/save.srm", old_content);
        const std::string marked = c.mark_folder ? folder : folder + "/save.srm";
        if (!set_append_only(marked, true)) {
            GTEST_SKIP() << "chattr +a is refused here: " << std::strerror(errno);
        }
        struct Unflag {
            std::string path;
            ~Unflag() { set_append_only(path, false); }
        } unflag{marked};
        for (const char* name : c.names) {
            SCOPED_TRACE(name);
            const std::u16string p = platform::from_utf8(folder + "/" + name);
            EXPECT_FALSE(platform::local_can_replace(p));
            EXPECT_EQ(platform::current().last_error().text, platform::from_utf8(std::strerror(EPERM)));
            EXPECT_EQ(local_replace(p, data.data(), 2048), -1);
            EXPECT_EQ(platform::current().last_error().text, platform::from_utf8(std::strerror(EPERM)));
        }
        EXPECT_EQ(read_file(folder + "/save.srm"), old_content);
        EXPECT_EQ(list_folder(folder), std::vector<std::string>{"save.srm"});
    }
}

// As the unprivileged user nobody: root may write anything, so only there do
// permissions count.
template <typename F>
std::string as_nobody(F check) {
    return in_child(
        [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                return std::string("cannot become nobody");
            }
            return std::string();
        },
        check);
}

// A file the user may not write is refused, not replaced by the rename that
// the folder would allow; so is any file in a folder the user may not write,
// and, in a sticky folder, a file of another user that the folder's owner did
// not give the user: the rename over it would be refused.
TEST(LocalReplacePermissions, FilesTheUserMayNotWriteAreRefusedAndKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making files of other users needs root";
    }
    TempDir dir;
    const uid_t nobody = 65534;
    const uid_t other = 65533;
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    const std::string own = dir.str("own");
    const std::string locked = dir.str("locked");
    const std::string sticky = dir.str("sticky");
    const std::string own_sticky = dir.str("own-sticky");
    fs::create_directory(own);
    fs::create_directory(locked);
    fs::create_directory(sticky);
    fs::create_directory(own_sticky);
    const auto old_content = test_image(512, 10);
    auto make = [&](const std::string& path, uid_t owner, mode_t mode) {
        write_file(path, old_content);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    make(own + "/read-only.sfc", nobody, 0444);
    make(own + "/roots.sfc", 0, 0644);
    make(own + "/mine.sfc", nobody, 0644);
    make(locked + "/mine.sfc", nobody, 0644);
    make(sticky + "/others.sfc", other, 0666);
    make(sticky + "/mine.sfc", nobody, 0644);
    make(own_sticky + "/others.sfc", other, 0666);
    fs::create_symlink("../sticky/others.sfc", own + "/to-sticky.sfc");
    fs::create_symlink("read-only.sfc", own + "/link.sfc");
    // Links in the sticky folder to files of the user: another user's, the
    // user's own and the folder owner's.
    auto link = [&](const std::string& file, const std::string& name, uid_t owner) {
        make(file, nobody, 0644);
        fs::create_symlink(file, sticky + "/" + name);
        ASSERT_EQ(::lchown((sticky + "/" + name).c_str(), owner, owner), 0);
    };
    link(own + "/planted.sfc", "planted.sfc", other);
    link(own + "/linked.sfc", "own-link.sfc", nobody);
    link(own + "/given.sfc", "given.sfc", 0);
    ASSERT_EQ(::chown(own.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(locked.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::chown(own_sticky.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(own_sticky.c_str(), 01777), 0);

    struct Case {
        const char* name;
        std::string path;
        bool allowed;
        // The file a link leads to, which the checks read directly: where
        // fs.protected_symlinks is on, root may not follow another user's link.
        std::string file = "";
        const std::string& replaced() const { return file.empty() ? path : file; }
    };
    const std::vector<Case> cases = {
        {"own file, mode 0444", own + "/read-only.sfc", false},
        {"link to the 0444 file", own + "/link.sfc", false},
        {"another user's file in the user's folder", own + "/roots.sfc", false},
        {"own file in a folder of mode 0555", locked + "/mine.sfc", false},
        {"new file in a folder of mode 0555", locked + "/new.sfc", false},
        {"another user's file of mode 0666 in a sticky folder", sticky + "/others.sfc", false},
        {"link to that file", own + "/to-sticky.sfc", false},
        {"own file", own + "/mine.sfc", true},
        {"own file in a sticky folder", sticky + "/mine.sfc", true},
        {"new file in a sticky folder", sticky + "/new.sfc", true},
        {"another user's file of mode 0666 in the user's sticky folder", own_sticky + "/others.sfc", true},
        // As the kernel's fs.protected_symlinks has it, whatever it is set to.
        {"another user's link in a sticky folder to the user's own file", sticky + "/planted.sfc", false,
         own + "/planted.sfc"},
        {"the user's own link in a sticky folder", sticky + "/own-link.sfc", true, own + "/linked.sfc"},
        {"the folder owner's link in a sticky folder", sticky + "/given.sfc", true, own + "/given.sfc"},
    };
    const auto data = test_image(64, 11);
    std::string failed = as_nobody([&] {
        std::string wrong;
        for (const Case& c : cases) {
            const std::u16string p = platform::from_utf8(c.path);
            if (platform::local_can_replace(p) != c.allowed) {
                wrong += std::string(" [check: ") + c.name + "]";
            }
            if ((local_replace(p, data.data(), 64) == 64) != c.allowed) {
                wrong += std::string(" [replace: ") + c.name + "]";
            }
        }
        return wrong;
    });
    EXPECT_EQ(failed, "");
    for (const Case& c : cases) {
        if (!c.allowed && fs::exists(c.replaced())) {
            EXPECT_EQ(read_file(c.replaced()), old_content) << c.name;
        }
    }
    for (const Case& c : cases) {
        if (c.allowed) {
            EXPECT_EQ(read_file(c.replaced()), data) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(locked + "/new.sfc"));
    EXPECT_TRUE(fs::is_symlink(own + "/link.sfc"));
    EXPECT_TRUE(fs::is_symlink(own + "/to-sticky.sfc"));
    EXPECT_EQ(list_folder(own),
              (std::vector<std::string>{"given.sfc", "link.sfc", "linked.sfc", "mine.sfc", "planted.sfc",
                                        "read-only.sfc", "roots.sfc", "to-sticky.sfc"}));
    EXPECT_EQ(list_folder(sticky), (std::vector<std::string>{"given.sfc", "mine.sfc", "new.sfc", "others.sfc",
                                                             "own-link.sfc", "planted.sfc"}));
    for (const char* name : {"given.sfc", "own-link.sfc", "planted.sfc"}) {
        EXPECT_TRUE(fs::is_symlink(sticky + "/" + name)) << name;
    }
}

// Run by root (before the udev rule is in place, say), the replace keeps the
// old file's owner, group and mode, so that a user's save stays the user's to
// write; a new file comes out as any newly made file does, 0666 less the
// umask. In a child, whose umask may change.
TEST(LocalReplaceOwner, AsRootTheOldFilesOwnerGroupAndModeAreKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    TempDir dir;
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"a user's save", 65534, 65534, 0664},
        {"a user's save in another group, hidden from others", 65534, 100, 0640},
        {"root's file in a user's group", 0, 65534, 0604},
        {"with the set-group-ID bit", 65534, 65534, 02664},
    };
    const auto old = test_image(2048, 30);
    const auto data = test_image(8192, 31);
    const std::string failed = in_child(
        [] {
            ::umask(027);
            return std::string();
        },
        [&] {
            std::string wrong;
            for (const Case& c : cases) {
                const std::string file = dir.str(std::string(c.name) + ".srm");
                {
                    std::ofstream out(file, std::ios::binary);
                    out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
                }
                if (::chown(file.c_str(), c.uid, c.gid) != 0 || ::chmod(file.c_str(), c.mode) != 0) {
                    wrong += std::string(" [cannot prepare ") + c.name + "]";
                    continue;
                }
                if (local_replace(platform::from_utf8(file), data.data(), 8192) != 8192 || read_file(file) != data) {
                    wrong += std::string(" [not replaced: ") + c.name + "]";
                }
                struct stat st {};
                ::stat(file.c_str(), &st);
                if (st.st_uid != c.uid || st.st_gid != c.gid || (st.st_mode & 07777) != c.mode) {
                    char got[64];
                    std::snprintf(got, sizeof got, "%u:%u %04o", static_cast<unsigned>(st.st_uid),
                                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
                    wrong += std::string(" [") + c.name + " came out " + got + "]";
                }
            }
            const std::string fresh = dir.str("new.srm");
            struct stat st {};
            if (local_replace(platform::from_utf8(fresh), data.data(), 8192) != 8192 ||
                ::stat(fresh.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640 || st.st_uid != 0) {
                wrong += " [the new file is not root's with mode 0640]";
            }
            return wrong;
        });
    EXPECT_EQ(failed, "");
    EXPECT_EQ(list_folder(dir.path()).size(), cases.size() + 1) << "a temporary was left";
}

// The replacement has the old file's access ACL and user attributes, and no
// ACL the old file lacked: a named user keeps what the ACL gave, and the
// owning group gains nothing from a mask wider than its own entry (st_mode
// shows the mask as the group's bits). An old file whose attribute space is
// full keeps every attribute, though its folder got a default ACL since.
TEST(LocalReplaceAttributes, TheOldFilesAclAndUserAttributesAreKept) {
    const std::string named_user = named_user_acl();
    // What new files in a folder get: user::rwx user:nobody:rwx group::r-x mask::rwx other::---
    const std::string folder_default = acl_of({{ACL_USER_OBJ, 7, kNoId},
                                               {ACL_USER, 7, 65534},
                                               {ACL_GROUP_OBJ, 5, kNoId},
                                               {ACL_MASK, 7, kNoId},
                                               {ACL_OTHER, 0, kNoId}});
    struct Case {
        const char* name;
        std::string acl;             // the old file's, "none" for none
        std::string folder_default;  // empty for none
        mode_t mode;                 // the old file's, as st_mode shows it
        bool full = false;           // user attributes until the file has room for no more
    } cases[] = {
        {"a named user and a mask wider than the group's entry", named_user, "", 0660},
        {"no ACL, in a folder whose default ACL names a user", "none", folder_default, 0640},
        {"an ACL of its own in such a folder", named_user, folder_default, 0660},
        {"no ACL, its attribute space full, in such a folder", "none", folder_default, 0640, true},
    };
    const auto old = test_image(3000, 40);
    const auto data = test_image(5000, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.str("save.srm");
        write_file(file, old);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        if ((c.acl != "none" &&
             ::setxattr(file.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0) ||
            ::setxattr(file.c_str(), "user.origin", "cart 1", 6, 0) != 0) {
            GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
        }
        // Values of 100 bytes, then ever smaller ones, until not one byte more
        // fits: less room is left than an ACL takes.
        std::vector<std::pair<std::string, std::string>> filled;
        for (std::size_t size = 100; c.full && size > 0; size /= 10) {
            for (;;) {
                const std::string name = "user.filler" + std::to_string(filled.size());
                const std::string value(size, 'f');
                if (::setxattr(file.c_str(), name.c_str(), value.data(), size, 0) != 0) {
                    ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
                    break;
                }
                filled.emplace_back(name, value);
                if (filled.size() == 1000) {
                    GTEST_SKIP() << "the attribute space of a file here holds more than 100 KB";
                }
            }
        }
        if (!c.folder_default.empty()) {
            ASSERT_EQ(::setxattr(dir.str().c_str(), "system.posix_acl_default", c.folder_default.data(),
                                 c.folder_default.size(), 0),
                      0)
                << std::strerror(errno);
        }
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(local_replace(platform::from_utf8(file), data.data(), 5000), 5000);
        EXPECT_EQ(read_file(file), data);
        EXPECT_EQ(attribute_of(file, "system.posix_acl_access"), c.acl);
        EXPECT_EQ(attribute_of(file, "user.origin"), "cart 1");
        for (const auto& [name, value] : filled) {
            EXPECT_EQ(attribute_of(file, name.c_str()), value) << name;
        }
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(list_folder(dir.path()), std::vector<std::string>{"save.srm"});
    }
}

// Plain calls for the child processes, where a failed gtest assertion would
// go unseen: each gives what went wrong, or nothing.
std::string put_file(const std::string& path, const std::vector<std::uint8_t>& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return " [cannot create " + path + "]";
    }
    ssize_t n = ::write(fd, data.data(), data.size());
    ::close(fd);
    return n == static_cast<ssize_t>(data.size()) ? "" : " [cannot write " + path + "]";
}

// The replace fails with error as its reason, keeping the old file byte for
// byte, and leaves no temporary beside it.
std::string expect_replace_fails_keeping(const std::string& folder, const std::vector<std::uint8_t>& old,
                                         const std::vector<std::uint8_t>& data, const std::vector<std::string>& names,
                                         int error) {
    const std::string file = folder + "/old.srm";
    std::string wrong;
    const int got = local_replace(platform::from_utf8(file), data.data(), static_cast<std::uint32_t>(data.size()));
    if (got != -1) {
        wrong += " [replace gave " + std::to_string(got) + "]";
    }
    const std::u16string reason = platform::current().last_error().text;
    if (reason != platform::from_utf8(std::strerror(error))) {
        wrong += " [the reason given was \"" + platform::to_utf8(reason) + "\"]";
    }
    if (read_file(file) != old) {
        wrong += " [old file now " + std::to_string(read_file(file).size()) + " bytes]";
    }
    if (list_folder(folder) != names) {
        wrong += " [a temporary was left]";
    }
    return wrong;
}

// A disk that fills up while the file is written, as a per-file size limit
// shows it: whatever the size, and however little room there is, the write
// fails with the system's reason and the old file stays byte for byte. Writes under 16 KiB fit in the
// file's write buffer, so theirs fail only when that buffer reaches the file.
TEST(LocalReplaceFullDisk, TheOldFileStaysByteForByte) {
    const auto old = test_image(3000, 20);
    struct Case {
        const char* name;
        rlim_t room;
        std::uint32_t size;
    } cases[] = {
        {"no room at all", 0, 8192},
        {"room for part of the file", 4096, 8192},
        {"a file under 16 KiB", 12288, 16000},
        {"a file over 16 KiB", 20000, 65536},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.str("old.srm"), old);
        const auto data = test_image(c.size, 21);
        std::string failed = in_child(
            [&] {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = c.room;
                platform::set_up_process();  // as the program starts
                return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("no limit");
            },
            [&] { return expect_replace_fails_keeping(dir.str(), old, data, {"old.srm"}, EFBIG); });
        EXPECT_EQ(failed, "") << c.name;
        EXPECT_EQ(read_file(dir.str("old.srm")), old) << c.name;
    }
}

// The same on a small tmpfs filled to its last byte, where the test may
// mount one: as root, in a mount namespace of the child's own, so that
// nothing stays mounted whatever happens.
TEST(LocalReplaceFullDisk, OnAFilledFileSystemTheOldFileStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    TempDir dir;
    const std::string mount_point = dir.str();
    const auto old = test_image(3000, 22);
    const std::string skip = "cannot mount: ";
    std::string failed = in_child(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
                return skip + std::strerror(errno);
            }
            return std::string();
        },
        [&] {
            struct Case {
                const char* name;
                off_t left;
                std::uint32_t size;
            } cases[] = {
                {"filled to its last byte", 0, 8192},
                {"4 KiB left", 4096, 8192},
                {"16 KiB left for a 64 KiB file", 16384, 65536},
            };
            std::string wrong;
            for (const Case& c : cases) {
                const std::string filler = mount_point + "/filler";
                std::string step = put_file(mount_point + "/old.srm", old);
                // Whole pages until the file system refuses one more byte.
                int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                const std::vector<std::uint8_t> page(4096, 0x5A);
                off_t filled = 0;
                for (ssize_t n; (n = ::write(fd, page.data(), page.size())) > 0;) {
                    filled += n;
                }
                const bool full = errno == ENOSPC && ::write(fd, page.data(), 1) < 0 && errno == ENOSPC;
                if (fd < 0 || !full || ::ftruncate(fd, filled - c.left) != 0) {
                    step += " [cannot fill the file system]";
                }
                ::close(fd);
                if (step.empty()) {
                    step = expect_replace_fails_keeping(mount_point, old, test_image(c.size, 23), {"filler", "old.srm"},
                                                        ENOSPC);
                }
                if (!step.empty()) {
                    wrong += std::string(" {") + c.name + ":" + step + "}";
                }
                ::unlink(filler.c_str());
                ::unlink((mount_point + "/old.srm").c_str());
            }
            return wrong;
        });
    if (failed.rfind(skip, 0) == 0) {
        GTEST_SKIP() << failed;
    }
    EXPECT_EQ(failed, "");
}

TEST(LocalPathLimit, LongerThan259UnitsIsRefusedByEveryCall) {
    TempDir dir;
    const auto data = test_image(16, 1);
    std::uint8_t buf[16];
    const std::u16string at_limit = path_of_length(dir, platform::kMaxPath, u'\u00e9');
    ASSERT_EQ(at_limit.size(), 259u);
    EXPECT_EQ(local_replace(at_limit, data.data(), 16), 16);
    EXPECT_EQ(local_size(at_limit), 16);
    EXPECT_EQ(local_read_at(at_limit, buf, 16, 0), 16);

    // One unit more is refused, even though that file exists.
    const std::u16string over = at_limit + u'x';
    write_file(platform::to_utf8(over), data);
    EXPECT_EQ(local_replace(over, data.data(), 16), -1);
    EXPECT_EQ(local_size(over), -1);
    EXPECT_EQ(local_read_at(over, buf, 16, 0), -1);
    EXPECT_EQ(read_file(platform::to_utf8(over)), data);
}

}  // namespace
