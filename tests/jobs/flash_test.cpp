// The flash job: with the SFC row it stops at its start; with a row whose
// flash entries work (a flash cartridge kept by the test) it runs through the
// size query, both kinds of erase, programming and the check.
#include "tests/jobs/job_fixture.h"

namespace {

using emu::Bytes;

// A flash cartridge as a row's flash and ROM-read entries would drive it.
struct FlashCart {
    // The chip's contents. Their size is what a size query returns, and an erase sets them to
    // 0xFF.
    Bytes cells;
    // Worked example for 2: the first two polls only count down, and the third finds zero and
    // erases, so that same read already returns 0xFF.
    int polls_until_erased = 0;  // reads of the whole-chip erase before it completes; -1 never
    // Set by a whole-chip erase call and cleared only inside flash_read, so completion is seen
    // only through reads.
    bool erasing = false;
    int fail_block = -1;    // block erase offset that fails
    int fail_program = -1;  // program offset that fails
    // Reads deliver nothing (return 0) and leave the buffer as it was, or
    // filled with failed_read_fill when that is 0..255, as a platform may.
    bool reads_fail = false;
    // -1 leaves the buffer as it was. 0..255 is written over every byte of the failed read.
    int failed_read_fill = -1;
    // Offsets of every erase call in call order, including the failing one.
    std::vector<int> erase_calls;
    // Offsets of the program calls that reach flash_write. lossy_write and Lossy::write return
    // before this, so their skipped chunks are not recorded.
    std::vector<int> program_calls;
    // Counts calls with a null buffer and zero length.
    int size_queries = 0;
};
// Shared by the plain entry functions, which get no context. SetUp and each loop case reset it to
// FlashCart{}.
FlashCart flash;

// The init entry returns the same value on every call.
int flash_init() { return 0x8000; }

// Read entry. While a whole-chip erase is pending, every successful read is also a poll of it.
int flash_read(int offset, std::uint8_t* buffer, int length) {
    // A failed read returns before the erase state is touched. A poll that delivers nothing
    // therefore neither counts down nor completes an erase.
    if (flash.reads_fail) {
        if (flash.failed_read_fill >= 0) std::fill(buffer, buffer + length, std::uint8_t(flash.failed_read_fill));
        return 0;
    }
    if (flash.erasing) {
        if (flash.polls_until_erased == 0) {
            // Completion erases every cell before the copy below, so the completing poll reads
            // 0xFF.
            std::fill(flash.cells.begin(), flash.cells.end(), 0xFF);
            flash.erasing = false;
        } else if (flash.polls_until_erased > 0) {
            --flash.polls_until_erased;
        }
    }
    // Copies after the erase step, so the returned bytes reflect a completion on this same read.
    std::copy(flash.cells.begin() + offset, flash.cells.begin() + offset + length, buffer);
    return 1;
}

// One entry, three calls, told apart by the arguments: null buffer and zero length is a size
// query, null buffer with a length is an erase at offset, anything else programs length bytes.
int flash_write(int offset, std::uint8_t* buffer, int length) {
    if (buffer == nullptr && length == 0) {
        ++flash.size_queries;
        return static_cast<int>(flash.cells.size());
    }
    if (buffer == nullptr) {
        flash.erase_calls.push_back(offset);
        if (offset == flash.fail_block) return 0;
        // Whole chip when the chip is at most 16 MiB or the erase covers more than half of it. For
        // a 32 MiB chip, length 0x1000000 gives 2×0x1000000 == size, so block erase; length
        // 0x1000001 exceeds it, so whole chip. The 64-bit product cannot overflow.
        if (flash.cells.size() <= 0x1000000 || 2ull * static_cast<unsigned>(length) > flash.cells.size()) {
            flash.erasing = true;  // the whole chip, completion seen by reads
        } else {
            // A block erase clears 0x20000 bytes at offset at once, so no poll is needed.
            std::fill(flash.cells.begin() + offset, flash.cells.begin() + offset + 0x20000, 0xFF);
        }
        return 1;
    }
    // Recorded before the failure check, so a failing offset still appears in program_calls.
    flash.program_calls.push_back(offset);
    if (offset == flash.fail_program) return 0;
    // Overwrites the cells whatever they held, erased or not.
    std::copy(buffer, buffer + length, flash.cells.begin() + offset);
    return 1;
}

class Flash : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // Reset after the window exists, so no cartridge state carries over from an earlier test.
        flash = FlashCart{};
    }
    // Sets the worker's entries directly instead of clicking the flash button, which uses the SFC
    // row and stops at the start. The buttons are disabled before start.
    void run_flash(const QString& file, int verify) {
        w->flash_thread->file_name = file;
        w->flash_thread->verify = verify;
        w->flash_thread->init = flash_init;
        w->flash_thread->read = flash_read;
        w->flash_thread->write = flash_write;
        w->setEnabledButtons(false);
        w->flash_thread->start();
        // Returns only after the job's error signal arrived and the thread ended.
        finish(w->flash_thread);
    }
};

