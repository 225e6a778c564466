// Save read and save write through the Read and Write buttons, against the
// save RAM of the emulated cartridge.
#include "tests/jobs/job_fixture.h"
#include "tests/platform/test_util.h"

#include <QDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/process.h"

namespace {

using emu::Bytes;
using emu::SfcMapping;

// Fixture for save jobs; its helper drives the save thread directly instead of through the panel,
// so a test can hand it entries the panel never would, such as a null entry or one that fails at a
// chosen offset.
class Save : public JobTest {
protected:
    // Copies each argument straight into the save thread's fields, disables the buttons, starts
    // the thread and returns only after finish() has been called on it, so signals_, the console
    // and the cartridge can be checked right away.
    void start_sram(const QString& file, int size, int verify, InitEntry init, TransferEntry read,
                    TransferEntry write) {
        w->sram_thread->file_name = file;
        w->sram_thread->size = size;
        w->sram_thread->verify = verify;
        w->sram_thread->init = init;
        w->sram_thread->read = read;
        w->sram_thread->write = write;
        w->setEnabledButtons(false);
        w->sram_thread->start();
        finish(w->sram_thread);
    }
};

TEST_F(Save, WriteWithCheckThenReadRoundTripsOnLoRomAndHiRomBoards) {
    struct Case {
        const char* name;
        MmcType type;
        SfcMapping board;
        int size;
    } cases[] = {
        {"LoROM 64 Kbit", LOROM, SfcMapping::LoRom, 8192},
        {"LoROM 1 Mbit", LOROM, SfcMapping::LoRom, 131072},
        {"HiROM 64 Kbit", HIROM, SfcMapping::HiRom, 8192},
        {"HiROM 256 Kbit", HIROM, SfcMapping::HiRom, 32768},
    };
    // Gives each case its own image seed and its own in/out file names; n is bumped only after
    // both names are made, so case 0 uses in0.srm and out0.srm.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case swaps in a fresh cartridge of its board and save size, with a 512 KiB ROM
        // image, so no save RAM is left over from the case before.
        slot_->insert(std::make_unique<emu::SfcCart>(c.board, test_image(0x80000, 1), c.size));
        choose_mmc(c.type);
        choose_ram_size(c.size);
        tick_verify(true);
        const Bytes save = test_image(static_cast<std::size_t>(c.size), 20 + n);
        const QString in = path(QStringLiteral("in%1.srm").arg(n));
        const QString out = path(QStringLiteral("out%1.srm").arg(n++));
        ASSERT_TRUE(write_file(in, save));

        // Clears the console and leaves a marker line before each job, so the write's lines and,
        // later, the read's lines are compared apart.
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        write_save(in);
        EXPECT_TRUE(slot_->cart()->sram() == save) << "the save RAM does not hold the file";
        EXPECT_EQ(w->sram_thread->verify, 1);
        const std::vector<LogLine> written = {
            {"Start write save to cartridge from file:" + in, kGreen},
            {"Read save file...", kWhite},
            {"Read save success...", kWhite},
            {"Write save data to cartridge...", kWhite},
            {"Write finished.", kWhite},
            {"Check writen....", kGreen},
            {"Check success.", kWhite},
            {">Success!", kGreen},
        };
        EXPECT_EQ(job_lines(), written);

        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        read_save(out);
        EXPECT_TRUE(file_bytes(out) == save) << "the read save differs from the one written";
        // The size line carries the case's byte count and the CRC32 of the save; for the first
        // case it reads "Save file 8192 Bytes(CRC32:0x…)".
        const std::vector<LogLine> read = {
            {"Start read save to file:" + out, kGreen},
            {"Read finished.", kWhite},
            {QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(c.size).arg(crc_text(save)), kWhite},
            {out, kWhite},
            {">Success!", kGreen},
        };
        EXPECT_EQ(job_lines(), read);
    }
}

// A disk with room for only part of the save, as a file size limit on the
// process shows it: the read fails as a failed write does and the save the
// user had stays byte for byte. An 8 KiB file fits in the file's write
// buffer, which is where the failure used to be lost.
TEST_F(Save, ReadOntoADiskWithoutRoomKeepsTheOldFile) {
    insert(SfcMapping::LoRom, 0x8000, 8192);
    choose_ram_size(8192);
    const QString out = path("old.srm");
    const Bytes old = test_image(3000, 4);
    ASSERT_TRUE(write_file(out, old));
    // A 4096-byte limit is below the 8192-byte save, so storing the read must fail part way
    // through.
    platform_test::with_file_size_limit(4096, [&] { read_save(out); });
    expect_read_could_not_store(out);
    EXPECT_EQ(file_bytes(out), old);
    // Hidden files are listed too, so a dot-named temporary file left beside old.srm would fail
    // this check.
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.srm"});
}

// The drive runs out of room part way through every command file once the
// job has started (a cut label query fails the start itself): the device
// drops each cut sector, so nothing of the save reaches the save RAM. A write
// without the check (the panel's default) must fail, not end ">Success!"
// over a save RAM that never changed.
TEST_F(Save, WriteOntoADriveThatCutsItsCommandFilesFails) {
    const Bytes save = test_image(2048, 12);
    ASSERT_TRUE(write_file(path("cut.srm"), save));
    // Each room value cuts the command file at a different point; every cut lands inside the first
    // 512 bytes.
    for (int room : {1, 256, 511}) {
        SCOPED_TRACE(room);
        slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 2048));
        choose_ram_size(2048);
        // The panel's default leaves the check off, which is the case this test is about: with no
        // read-back, only the write's own result can fail the job.
        ASSERT_EQ(sfc_get_verify(), 0);
        signals_.clear();
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        // The handler runs in the worker thread the moment the job emits its start line, so the
        // start's own commands go through uncut and only the commands after it are cut.
        auto cut = QObject::connect(
            w->sram_thread, &SRAMThread::ok, w->sram_thread, [&, room] { emu_.device().drive_room = room; },
            Qt::DirectConnection);
        write_save(path("cut.srm"));
        QObject::disconnect(cut);
        // Disconnecting first means no later ok signal can set a room again; drive_room is then
        // put back to -1 for the next case and test.
        emu_.device().drive_room = -1;
        const std::vector<LogLine> lines = {
            {"Start write save to cartridge from file:" + path("cut.srm"), kGreen},
            {"Read save file...", kWhite},
            {"Read save success...", kWhite},
            {"Write save data to cartridge...", kWhite},
            {"Write error : 0", kRed},
            {">Operation failure.", kRed},
        };
        EXPECT_EQ(job_lines(), lines);
        // The whole 2048-byte save RAM still reads as zero, so no cut sector reached it.
        EXPECT_TRUE(zero_between(slot_->cart()->sram(), 0, 2048));
    }
}

// The same drive under a save read: every reply the link reads is one left
// from before, which must not go over the user's file.
TEST_F(Save, ReadFromADriveThatCutsItsCommandFilesKeepsTheOldFile) {
    const QString out = path("old.srm");
    const Bytes old = test_image(3000, 13);
    for (int room : {1, 256, 511}) {
        SCOPED_TRACE(room);
        slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 8192));
        slot_->cart()->sram() = test_image(8192, 14);
        choose_ram_size(8192);
        ASSERT_TRUE(write_file(out, old));
        signals_.clear();
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        auto cut = QObject::connect(
            w->read_thread, &ReadThread::ok, w->read_thread, [&, room] { emu_.device().drive_room = room; },
            Qt::DirectConnection);
        read_save(out);
        QObject::disconnect(cut);
        emu_.device().drive_room = -1;
        const std::vector<LogLine> lines = {
            {"Start read save to file:" + out, kGreen},
            {"Read error : 0", kRed},
            {">Operation failure.", kRed},
        };
        EXPECT_EQ(job_lines(), lines);
        EXPECT_EQ(file_bytes(out), old);
        EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.srm"});
    }
}