TEST_F(Flash, SfcRowStopsAtItsStartWithDeviceInitError) {
    ASSERT_TRUE(write_file(path("f.sfc"), test_image(0x8000, 1)));
    dialog_answer = path("f.sfc");
    // job_lines skips the log's first line, so this "mark" line takes that place and every job
    // line after it is compared.
    w->console->clear();
    w->console->append_ok(QStringLiteral("mark"));
    w->flash_button->click();
    // Busy at once after the click, before any worker signal is handled.
    EXPECT_TRUE(busy());
    finish(w->flash_thread);
    expect_signals({err("Device init error."), progress(1, 1), ended(0)});
    EXPECT_EQ(job_lines(), (std::vector<LogLine>{{"Device init error.", kRed}, {">Operation failure.", kRed}}));
    EXPECT_TRUE(idle());
    // The start opened the device and sent nothing to the slot.
    for (const Bytes& f : emu_.command_files()) EXPECT_NE(f[1], 0x0F);
    // The device was opened and the chosen file was read even though the job failed.
    EXPECT_FALSE(events_of(emu::Event::FileRead).empty());
}

TEST_F(Flash, WholeChipEraseIsPolledOnceASecondThenTheImageIsProgrammedAndChecked) {
    // The cells stay at 0x00 until the erase completes. A 4 MiB chip is at most 0x1000000 bytes,
    // so flash_write takes the whole-chip branch whatever length the job gives.
    flash.cells.assign(0x400000, 0x00);  // 4 MiB: always the whole chip
    // Three polls: two see the chip busy and show as progress(1, 64) and progress(2, 64), and the
    // third finds it erased. The 64 s estimate matches 1 s per 0x10000 bytes of chip.
    flash.polls_until_erased = 2;
    // 0x100064 bytes is 32 whole 0x8000 chunks plus 100 bytes, so there are 33 program calls.
    const int count = 0x100000 + 100;  // not a whole number of chunks
    const Bytes image = test_image(static_cast<std::size_t>(count), 30);
    ASSERT_TRUE(write_file(path("img.sfc"), image));
    run_flash(path("img.sfc"), 1);

    std::vector<Signal> head = {ok("Check flash cartridge..."),
                                msg("Find 4194304 bytes flash cartridge."),
                                ok("Start flash rom to cartridge from file:" + path("img.sfc")),
                                msg("Read rom file..."),
                                msg(QStringLiteral("Read rom (%1 Bytes)success.").arg(count)),
                                ok("Erase flash cartridge..."),
                                msg("Erase cartridge need about 64s"),
                                progress(0, 1),
                                progress(1, 64),
                                progress(2, 64),
                                msg("Erase finish."),
                                msg("Flash rom data to cartridge..."),
                                progress(0, 1)};
    ASSERT_GT(signals_.size(), head.size());
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_TRUE(signals_[i].same(head[i])) << i << dump_signals();
    // One delay for each of the three polls.
    EXPECT_EQ(delays_waited.load(), 3);
    EXPECT_EQ(flash.erase_calls, std::vector<int>{0});
    // 33 chunks; the last one runs past the image inside the buffer.
    ASSERT_EQ(flash.program_calls.size(), 33u);
    // The 33rd chunk starts at 32×0x8000 = 0x100000.
    EXPECT_EQ(flash.program_calls.back(), 32 * 0x8000);
    // Only the image's own bytes are compared. What the last chunk wrote past them is not checked.
    EXPECT_TRUE(Bytes(flash.cells.begin(), flash.cells.begin() + count) == image);
    const std::size_t n = signals_.size();
    EXPECT_TRUE(signals_[n - 3].same(msg("Check success."))) << dump_signals();
    EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_[n - 1].same(ended(1)));
}

// Programming at this offset "succeeds" but stores nothing.
int lossy_at = -1;
// Lets erases and size queries pass through to flash_write. A program call at lossy_at returns 1
// without being recorded or stored.
int lossy_write(int offset, std::uint8_t* buffer, int length) {
    if (buffer != nullptr && offset == lossy_at) return 1;
    return flash_write(offset, buffer, length);
}

TEST_F(Flash, ProgrammingAndItsCheckReportEveryStepInOrder) {
    // Two chunks on a 128 KiB flash: the whole chip, erased by the first poll.
    const Bytes image = test_image(0x10000, 39);
    ASSERT_TRUE(write_file(path("two.sfc"), image));
    // A 128 KiB chip gives a 2 s estimate. Its first poll finds the chip erased, so no numbered
    // erase progress appears before "Erase finish.".
    const std::vector<Signal> programmed = {ok("Check flash cartridge..."),
                                            msg("Find 131072 bytes flash cartridge."),
                                            ok("Start flash rom to cartridge from file:" + path("two.sfc")),
                                            msg("Read rom file..."),
                                            msg("Read rom (65536 Bytes)success."),
                                            ok("Erase flash cartridge..."),
                                            msg("Erase cartridge need about 2s"),
                                            progress(0, 1),
                                            msg("Erase finish."),
                                            msg("Flash rom data to cartridge..."),
                                            progress(0, 1),
                                            progress(0x8000, 0x10000),
                                            progress(0x10000, 0x10000),
                                            msg("Flash finished.")};
    const std::vector<Signal> checked = {ok("Check writen...."), progress(0, 1), progress(0x8000, 0x10000),
                                         progress(0x10000, 0x10000), msg("Check success.")};
    // The check names offset 32768 (0x8000), the chunk that was not stored.
    const std::vector<Signal> lossy = {ok("Check writen...."),     progress(0, 1),
                                       progress(0x8000, 0x10000),  progress(0x10000, 0x10000),
                                       err("Check error : 32768"), err("Check failure.")};
    struct Case {
        const char* name;
        int verify;
        bool lossy;  // the second chunk's programming stores nothing
        std::vector<Signal> check;
        int result;
    } cases[] = {{"checked", 1, false, checked, 1},
                 {"not checked", 0, false, {}, 1},
                 {"checked, one chunk differs", 1, true, lossy, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty call log and zeroed cells.
        flash = FlashCart{};
        flash.cells.assign(0x20000, 0x00);
        // 0x8000 is where the second of the two chunks is programmed.
        lossy_at = c.lossy ? 0x8000 : -1;
        // Signals and log are reset so both the signal list and the log lines can be compared
        // whole.
        signals_.clear();
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        w->flash_thread->file_name = path("two.sfc");
        w->flash_thread->verify = c.verify;
        w->flash_thread->init = flash_init;
        w->flash_thread->read = flash_read;
        w->flash_thread->write = lossy_write;
        w->setEnabledButtons(false);
        w->flash_thread->start();
        finish(w->flash_thread);
        std::vector<Signal> want = programmed;
        want.insert(want.end(), c.check.begin(), c.check.end());
        // Every run here closes with progress(1, 1) and then the error signal carrying the result.
        want.push_back(progress(1, 1));
        want.push_back(ended(c.result));
        expect_signals(want);
        EXPECT_EQ(job_lines(), lines_of(want));
        // The lossy chunk is not recorded by lossy_write, so only offset 0 appears.
        EXPECT_EQ(flash.program_calls, (c.lossy ? std::vector<int>{0} : std::vector<int>{0, 0x8000}));
        // Only the first chunk is compared, because it is stored in all three cases.
        EXPECT_EQ(Bytes(flash.cells.begin(), flash.cells.begin() + 0x8000),
                  Bytes(image.begin(), image.begin() + 0x8000));
    }
}

TEST_F(Flash, WholeChipEraseThatNeverCompletesFailsAfterItsLastPoll) {
    flash.cells.assign(0x20000, 0x00);  // 128 KiB: two seconds
    flash.polls_until_erased = -1;
    ASSERT_TRUE(write_file(path("img.sfc"), test_image(0x8000, 31)));
    run_flash(path("img.sfc"), 0);
    // Three polls, none completing, before the erase is given up.
    EXPECT_EQ(delays_waited.load(), 3);
    const std::size_t n = signals_.size();
    // The last erase progress reaches its maximum, progress(2, 2), just before the error line.
    EXPECT_TRUE(signals_[n - 4].same(progress(2, 2))) << dump_signals();
    EXPECT_TRUE(signals_[n - 3].same(err("Erase flash cartridge error.")));
    // After a failed erase the job programs nothing.
    EXPECT_TRUE(flash.program_calls.empty());
}

// With a 32 MiB chip, an image of exactly half is erased in blocks, and one byte more switches to
// the whole chip.
TEST_F(Flash, HalfOfALargeFlashIsErasedBlockByBlock) {
    struct Case {
        const char* name;
        int count;
        bool blocks;
    } cases[] = {{"exactly half of 32 MiB", 0x1000000, true}, {"one byte more", 0x1000001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flash = FlashCart{};
        flash.cells.assign(0x2000000, 0x00);
        signals_.clear();
        // SetUp resets the delay count only once, so each case clears it.
        delays_waited = 0;
        const Bytes image = test_image(static_cast<std::size_t>(c.count), 32);
        ASSERT_TRUE(write_file(path("big.sfc"), image));
        run_flash(path("big.sfc"), 0);
        EXPECT_TRUE(signals_.back().same(ended(1))) << dump_signals();
        if (c.blocks) {
            std::vector<int> offsets;
            // 0x1000000 / 0x20000 gives 128 block offsets, 0 through 0x1FE0000.
            for (int o = 0; o < c.count; o += 0x20000) offsets.push_back(o);
            EXPECT_EQ(flash.erase_calls, offsets);
            // Block erases complete at once, so nothing is polled.
            EXPECT_EQ(delays_waited.load(), 0);
            // 256 s for the 16 MiB being erased, against 512 s for the whole 32 MiB chip below.
            EXPECT_TRUE(signals_[6].same(msg("Erase cartridge need about 256s")));
            // One progress step per block, 1 through 128.
            EXPECT_TRUE(signals_[7].same(progress(1, 128)));
            EXPECT_TRUE(signals_[7 + 127].same(progress(128, 128)));
        } else {
            EXPECT_EQ(flash.erase_calls, std::vector<int>{0});
            EXPECT_TRUE(signals_[6].same(msg("Erase cartridge need about 512s")));
            // polls_until_erased is 0, so the first poll completes the erase.
            EXPECT_EQ(delays_waited.load(), 1);
        }
        EXPECT_TRUE(Bytes(flash.cells.begin(), flash.cells.begin() + c.count) == image);
    }
}

// Every failure's text is the third-to-last signal, followed by progress(1, 1) and ended(0).
TEST_F(Flash, FailuresEndWithTheirLine) {
    struct Case {
        const char* name;
        std::size_t flash_size;
        int fail_block;
        int fail_program;
        bool file;
        const char* text;
    } cases[] = {
        {"no flash cartridge", 0, -1, -1, true, "Check flash cartridge error."},
        {"flash size of no whole chunks", 0x8000 + 512, -1, -1, true, "Check flash cartridge error."},
        {"missing file", 0x40000, -1, -1, false, "Read rom file failure..."},
        {"block erase fails", 0x2000000, 0x20000, -1, true, "Erase error."},
        {"program fails", 0x40000, -1, 0x10000, true, "Flash error : 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flash = FlashCart{};
        // A size of 0 leaves cells empty, so the size query returns 0.
        flash.cells.assign(c.flash_size, 0);
        flash.fail_block = c.fail_block;
        flash.fail_program = c.fail_program;
        signals_.clear();
        // Removed each pass, so the missing-file case cannot find a file left by an earlier case.
        QFile::remove(path("in.sfc"));
        if (c.file) {
            ASSERT_TRUE(write_file(path("in.sfc"), test_image(0x40000, 33)));
        }
        run_flash(path("in.sfc"), 1);
        const std::size_t n = signals_.size();
        ASSERT_GE(n, 3u);
        EXPECT_TRUE(signals_[n - 3].same(err(c.text))) << dump_signals();
        EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_[n - 1].same(ended(0)));
    }
}

TEST_F(Flash, AReadBackThatDeliversNothingFailsTheCheckAtItsOffset) {
    // An all-0x00 and an all-0xFF image equal a failed read's buffer filled with their first byte.
    // The check must fail even then, as it must for the patterned image.
    const Bytes images[] = {Bytes(0x10000, 0x00), Bytes(0x10000, 0xFF), test_image(0x10000, 37)};
    for (bool filled : {false, true}) {
        for (const Bytes& image : images) {
            SCOPED_TRACE(testing::Message() << (filled ? "filled" : "untouched") << ", first byte " << int(image[0]));
            flash = FlashCart{};
            // 0x5A differs from every image's bytes, so unprogrammed cells could not pass for
            // programmed ones.
            flash.cells.assign(0x40000, 0x5A);
            flash.failed_read_fill = filled ? image[0] : -1;
            ASSERT_TRUE(write_file(path("in.sfc"), image));
            // In the worker thread, once the image is programmed.
            auto fail_reads = QObject::connect(
                w->flash_thread, &FlashThread::msg, w->flash_thread,
                [](const QString& text) {
                    // The direct connection runs this inside the worker's emit, so every read of
                    // the check fails.
                    if (text == "Flash finished.") flash.reads_fail = true;
                },
                Qt::DirectConnection);
            signals_.clear();
            w->console->clear();
            w->console->append_ok(QStringLiteral("mark"));
            run_flash(path("in.sfc"), 1);
            // Each pass connects a new handler, so disconnecting keeps them from piling up.
            QObject::disconnect(fail_reads);
            // Programming itself was not affected by the failing reads.
            EXPECT_TRUE(Bytes(flash.cells.begin(), flash.cells.begin() + 0x10000) == image);
            const std::size_t n = signals_.size();
            ASSERT_GE(n, 6u);
            // The last six signals, compared in order.
            const std::vector<Signal> tail(signals_.end() - 6, signals_.end());
            const std::vector<Signal> want = {ok("Check writen...."), progress(0, 1), progress(0x8000, 0x10000),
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

TEST_F(Flash, AnErasePollThatDeliversNothingIsNoErasedChip) {
    // The chip never answers a poll; a poll buffer left as 0xFF by the
    // platform, or never written, must not end the wait as erased.
    for (int fill : {-1, 0xFF}) {
        SCOPED_TRACE(fill);
        flash = FlashCart{};
        // Every cell is already 0xFF, so a poll that read the cells would see an erased chip.
        // reads_fail keeps any from being read.
        flash.cells.assign(0x20000, 0xFF);  // two seconds
        flash.reads_fail = true;
        flash.failed_read_fill = fill;
        signals_.clear();
        delays_waited = 0;
        ASSERT_TRUE(write_file(path("in.sfc"), test_image(0x8000, 38)));
        run_flash(path("in.sfc"), 0);
        // The same three polls and failure as an erase that never completes.
        EXPECT_EQ(delays_waited.load(), 3);
        const std::size_t n = signals_.size();
        ASSERT_GE(n, 3u);
        EXPECT_TRUE(signals_[n - 3].same(err("Erase flash cartridge error."))) << dump_signals();
        EXPECT_TRUE(flash.program_calls.empty());
    }
}

TEST_F(Flash, ReadBackDifferenceAndMissingEntries) {
    flash.cells.assign(0x40000, 0x00);
    ASSERT_TRUE(write_file(path("in.sfc"), test_image(0x10000, 34)));
    // The first poll completes the erase.
    flash.polls_until_erased = 0;
    // Programming the second chunk "succeeds" but stores nothing.
    struct Lossy {
        // A static member converts to the plain function pointer the write entry holds. It works
        // like lossy_write with the offset fixed at 0x8000.
        static int write(int offset, std::uint8_t* buffer, int length) {
            if (buffer != nullptr && offset == 0x8000) return 1;
            return flash_write(offset, buffer, length);
        }
    };
    w->flash_thread->write = Lossy::write;
    w->flash_thread->file_name = path("in.sfc");
    w->flash_thread->verify = -1;  // a panel without the slot: checking
    w->flash_thread->init = flash_init;
    w->flash_thread->read = flash_read;
    w->setEnabledButtons(false);
    w->flash_thread->start();
    finish(w->flash_thread);
    const std::size_t n = signals_.size();
    EXPECT_TRUE(signals_[n - 4].same(err("Check error : 32768"))) << dump_signals();
    EXPECT_TRUE(signals_[n - 3].same(err("Check failure.")));
    EXPECT_TRUE(signals_[n - 1].same(ended(0)));

    // Passes 0, 1 and 2 leave init, read and write null in turn.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        signals_.clear();
        flash.size_queries = 0;
        // All three entries are set on each pass, so exactly one is null.
        w->flash_thread->init = missing == 0 ? nullptr : flash_init;
        w->flash_thread->read = missing == 1 ? nullptr : flash_read;
        w->flash_thread->write = missing == 2 ? nullptr : flash_write;
        w->setEnabledButtons(false);
        w->flash_thread->start();
        finish(w->flash_thread);
        expect_signals({err("Not support now."), progress(1, 1), ended(0)});
        // The job stops before asking the chip's size.
        EXPECT_EQ(flash.size_queries, 0);
    }
}

TEST_F(Flash, AFileNameHoldingMarkupShowsAsWritten) {
    flash.cells.assign(0x40000, 0x00);
    // The name holds markup and %1, which must appear literally in the log, neither rendered nor
    // substituted.
    const QString file = path(QStringLiteral("<b>&amp;%1 100%<i>.sfc"));
    ASSERT_TRUE(write_file(file, test_image(0x8000, 36)));
    w->console->clear();
    w->console->append_ok(QStringLiteral("mark"));
    run_flash(file, 0);
    const std::vector<LogLine> lines = job_lines();
    ASSERT_GE(lines.size(), 3u);
    // The third job line, green, holds the name exactly as written.
    EXPECT_EQ(lines[2], (LogLine{"Start flash rom to cartridge from file:" + file, kGreen}));
    for (const LogLine& line : lines) {
        // Any line showing "100%" must hold the whole name, not a part of it.
        if (line.text.contains(QStringLiteral("100%"))) {
            EXPECT_TRUE(line.text.contains(file)) << line;
        }
    }
}

TEST_F(Flash, CancelDuringTheEraseEndsAfterTheFirstProgrammedChunk) {
    flash.cells.assign(0x40000, 0x00);
    // One busy poll. On this 256 KiB chip it shows as progress(1, 4), the value the handler below
    // waits for.
    flash.polls_until_erased = 1;
    ASSERT_TRUE(write_file(path("in.sfc"), test_image(0x20000, 35)));
    Gate gate;
    auto hold = QObject::connect(
        w->flash_thread, &FlashThread::set_progress, w->flash_thread,
        [&](int ile, int max) {
            // Runs in the worker thread during that emit. The test clicks cancel before opening
            // the gate.
            if (ile == 1 && max == 4) gate.arrive();  // the erase poll
        },
        Qt::DirectConnection);
    w->flash_thread->file_name = path("in.sfc");
    w->flash_thread->verify = 1;
    w->flash_thread->init = flash_init;
    w->flash_thread->read = flash_read;
    w->flash_thread->write = flash_write;
    w->setEnabledButtons(false);
    w->flash_thread->start();
    EXPECT_TRUE(gate.wait_arrived()) << "the flash never reached the erase poll";
    // Cancel is clicked while the worker is held at the erase poll.
    w->cancel_button->click();
    gate.open();
    finish(w->flash_thread);
    QObject::disconnect(hold);
    // The job stops only after the first chunk is programmed, so there is a single program call.
    EXPECT_EQ(flash.program_calls, std::vector<int>{0});
    const std::size_t n = signals_.size();
    // The last progress shows 0x8000 of 0x20000, the one chunk written.
    EXPECT_TRUE(signals_[n - 3].same(progress(0x8000, 0x20000))) << dump_signals();
    EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_[n - 1].same(ended(0)));
}

}  // namespace