// The same as the program meets it: a process whose file-size limit is below
// the save, SIGXFSZ at its default, set up only as main sets it up. The job
// runs in a child, which must live to tell its lines, so that a death takes
// only the child; no job runs when it is made, so the window and the emulator
// it copies are whole. The old save stays and no temporary file is left.
TEST_F(Save, ReadPastTheFileSizeLimitFailsAndTheProgramLives) {
    insert(SfcMapping::LoRom, 0x8000, 8192);
    choose_ram_size(8192);
    const QString out = path("old.srm");
    const Bytes old = test_image(3000, 15);
    // A soft limit of 0 allows no byte at all, while 4096 lets half of the 8192-byte save through
    // before the write fails.
    for (rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(write_file(out, old));
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Child process: it builds its report and leaves with _exit, so no destructors or test
        // teardown run twice.
        if (pid == 0) {
            ::close(pipe_ends[0]);
            ::alarm(60);  // a stuck child ends itself
            ::signal(SIGXFSZ, SIG_DFL);
            platform::set_up_process();
            struct rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = room;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
            w->console->clear();
            w->console->append_ok(QStringLiteral("mark"));
            read_save(out);
            std::string told;
            for (const LogLine& line : job_lines())
                told += (line.colour == kRed     ? "red "
                         : line.colour == kGreen ? "green "
                                                 : "white ") +
                        line.text.toStdString() + "\n";
            // The exit status is 0 only if the whole report went into the pipe in one write.
            const ssize_t n = ::write(pipe_ends[1], told.data(), told.size());
            ::_exit(n == static_cast<ssize_t>(told.size()) ? 0 : 1);
        }
        ::close(pipe_ends[1]);
        std::string told;
        char buf[512];
        // Reads until end of file, which comes only once the child's write end is closed by its
        // exit, since the parent closed its own copy just before.
        for (ssize_t n; (n = ::read(pipe_ends[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
        int status = 0;
        // Reaps the child, so its status can tell a death by signal from a normal exit.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "the job's process died of " << ::strsignal(WTERMSIG(status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string file = out.toStdString();
        EXPECT_EQ(told, "green Start read save to file:" + file +
                            "\nwhite Read finished.\nred Can not write file :" + file + "\nred >Operation failure.\n");
        EXPECT_EQ(file_bytes(out), old);
        EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.srm"});
    }
}

// With the check off, the job ends right after "Write finished.": after the start progress(0, 1)
// there is one chunk progress for the single 2048-byte chunk, then progress(1, 1) and ended(1).
TEST_F(Save, WriteWithoutCheckEndsAfterTheWrite) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 2048));
    choose_ram_size(2048);
    tick_verify(false);
    const Bytes save = test_image(2048, 3);
    ASSERT_TRUE(write_file(path("a.srm"), save));
    write_save(path("a.srm"));
    expect_signals({ok("Start write save to cartridge from file:" + path("a.srm")), msg("Read save file..."),
                    msg("Read save success..."), msg("Write save data to cartridge..."), progress(0, 1),
                    progress(2048, 2048), msg("Write finished."), progress(1, 1), ended(1)});
    EXPECT_TRUE(slot_->cart()->sram() == save);
    EXPECT_EQ(w->sram_thread->verify, 0);
}

TEST_F(Save, WriteAndItsCheckReportEveryStepInOrder) {
    // The 4096-byte save makes two 2048-byte chunks; each chunk adds one progress signal, both in
    // the write and in the check.
    const Bytes save = test_image(4096, 11);
    ASSERT_TRUE(write_file(path("two.srm"), save));
    const std::vector<Signal> written = {ok("Start write save to cartridge from file:" + path("two.srm")),
                                         msg("Read save file..."),
                                         msg("Read save success..."),
                                         msg("Write save data to cartridge..."),
                                         progress(0, 1),
                                         progress(2048, 4096),
                                         progress(4096, 4096),
                                         msg("Write finished.")};
    const std::vector<Signal> checked = {ok("Check writen...."), progress(0, 1), progress(2048, 4096),
                                         progress(4096, 4096), msg("Check success.")};
    // On a 16 Kbit save RAM the second chunk lands on the first.
    const std::vector<Signal> mirrored = {ok("Check writen...."), progress(0, 1),       progress(2048, 4096),
                                          err("Check error : 0"), progress(4096, 4096), err("Check failure.")};
    // A verify of -1 still runs the check, as does 1; only 0 leaves it out, as the cases below
    // show.
    struct Case {
        const char* name;
        int ram;
        int verify;
        std::vector<Signal> check;
        int result;
    } cases[] = {{"checked", 4096, 1, checked, 1},
                 {"checked without the panel's box", 4096, -1, checked, 1},
                 {"not checked", 4096, 0, {}, 1},
                 {"checked, a chunk differs", 2048, 1, mirrored, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), c.ram));
        signals_.clear();
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        // The save size passed is 4096 even where the cartridge has only 2048 bytes, so the
        // mirrored case writes twice over the same 2 KB.
        start_sram(path("two.srm"), 4096, c.verify, sfc_save_init, sfc_save_read, sfc_save_write);
        // The expected run is the write part, then the case's check part (empty when not checked),
        // then progress(1, 1) and the result.
        std::vector<Signal> want = written;
        want.insert(want.end(), c.check.begin(), c.check.end());
        want.push_back(progress(1, 1));
        want.push_back(ended(c.result));
        expect_signals(want);
        // The console must show exactly the lines that the signals carry, in the same order.
        EXPECT_EQ(job_lines(), lines_of(want));
    }
}

TEST_F(Save, ReadBackDifferencesAreListedPerChunk) {
    // A 16 Kbit save RAM written as 64 Kbit: the four chunks land on the same
    // mirrored 2 KB, so only the last reads back as written.
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 2048));
    // The panel size is 8192 while the cartridge holds 2048, so chunks at offsets 0, 2048, 4096
    // and 6144 all land on the same bytes.
    choose_ram_size(8192);
    tick_verify(true);
    ASSERT_TRUE(write_file(path("big.srm"), test_image(8192, 4)));
    w->console->clear();
    w->console->append_ok(QStringLiteral("mark"));
    write_save(path("big.srm"));
    std::vector<LogLine> lines = job_lines();
    const std::vector<LogLine> tail = {
        {"Check writen....", kGreen}, {"Check error : 0", kRed}, {"Check error : 2048", kRed},
        {"Check error : 4096", kRed}, {"Check failure.", kRed},  {">Operation failure.", kRed},
    };
    ASSERT_GE(lines.size(), tail.size());
    // Only the tail is compared: the check goes on past each mismatch, naming offsets 0, 2048 and
    // 4096, and ends with "Check failure.".
    EXPECT_EQ(std::vector<LogLine>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
}

TEST_F(Save, AReadBackThatDeliversNothingFailsTheCheckAtItsOffset) {
    // The write reaches the cartridge, then the device's reads deliver
    // nothing: a silent reply file (with or without the rest of the buffer
    // filled as a platform may leave it), or the drive gone. Saves whose
    // chunks repeat would match whatever the buffer last held.
    const Bytes saves[] = {Bytes(8192, 0x00), Bytes(8192, 0xFF), test_image(8192, 9)};
    // Silent and SilentFilled make the device's replies carry nothing; DriveGone removes the drive
    // that the device sits on.
    enum Fault { Silent, SilentFilled, DriveGone };
    for (Fault fault : {Silent, SilentFilled, DriveGone}) {
        for (const Bytes& save : saves) {
            SCOPED_TRACE(testing::Message() << "fault " << fault << ", first byte " << int(save[0]));
            slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 8192));
            bool device_drive = false;
            // A DriveGone case takes the device's drive away, so it is added back before any case
            // that follows.
            for (const emu::Drive& d : emu_.drives()) device_drive |= d.device != nullptr;
            if (!device_drive) emu_.add_device_drive();
            // Both fault settings are reset on every pass, since the handler below changes them
            // during the run.
            emu_.device().reply_limit = -1;
            emu_.device().short_read_fill = -1;
            choose_ram_size(8192);
            tick_verify(true);
            ASSERT_TRUE(write_file(path("s.srm"), save));
            // Runs in the worker thread between the write and the check.
            auto fail_reads = QObject::connect(
                w->sram_thread, &SRAMThread::msg, w->sram_thread,
                [&, fault](const QString& text) {
                    // Only "Write finished." triggers the fault, which falls between the last
                    // write chunk and the first check read.
                    if (text != "Write finished.") return;
                    if (fault == DriveGone) {
                        emu_.remove_drive(u"/media/user/RURIVA/");
                        return;
                    }
                    emu_.device().reply_limit = 0;
                    // Filling the short reply with the save's first byte makes the buffer look
                    // like an all-0x00 or all-0xFF save, the saves a stale or filled buffer would
                    // match.
                    if (fault == SilentFilled) emu_.device().short_read_fill = save[0];
                },
                Qt::DirectConnection);
            signals_.clear();
            w->console->clear();
            w->console->append_ok(QStringLiteral("mark"));
            write_save(path("s.srm"));
            QObject::disconnect(fail_reads);
            // The fault struck only after the write, so the save RAM must hold the whole save.
            EXPECT_TRUE(slot_->cart()->sram() == save) << "the write itself went through";
            const std::size_t n = signals_.size();
            ASSERT_GE(n, 6u);
            // The last six signals: the check start, its first chunk progress, then a read error
            // at offset 0 with no "Check failure." line, because a failed read ends the check at
            // once.
            const std::vector<Signal> tail(signals_.end() - 6, signals_.end());
            const std::vector<Signal> want = {ok("Check writen...."), progress(0, 1), progress(2048, 8192),
                                              err("Read error : 0"),  progress(1, 1), ended(0)};
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(tail[i].same(want[i])) << tail[i] << " expected " << want[i] << dump_signals();
            const std::vector<LogLine> lines = job_lines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], (LogLine{"Read error : 0", kRed}));
            EXPECT_EQ(lines.back(), (LogLine{">Operation failure.", kRed}));
        }
    }
}

// Chunk 1 reads back as the device delivers it; for chunk 2 the entry says
// it read but stores nothing.
int save_read_storing_nothing_at_2048(int offset, std::uint8_t* buffer, int length) {
    // Claims success for the chunk at 2048 but leaves the buffer as it was; every other offset
    // passes through to the real entry.
    if (offset == 2048) return 1;
    return sfc_save_read(offset, buffer, length);
}

TEST_F(Save, TheCheckComparesNothingLeftFromAnEarlierChunk) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 4096));
    Bytes save = test_image(2048, 10);
    // Both halves are equal, so a buffer still holding chunk 1 would match chunk 2 and hide the
    // missing read.
    save.insert(save.end(), save.begin(), save.end());  // both chunks the same
    ASSERT_TRUE(write_file(path("twice.srm"), save));
    start_sram(path("twice.srm"), 4096, 1, sfc_save_init, save_read_storing_nothing_at_2048, sfc_save_write);
    EXPECT_TRUE(slot_->cart()->sram() == save);
    const std::size_t n = signals_.size();
    ASSERT_GE(n, 5u);
    // After the last chunk progress, the check reports chunk 2048 as differing and fails;
    // signals_[n - 2] is left unchecked.
    EXPECT_TRUE(signals_[n - 5].same(progress(4096, 4096))) << dump_signals();
    EXPECT_TRUE(signals_[n - 4].same(err("Check error : 2048")));
    EXPECT_TRUE(signals_[n - 3].same(err("Check failure.")));
    EXPECT_TRUE(signals_[n - 1].same(ended(0)));
}

// The failing offset is read by the entry from this variable, set by the test before the start; -1
// matches no offset.
int failing_write_at = -1;
int save_write_failing(int offset, std::uint8_t* buffer, int length) {
    // Returning 0 reports failure for that chunk without passing it to the cartridge.
    if (offset == failing_write_at) return 0;
    return sfc_save_write(offset, buffer, length);
}

TEST_F(Save, AFailedChunkWriteEndsWithItsOffset) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::HiRom, test_image(0x8000, 1), 8192));
    choose_mmc(HIROM);
    const Bytes save = test_image(8192, 5);
    ASSERT_TRUE(write_file(path("f.srm"), save));
    failing_write_at = 4096;
    start_sram(path("f.srm"), 8192, 1, sfc_save_init, sfc_save_read, save_write_failing);
    const std::size_t n = signals_.size();
    ASSERT_GE(n, 4u);
    // With 2048-byte chunks the failing one is the third; the last progress before the error is
    // 6144, the end of that chunk.
    EXPECT_TRUE(signals_[n - 4].same(progress(6144, 8192))) << dump_signals();
    EXPECT_TRUE(signals_[n - 3].same(err("Write error : 4096")));
    EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_[n - 1].same(ended(0)));
    const Bytes& sram = slot_->cart()->sram();
    // The two chunks before the failure are stored and nothing after it, so the job stops at the
    // failed chunk.
    EXPECT_TRUE(Bytes(sram.begin(), sram.begin() + 4096) == Bytes(save.begin(), save.begin() + 4096));
    EXPECT_TRUE(zero_between(sram, 4096, 8192)) << "chunks after the failed one were written";
}

TEST_F(Save, WriteIsRefusedBeforeTheCartridgeIsTouched) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 8192));
    const Bytes save = test_image(8192, 6);
    ASSERT_TRUE(write_file(path("s.srm"), save));
    // One byte short of the 8192-byte size the case asks for.
    ASSERT_TRUE(write_file(path("short.srm"), Bytes(save.begin(), save.end() - 1)));
    struct Case {
        const char* name;
        QString file;
        int size;
        int verify;
        TransferEntry read;
        TransferEntry write;
        const char* text;
    } cases[] = {
        {"no write entry", path("s.srm"), 8192, 0, sfc_save_read, nullptr, "Not support now."},
        {"checking without a read entry", path("s.srm"), 8192, 1, nullptr, sfc_save_write, "Not support now."},
        {"file one byte short", path("short.srm"), 8192, 1, sfc_save_read, sfc_save_write, "Read save file failure..."},
        {"missing file", path("none.srm"), 8192, 1, sfc_save_read, sfc_save_write, "Read save file failure..."},
        {"size the panel lacks", path("s.srm"), -1, 1, sfc_save_read, sfc_save_write, "Read save file failure..."},
        {"size not a whole number of chunks", path("s.srm"), 3000, 1, sfc_save_read, sfc_save_write,
         "Error save size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signals_.clear();
        // Clearing the device log makes commands_of() count only this case's commands.
        emu_.clear_log();
        start_sram(c.file, c.size, c.verify, sfc_save_init, c.read, c.write);
        const std::size_t n = signals_.size();
        ASSERT_GE(n, 3u);
        EXPECT_TRUE(signals_[n - 3].same(err(c.text))) << dump_signals();
        EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_[n - 1].same(ended(0)));
        // No save-write command (0x0A) was sent and the save RAM stays zero, so each refusal comes
        // before the cartridge is touched.
        EXPECT_EQ(commands_of(0x0A), 0);
        EXPECT_TRUE(zero_between(slot_->cart()->sram(), 0, 8192));
    }
}

TEST_F(Save, ALongerFileGivesItsFirstBytes) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 2048));
    choose_ram_size(2048);
    const Bytes file = test_image(5000, 7);
    ASSERT_TRUE(write_file(path("long.srm"), file));
    write_save(path("long.srm"));
    // Only the first 2048 bytes, the save RAM's size, are written, and the job still ends with
    // success.
    EXPECT_TRUE(slot_->cart()->sram() == Bytes(file.begin(), file.begin() + 2048));
    EXPECT_TRUE(signals_.back().same(ended(1)));
}

TEST_F(Save, CancelStopsTheWriteAndTheCheckAfterTheirChunk) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 8192));
    choose_ram_size(8192);
    tick_verify(true);
    const Bytes save = test_image(8192, 8);
    ASSERT_TRUE(write_file(path("c.srm"), save));
    struct Case {
        const char* name;
        int hold_at;  // the hold_at-th chunk progress of the run, counted from 1
        int written;  // bytes the save RAM holds afterwards
    } cases[] = {{"in the write", 2, 4096}, {"in the check", 5, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(slot_->cart()->sram().begin(), slot_->cart()->sram().end(), 0);
        signals_.clear();
        Gate gate;
        int seen = 0;
        auto hold = QObject::connect(
            w->sram_thread, &SRAMThread::set_progress, w->sram_thread,
            [&](int ile, int max) {
                // The handler runs in the worker thread; only chunk progress of the 8192-byte run
                // counts (not progress(0, 1) or progress(1, 1)), and gate.arrive() holds the
                // worker there until gate.open(), so the cancel lands right after the chosen
                // chunk.
                if (max == 8192 && ile > 0 && ++seen == c.hold_at) gate.arrive();
            },
            Qt::DirectConnection);
        write_file(path("c.srm"), save);
        // dialog_answer supplies the path that the write button's file dialog returns.
        dialog_answer = path("c.srm");
        w->write_button->click();
        EXPECT_TRUE(gate.wait_arrived()) << "the save write never reached chunk " << c.hold_at;
        w->cancel_button->click();
        gate.open();
        finish(w->sram_thread);
        QObject::disconnect(hold);
        const std::size_t n = signals_.size();
        ASSERT_GE(n, 3u);
        // The signal before the final pair is a chunk progress, so a cancel adds no error or
        // failure message of its own.
        EXPECT_EQ(signals_[n - 3].kind, Signal::Progress) << dump_signals();
        EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_[n - 1].same(ended(0)));
        const Bytes& sram = slot_->cart()->sram();
        EXPECT_TRUE(Bytes(sram.begin(), sram.begin() + c.written) == Bytes(save.begin(), save.begin() + c.written));
        EXPECT_TRUE(zero_between(sram, static_cast<std::size_t>(c.written), 8192));
        bool write_finished = false;
        for (const Signal& s : signals_) write_finished |= s.kind == Signal::Msg && s.text == "Write finished.";
        // "Write finished." is emitted only when the write ran to its end, which here is the check
        // case.
        EXPECT_EQ(write_finished, c.written == 8192);
    }
}

TEST_F(Save, ReadRefusesASizeOfNoWholeChunks) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 8192));
    // Size 0 makes no chunk at all and 3000 is no whole number of 2048-byte chunks; both are
    // refused before any read.
    for (int size : {0, 3000}) {
        SCOPED_TRACE(size);
        signals_.clear();
        w->read_thread->file_name = path("r.srm");
        w->read_thread->size = size;
        w->read_thread->init = sfc_save_init;
        w->read_thread->read = sfc_save_read;
        w->setEnabledButtons(false);
        w->read_thread->start();
        finish(w->read_thread);
        expect_signals({err("Error save size."), progress(1, 1), ended(0)});
        // A refused read leaves no file behind.
        EXPECT_FALSE(QFile::exists(path("r.srm")));
    }
}

}  // namespace
