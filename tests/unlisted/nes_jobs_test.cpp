// Dump, save read, save write and flash of the NES path against the emulated
// cartridge, started from the window's buttons with a kind-14 row.
#include "tests/platform/fifo.h"
#include "tests/unlisted/nes_path_fixture.h"

namespace {

QString crc8(const emu::Bytes& b) {
    return QStringLiteral("%1").arg(crc32_of(b.data(), std::uint32_t(b.size())), 8, 16, QLatin1Char('0')).toUpper();
}

class NesJobs : public NesPathTest {
protected:
    // Runs a job that must not block on any of the FIFOs. Should it block
    // anyway, the test fails and lets it go: the FIFOs are released and
    // Cancel ends an erase wait, so that the job still ends.
    void run_unblocked(QPushButton* button, const QString& file, const std::vector<std::string>& fifos) {
        signals_.clear();
        dialog_answer = file;
        emu_.clear_log();
        QTest::mouseClick(button, Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        while (!job_ended() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!job_ended()) {
            ADD_FAILURE() << "the job blocked" << dump_signals();
            ThreadNES* t = w->nes_thread;
            fifo_test::release_until(fifos, [t] {
                t->canceled();
                return t->isFinished();
            });
        }
        finish();
    }
};

TEST_F(NesJobs, DumpWritesTheInesFileAndItsCrcLines) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 1);
    c.chr = test_image(0x2000, 2);
    c.prg_ram_size = 0x2000;
    c.mirroring = emu::NesMirroring::Vertical;
    insert(c);
    install_script("0.nut");
    select_nes("0.nut");
    sizes("8 KB", "32 KB", "8 KB");
    const QString out = path("nrom.nes");
    run(w->dump_button, out);

    const emu::Bytes file = file_bytes(out);
    ASSERT_EQ(file.size(), 16u + 0x8000 + 0x2000);
    const emu::Bytes header = {0x4E, 0x45, 0x53, 0x1A, 0x02, 0x01, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(slice(file, 0, 16), header);
    EXPECT_EQ(slice(file, 16, 0x8000), c.prg);
    EXPECT_EQ(slice(file, 16 + 0x8000, 0x2000), c.chr);
    // The identification read: the 8 KB at $E000, before the script.
    EXPECT_EQ(w->nes_thread->crc, crc32_of(c.prg.data() + 0x6000, 0x2000));
    EXPECT_EQ(window_reads(0xE000, 0x2000), 1);

    const int total = 16 + 0x8000 + 0x2000;
    expect_signals({
        ok("Start dump cartridge please wait..."),
        msg(script_path("0.nut")),
        msg("Start dump PRG..."),
        msg("NROM PRG 32768"),
        progress(16 + 0x8000, total),
        msg("Dump PRG finish."),
        msg("Start dump CHR..."),
        progress(total, total),
        msg("Dump CHR finish."),
        msg("PRG CRC: 0x" + crc8(c.prg)),
        msg("CHR CRC: 0x" + crc8(c.chr)),
        msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(total).arg(crc_text(file))),
        msg(out),
        progress(1, 1),
        ended(1),
    });
    const std::vector<LogLine> log = log_lines(w->console);
    EXPECT_NE(std::find(log.begin(), log.end(), LogLine{">Success!", kGreen}), log.end());
}

TEST_F(NesJobs, DumpHeaderCarriesMapperSaveAndMirroring) {
    struct Case {
        const char* script;  // named for its mapper number; NROM inside
        const char* ram;
        const char* chr;
        emu::NesMirroring mirroring;
        std::vector<std::uint8_t> bytes4to7;
    } cases[] = {
        {"0.nut", "NONE", "8 KB", emu::NesMirroring::Horizontal, {0x02, 0x01, 0x00, 0x00}},
        {"004_MMC3.nut", "8 KB", "8 KB", emu::NesMirroring::Vertical, {0x02, 0x01, 0x43, 0x00}},
        {"66.nut", "NONE", "NONE/CHR-RAM", emu::NesMirroring::Horizontal, {0x02, 0x00, 0x20, 0x40}},
        {"255.nut", "32 KB", "NONE/CHR-RAM", emu::NesMirroring::SingleLower, {0x02, 0x00, 0xF2, 0xF0}},
    };
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 3);
    c.chr = test_image(0x2000, 4);
    insert(c);
    for (const Case& k : cases) install_script("0.nut", k.script);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        cart_->status_high = 0x3;  // only the low nibble counts
        emu::NesCartridge m = c;
        m.mirroring = k.mirroring;
        cart_->insert(m);
        select_nes(QString::fromUtf8(k.script).left(14));
        sizes(k.ram, "32 KB", k.chr);
        const QString out = path(QString::fromUtf8(k.script) + ".nes");
        run(w->dump_button, out);
        ASSERT_EQ(result(), 1) << dump_signals();
        const emu::Bytes file = file_bytes(out);
        const bool chr = std::string(k.chr) != "NONE/CHR-RAM";
        ASSERT_EQ(file.size(), 16u + 0x8000 + (chr ? 0x2000 : 0));
        EXPECT_EQ(slice(file, 4, 4), k.bytes4to7);
        EXPECT_TRUE(zero_between(file, 8, 16));
        EXPECT_EQ(slice(file, 16, 0x8000), c.prg);
        bool chr_line = false;
        for (const Signal& s : lines()) chr_line |= s.text.startsWith("CHR CRC");
        EXPECT_EQ(chr_line, chr);
    }
}

TEST_F(NesJobs, BankedDumpsReadEveryBankOnEitherFirmwareAndQueueMode) {
    struct Case {
        const char* script;
        emu::NesMapper mapper;
        std::size_t prg, chr;
        const char* prg_entry;
        const char* chr_entry;
        const char* label;
        bool sync_phi2;
    } cases[] = {
        {"1.nut", emu::NesMapper::Mmc1, 0x20000, 0x20000, "128 KB", "128 KB", "NES_L072_FW4", false},
        {"1.nut", emu::NesMapper::Mmc1, 0x20000, 0x20000, "128 KB", "128 KB", "NES_L072_FW4", true},
        {"1.nut", emu::NesMapper::Mmc1, 0x40000, 0x8000, "256 KB", "32 KB", "NES_PCB02_FW402", true},
        {"3.nut", emu::NesMapper::Cnrom, 0x8000, 0x8000, "32 KB", "32 KB", "NES_PCB02_FW402", false},
        {"3.nut", emu::NesMapper::Cnrom, 0x8000, 0x8000, "32 KB", "32 KB", "NES_L072_FW4", true},
    };
    install_script("1.nut");
    install_script("3.nut");
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.script) + " " + k.label + (k.sync_phi2 ? " phi2" : ""));
        emu::NesCartridge c;
        c.mapper = k.mapper;
        c.prg = test_image(k.prg, 10 + n);
        c.chr = test_image(k.chr, 20 + n);
        ++n;
        if (cart_ == nullptr) insert(c, k.label);
        cart_->firmware_label = k.label;
        cart_->insert(c);
        select_nes(k.script);
        sizes("NONE", k.prg_entry, k.chr_entry);
        w->settings->check[1]->setChecked(k.sync_phi2);
        const QString out = path(QStringLiteral("banked%1.nes").arg(n));
        run(w->dump_button, out);
        ASSERT_EQ(result(), 1) << dump_signals();
        EXPECT_EQ(write_queue.queue_mode, k.sync_phi2 ? 1 : 0);
        const emu::Bytes file = file_bytes(out);
        ASSERT_EQ(file.size(), 16 + k.prg + k.chr);
        EXPECT_TRUE(slice(file, 16, k.prg) == c.prg);
        EXPECT_TRUE(slice(file, 16 + k.prg, k.chr) == c.chr);
    }
}

TEST_F(NesJobs, SaveReadAndWriteWithCheckRoundTripTheSaveRam) {
    emu::NesCartridge c;
    c.mapper = emu::NesMapper::Mmc1;
    c.prg = test_image(0x20000, 5);
    c.chr = test_image(0x2000, 6);
    c.prg_ram_size = 0x2000;
    insert(c);
    const emu::Bytes saved = test_image(0x2000, 7);
    cart_->prg_ram() = saved;
    install_script("1.nut");
    select_nes("1.nut");
    sizes("8 KB", "128 KB", "8 KB");

    const QString read_to = path("game.sav");
    run(w->read_button, read_to);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_EQ(file_bytes(read_to), saved);
    const std::uint32_t dump_crc = w->nes_thread->crc;
    EXPECT_EQ(dump_crc, crc32_of(cart_->prg().data() + 0x1E000, 0x2000));  // last bank at $C000
    expect_lines({
        ok("Start read sram please wait..."),
        msg(script_path("1.nut")),
        msg("Read SRAM..."),
        msg("SRAM read finish."),
        msg("SRAM CRC: 0x" + crc8(saved)),
        msg(QStringLiteral("Save file 8192 Bytes(CRC32:0x%1):").arg(crc_text(saved))),
        msg(read_to),
    });

    // A file longer than RAM SIZE: its first 8 KB go in; the line shows the whole size.
    emu::Bytes changed = test_image(0x2000 + 100, 8);
    const QString write_from = path("changed.sav");
    ASSERT_TRUE(write_file(write_from, changed));
    changed.resize(0x2000);
    w->settings->check[0]->setChecked(true);
    run(w->write_button, write_from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_EQ(cart_->prg_ram(), changed);
    expect_lines({
        ok("Start write sram please wait..."),
        msg(QStringLiteral("Read sram file %1(0x%2)").arg(write_from, crc_text(changed))),
        msg("Mapper 1,size 8292"),
        msg(script_path("1.nut")),
        msg("Write SRAM..."),
        msg("SRAM write finish."),
        ok("Check write..."),
        msg("Read SRAM..."),
        msg("SRAM read finish."),
        ok("Check success."),
        msg("Write finish."),
    });
    // The check ran the reading job; the record keeps it.
    EXPECT_EQ(w->nes_thread->job, kNesReadSave);
    EXPECT_EQ(w->nes_thread->crc, dump_crc);  // a save write reads nothing at $E000

    // Back to the first save without the check.
    w->settings->check[0]->setChecked(false);
    ASSERT_TRUE(write_file(write_from, saved));
    run(w->write_button, write_from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_EQ(cart_->prg_ram(), saved);
    EXPECT_EQ(lines().back().text, "Write finish.");
    EXPECT_FALSE(has_line(ok("Check write...")));
}

TEST_F(NesJobs, SaveWriteWhoseReadBackDiffersFails) {
    // 16 KB from $6000 reach past the 8 KB of save RAM into the ROM area,
    // which reads back as PRG.
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 9);
    c.chr = test_image(0x2000, 9);
    c.prg_ram_size = 0x2000;
    insert(c);
    install_script("0.nut");
    select_nes("0.nut");
    sizes("16 KB", "32 KB", "8 KB");
    w->settings->check[0]->setChecked(true);
    const QString from = path("big.sav");
    ASSERT_TRUE(write_file(from, test_image(0x4000, 11)));
    run(w->write_button, from);
    EXPECT_EQ(result(), 0);
    const std::vector<Signal> got = lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(got[got.size() - 2].same(err("Check failure."))) << dump_signals();
    EXPECT_TRUE(got.back().same(msg("Write finish.")));
    const std::vector<LogLine> log = log_lines(w->console);
    EXPECT_NE(std::find(log.begin(), log.end(), LogLine{"Check failure.", kRed}), log.end());
}

TEST_F(NesJobs, SaveJobsRefuseWhatTheyCannotDo) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 1);
    c.prg_ram_size = 0x2000;
    insert(c);
    install_script("0.nut");
    select_nes("0.nut");
    const QString small = path("small.sav");
    ASSERT_TRUE(write_file(small, emu::Bytes(0x1000, 1)));
    struct Case {
        QPushButton* button;
        const char* ram;
        QString file;
        std::vector<Signal> expected;
    } cases[] = {
        {w->read_button, "NONE", path("x.sav"), {ok("Start read sram please wait..."), err("Sram size can not null.")}},
        {w->write_button, "NONE", small, {ok("Start write sram please wait..."), err("Please set RAM SIZE.")}},
        {w->write_button,
         "8 KB",
         small,
         {ok("Start write sram please wait..."), err("Load sram file error(size error): " + small)}},
        {w->write_button,
         "8 KB",
         path("missing.sav"),
         {ok("Start write sram please wait..."), err("Load sram file error(size error): " + path("missing.sav"))}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        choose(1, k.ram);
        run(k.button, k.file);
        EXPECT_EQ(result(), 0);
        expect_lines(k.expected);
        EXPECT_EQ(cart_->prg_ram(), emu::Bytes(0x2000, 0));
    }
}

// An NROM flash cartridge holding an older game: the script erases both
// chips, the host waits for each erase, then PRG and CHR are programmed.
TEST_F(NesJobs, FlashErasesWaitsAndProgramsPrgAndChr) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 30);
    c.chr = test_image(0x2000, 31);
    insert(c).erase_busy_reads = 2;
    install_script("0.nut");
    select_nes();
    const emu::Bytes prg = test_image(0x8000, 40), chr = test_image(0x2000, 41);
    emu::Bytes image = ines_image(0, prg, chr);
    image.resize(image.size() + 300, 0xEE);  // bytes after the CHR are ignored
    const QString from = path("new.nes");
    ASSERT_TRUE(write_file(from, image));
    run(w->flash_button, from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(cart_->prg() == prg);
    EXPECT_TRUE(cart_->chr() == chr);
    const std::array<std::uint16_t, 4> config{{0x8555, 0x82AA, 0x0555, 0x02AA}};
    EXPECT_EQ(cart_->flash_configuration(), config);
    // Two busy polls and the one that reads 0xFF, for each chip; one wait before each.
    EXPECT_EQ(window_reads(0xE000, 1024), 3);
    EXPECT_EQ(window_reads(0x0000, 1024), 3);
    EXPECT_EQ(nes_delays.load(), 6);
    expect_lines({
        ok("Start flash cartridge please wait..."),
        msg("Read rom file " + from),
        msg(QStringLiteral("Mapper 0,size %1").arg(image.size())),
        msg(script_path("0.nut")),
        msg("Start erase PRG..."),
        msg("Erase PRG finish."),
        msg("Start erase CHR..."),
        msg("Erase CHR finish."),
        msg("Start flash PRG..."),
        msg("Flash PRG finish."),
        msg("Start flash CHR..."),
        msg("Flash CHR finish."),
        msg("Flash finish."),
    });
    // Progress runs to 16 + PRG + CHR, not to the file's size.
    const int total = 16 + 0x8000 + 0x2000;
    EXPECT_TRUE(std::find_if(signals_.begin(), signals_.end(),
                             [&](const Signal& s) { return s.same(progress(total, total)); }) != signals_.end())
        << dump_signals();
    for (const Signal& s : signals_) {
        if (s.kind == Signal::Progress) {
            EXPECT_LE(s.a, s.b);
        }
    }
}

TEST_F(NesJobs, FlashOfAPrgBankedImageOnOldFirmwareGoesScrambledBankByBank) {
    emu::NesCartridge c;
    c.mapper = emu::NesMapper::Uxrom;
    c.prg.assign(0x20000, 0x00);  // programmed all over: only an erase brings it back
    insert(c, "NES_PCB02_FW402");
    install_script("2.nut");
    select_nes();
    const emu::Bytes prg = test_image(0x20000, 50);
    const QString from = path("uxrom.nes");
    ASSERT_TRUE(write_file(from, ines_image(2, prg, {})));
    run(w->flash_button, from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(cart_->prg() == prg);
    EXPECT_TRUE(has_line(msg("UxROM banks 8")));
    EXPECT_FALSE(has_line(msg("Start erase CHR...")));
    EXPECT_EQ(nes_delays.load(), 1);
    EXPECT_EQ(w->nes_thread->mapper, 2);
    EXPECT_EQ(w->nes_thread->prg_size, 0x20000);
    EXPECT_EQ(w->nes_thread->chr_size, 0);
}

TEST_F(NesJobs, FlashTakesSizesAndMapperFromTheHeaderOnly) {
    emu::NesCartridge c;
    c.prg.assign(0x4000, 0x00);
    insert(c);
    install_script("0.nut");
    select_nes();
    const emu::Bytes prg = test_image(0x4000, 60);
    emu::Bytes image = ines_image(0, prg, {});
    image[0] = 'X';  // no iNES signature
    ASSERT_EQ(image.size(), 16400u);
    const QString from = path("smallest.nes");
    ASSERT_TRUE(write_file(from, image));
    run(w->flash_button, from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(cart_->prg() == prg);
}

// Flags 6 bit 2: a 512-byte trainer sits between the header and PRG; it is
// not flashed, and the progress counts it.
TEST_F(NesJobs, FlashSkipsTheTrainer) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 61);
    c.chr = test_image(0x2000, 62);
    insert(c);
    install_script("0.nut");
    select_nes();
    const emu::Bytes prg = test_image(0x8000, 63), chr = test_image(0x2000, 64);
    emu::Bytes image = ines_image(0, {}, {});
    image[4] = 2;
    image[5] = 1;
    image[6] |= 0x04;
    const emu::Bytes trainer(512, 0x5A);
    image.insert(image.end(), trainer.begin(), trainer.end());
    image.insert(image.end(), prg.begin(), prg.end());
    image.insert(image.end(), chr.begin(), chr.end());
    const QString from = path("trainer.nes");
    ASSERT_TRUE(write_file(from, image));
    run(w->flash_button, from);
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(cart_->prg() == prg);
    EXPECT_TRUE(cart_->chr() == chr);
    const int total = 16 + 512 + 0x8000 + 0x2000;
    EXPECT_TRUE(has_line(msg(QStringLiteral("Mapper 0,size %1").arg(total))));
    std::vector<Signal> seen;
    for (const Signal& s : signals_)
        if (s.kind == Signal::Progress && s.b != 1) seen.push_back(s);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().same(progress(16 + 512 + 0x1000, total))) << dump_signals();
    EXPECT_TRUE(seen.back().same(progress(total, total))) << dump_signals();
}

TEST_F(NesJobs, FlashRefusesBeforeAnythingIsErased) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 70);
    c.chr = test_image(0x2000, 71);
    insert(c);
    install_script("0.nut");
    select_nes();
    const emu::Bytes prg = test_image(0x8000, 72), chr = test_image(0x2000, 73);
    emu::Bytes too_small = ines_image(0, test_image(0x4000, 1), {});
    too_small.pop_back();
    emu::Bytes announces_more = ines_image(0, prg, chr);
    announces_more.resize(16 + 0x8000 + 0x1000);  // half the CHR is missing
    emu::Bytes mapper66 = ines_image(0, prg, chr);
    mapper66[6] = 0x20;
    mapper66[7] = 0x40;
    emu::Bytes mapper4 = ines_image(0, prg, chr);
    mapper4[6] = 0x41;
    // Nothing to write: no PRG bank, with or without CHR.
    emu::Bytes no_prg = ines_image(0, {}, test_image(0x4000, 74));
    emu::Bytes nothing = ines_image(0, {}, {});
    nothing.resize(16400, 0xFF);
    // A trainer the file has no room for besides PRG and CHR.
    emu::Bytes no_room = ines_image(0, prg, chr);
    no_room[6] |= 0x04;
    emu::Bytes trainer_only = ines_image(0, test_image(0x4000, 75), {});
    trainer_only[6] |= 0x04;
    trainer_only.resize(16 + 512 + 0x4000 - 1);
    struct Case {
        const char* name;
        emu::Bytes image;  // empty: no file
        std::vector<Signal> after_start;
    } cases[] = {
        {"16399.nes", too_small, {err("Load rom file error(size error): " + path("16399.nes"))}},
        {"absent.nes", {}, {err("Load rom file error(size error): " + path("absent.nes"))}},
        {"short.nes",
         announces_more,
         {msg("Read rom file " + path("short.nes")), msg("Mapper 0,size 36880"),
          err("Load rom file error(size error): " + path("short.nes"))}},
        {"m66.nes",
         mapper66,
         {msg("Read rom file " + path("m66.nes")), msg("Mapper 66,size 40976"), msg(script_path("66.nut")),
          err("Script fail not exists.")}},
        {"m4.nes",
         mapper4,
         {msg("Read rom file " + path("m4.nes")), msg("Mapper 4,size 40976"), msg(script_path("4.nut")),
          err("Script fail not exists.")}},
        {"noprg.nes",
         no_prg,
         {msg("Read rom file " + path("noprg.nes")), msg("Mapper 0,size 16400"),
          err("Load rom file error(size error): " + path("noprg.nes"))}},
        {"nothing.nes",
         nothing,
         {msg("Read rom file " + path("nothing.nes")), msg("Mapper 0,size 16400"),
          err("Load rom file error(size error): " + path("nothing.nes"))}},
        {"noroom.nes",
         no_room,
         {msg("Read rom file " + path("noroom.nes")), msg("Mapper 0,size 40976"),
          err("Load rom file error(size error): " + path("noroom.nes"))}},
        {"trainer.nes",
         trainer_only,
         {msg("Read rom file " + path("trainer.nes")), msg("Mapper 0,size 16911"),
          err("Load rom file error(size error): " + path("trainer.nes"))}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.image.empty()) {
            ASSERT_TRUE(write_file(path(k.name), k.image));
        }
        run(w->flash_button, path(k.name));
        EXPECT_EQ(result(), 0);
        std::vector<Signal> expected = {ok("Start flash cartridge please wait...")};
        expected.insert(expected.end(), k.after_start.begin(), k.after_start.end());
        expect_lines(expected);
        // Only the firmware query reached the slot.
        EXPECT_EQ(nes_commands(), std::vector<std::uint8_t>{0x01});
        EXPECT_TRUE(cart_->prg() == c.prg);
        EXPECT_TRUE(cart_->chr() == c.chr);
    }
}

TEST_F(NesJobs, CancelDuringAnEraseWaitEndsTheRunAtTheNextPoll) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 80);
    c.chr = test_image(0x2000, 81);
    insert(c).erase_busy_reads = 1 << 30;  // the erase never ends
    install_script("0.nut");
    select_nes();
    const QString from = path("cancel.nes");
    ASSERT_TRUE(write_file(from, ines_image(0, test_image(0x8000, 82), test_image(0x2000, 83))));
    Gate gate;
    nes_delay_hook = [&](int n) {
        if (n == 3) gate.arrive();
    };
    signals_.clear();
    dialog_answer = from;
    emu_.clear_log();
    QTest::mouseClick(w->flash_button, Qt::LeftButton);
    const bool waiting = gate.wait_arrived();
    EXPECT_TRUE(waiting) << "the erase wait ended early";
    QTest::mouseClick(w->cancel_button, Qt::LeftButton);
    EXPECT_TRUE(w->nes_thread->cancel_flag.load());
    gate.open();
    finish();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(window_reads(0xE000, 1024), 3);
    EXPECT_EQ(nes_delays.load(), 3);
    const std::vector<Signal> got = lines();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().same(err("Script execute error:" + script_path("0.nut")))) << dump_signals();
    EXPECT_TRUE(has_line(msg("Start erase PRG...")));
    EXPECT_FALSE(has_line(msg("Erase PRG finish.")));
    EXPECT_FALSE(has_line(msg("Start flash PRG...")));
    EXPECT_EQ(cart_->prg(), emu::Bytes(0x8000, 0xFF));  // erased, nothing programmed
}

// Only regular files are read as images: a FIFO, a device or a folder as
// the image to flash or the save to write is refused with the read error
// before anything is sent, and a FIFO is never opened.
TEST_F(NesJobs, AnImageThatIsNoRegularFileIsRefusedUnread) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 110);
    c.chr = test_image(0x2000, 111);
    c.prg_ram_size = 0x2000;
    insert(c);
    install_script("0.nut");
    select_nes("0.nut");
    sizes("8 KB", "32 KB", "8 KB");
    const QString fifo = path("fifo.nes"), folder = path("folder.nes");
    ASSERT_TRUE(fifo_test::make_fifo(fifo.toStdString()));
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        QPushButton* button;
        QString file;
        const char* start;
    } cases[] = {
        {w->flash_button, fifo, "Start flash cartridge please wait..."},
        {w->flash_button, folder, "Start flash cartridge please wait..."},
        {w->flash_button, "/dev/zero", "Start flash cartridge please wait..."},
        {w->write_button, fifo, "Start write sram please wait..."},
        {w->write_button, folder, "Start write sram please wait..."},
        {w->write_button, "/dev/zero", "Start write sram please wait..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        run_unblocked(k.button, k.file, {fifo.toStdString()});
        EXPECT_EQ(result(), 0);
        expect_lines({ok(k.start), err("Load rom file error: " + k.file)});
        // Only the firmware query reached the slot.
        EXPECT_EQ(nes_commands(), std::vector<std::uint8_t>{0x01});
    }
    EXPECT_TRUE(cart_->prg() == c.prg);
    EXPECT_TRUE(cart_->chr() == c.chr);
    EXPECT_EQ(cart_->prg_ram(), emu::Bytes(0x2000, 0));
}

// A script path that names a folder (an empty mapper folder makes it the
// folder itself) or a FIFO fails as a file that cannot be opened: no job
// function runs, and a FIFO is never opened.
TEST_F(NesJobs, AScriptThatIsNoRegularFileIsNotRun) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 120);
    c.chr = test_image(0x2000, 121);
    insert(c);
    const QString fifo = script_path("fifo.nut");

    // The empty mapper folder: no script is listed.
    select_nes();
    sizes("NONE", "32 KB", "8 KB");
    run_unblocked(w->dump_button, path("a.nes"), {});
    EXPECT_EQ(result(), 0);
    expect_lines({ok("Start dump cartridge please wait..."), msg(mapper_dir_), err("dump core script error\n"),
                  err("Script execute error.")});

    // A listed script replaced by a FIFO.
    add_script("fifo.nut", "function cpu_dump(d, p, c) { cpu_read(d, 0x8000, p); }");
    w->system_list->setCurrentRow(0);  // the panel lists the folder anew when the NES row is selected
    select_nes("fifo.nut");
    sizes("NONE", "32 KB", "8 KB");
    ASSERT_TRUE(QFile::remove(fifo));
    ASSERT_TRUE(fifo_test::make_fifo(fifo.toStdString()));
    run_unblocked(w->dump_button, path("b.nes"), {fifo.toStdString()});
    EXPECT_EQ(result(), 0);
    expect_lines({ok("Start dump cartridge please wait..."), msg(fifo), err("dump core script error\n"),
                  err("Script execute error.")});

    // A folder named as the flash script of mapper 0 (the panel lists it).
    ASSERT_TRUE(QDir().mkdir(script_path("0.nut")));
    const QString image = path("f.nes");
    ASSERT_TRUE(write_file(image, ines_image(0, test_image(0x8000, 122), {})));
    run_unblocked(w->flash_button, image, {});
    EXPECT_EQ(result(), 0);
    expect_lines({ok("Start flash cartridge please wait..."), msg("Read rom file " + image), msg("Mapper 0,size 32784"),
                  msg(script_path("0.nut")), err("dump core script error\n"),
                  err("Script execute error:" + script_path("0.nut"))});
    EXPECT_EQ(nes_commands(), std::vector<std::uint8_t>{0x01});
    EXPECT_EQ(nes_delays.load(), 0);
    EXPECT_TRUE(cart_->prg() == c.prg);
    EXPECT_FALSE(QFile::exists(path("a.nes")));
    EXPECT_FALSE(QFile::exists(path("b.nes")));
}

// The panel's filter ignores letter case: a script listed as 4.NUT is the
// one every job runs, the flash of a mapper-4 image too; where both
// spellings exist, the flash takes 4.nut. Each button runs the job of its
// kind: the flash programs the image, the dump reads it back, and the save
// write and read hand the same bytes on.
TEST_F(NesJobs, EveryJobRunsTheScriptThePanelListed) {
    emu::NesCartridge c;
    c.prg.assign(0x8000, 0x00);
    c.chr = test_image(0x2000, 100);
    c.prg_ram_size = 0x2000;
    insert(c);
    install_script("0.nut", "4.NUT");
    select_nes("4.NUT");
    ASSERT_EQ(w->settings->combo[0]->count(), 1);
    EXPECT_EQ(nes_get_mapper(), 4);
    sizes("8 KB", "32 KB", "8 KB");
    const emu::Bytes prg = test_image(0x8000, 101), chr = test_image(0x2000, 102);
    emu::Bytes image = ines_image(4, prg, chr);
    const QString save = path("s.sav");
    ASSERT_TRUE(write_file(save, test_image(0x2000, 103)));
    ASSERT_TRUE(write_file(path("m4.nes"), image));
    struct Case {
        QPushButton* button;
        QString file;
    } cases[] = {
        {w->flash_button, path("m4.nes")},
        {w->dump_button, path("d.nes")},
        {w->write_button, save},
        {w->read_button, path("r.sav")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        run(k.button, k.file);
        EXPECT_EQ(result(), 1) << dump_signals();
        EXPECT_TRUE(has_line(msg(script_path("4.NUT")))) << dump_signals();
        EXPECT_EQ(QString::fromUtf16(w->nes_thread->script_path), script_path("4.NUT"));
    }
    EXPECT_TRUE(cart_->prg() == prg);
    EXPECT_TRUE(slice(file_bytes(path("d.nes")), 16, 0x8000) == prg);
    EXPECT_EQ(file_bytes(path("r.sav")), test_image(0x2000, 103));

    add_script("4.nut", "function cpu_erase(d, p, c) { show_log(d, \"exact spelling\"); }");
    emu::NesCartridge erased = c;
    erased.prg.assign(0x8000, 0xFF);  // both erase waits end at their first poll
    erased.chr.assign(0x2000, 0xFF);
    cart_->insert(erased);
    run(w->flash_button, path("m4.nes"));
    EXPECT_EQ(result(), 0);  // it has no cpu_flash
    EXPECT_TRUE(has_line(msg(script_path("4.nut")))) << dump_signals();
    EXPECT_TRUE(has_line(msg("exact spelling")));
}

// A poll whose read delivers nothing must not end the wait: reply reads
// (firmware below 403) that stop arriving leave the wait buffer as it was.
TEST_F(NesJobs, APollThatDeliversNothingDoesNotEndTheWait) {
    emu::NesCartridge c;
    c.prg = test_image(0x8000, 90);
    insert(c, "NES_PCB02_FW402");
    install_script("0.nut");
    select_nes();
    const QString from = path("silent.nes");
    ASSERT_TRUE(write_file(from, ines_image(0, test_image(0x8000, 91), {})));
    Gate gate;
    nes_delay_hook = [&](int n) {
        emu_.device().reply_limit = 0;  // the worker's own thread: no device call is running
        if (n == 2) gate.arrive();
    };
    signals_.clear();
    dialog_answer = from;
    QTest::mouseClick(w->flash_button, Qt::LeftButton);
    const bool waiting = gate.wait_arrived();
    EXPECT_TRUE(waiting) << "the erase wait ended early";
    // The chip is erased, so a delivered poll would have read 0xFF.
    EXPECT_EQ(cart_->cpu_peek(0xE000), 0xFF);
    QTest::mouseClick(w->cancel_button, Qt::LeftButton);
    gate.open();
    finish();
    EXPECT_EQ(result(), 0);
    EXPECT_FALSE(has_line(msg("Erase PRG finish.")));
    emu_.device().reply_limit = -1;
}

// One command file or reply lost during an NES job, of each kind the job
// sends. The job never ends in success over what it stood for: a lost label
// query fails the start (the slot firmware's number decides every read and
// write); any other loss fails the job with its script failure line before
// it saves, so the old file stays. A native whose command was lost stops the
// script at once with a script error, and nothing more goes to the slot; a
// lost erase poll ends the flash before anything is programmed. Only a poll
// whose reply delivers nothing is retried, as any poll that shows no 0xFF is.
TEST_F(NesJobs, ALostCommandFailsTheJobAndKeepsTheOldFile) {
    enum Cart { Nrom, Mmc1, Uxrom };
    enum Ends { AtStart, Fails, Succeeds };
    static constexpr const char* old402 = "NES_PCB02_FW402";
    static constexpr const char* new403 = "NES_L072_FW4";
    enum Lost { File, Reply };
    QPushButton* const dump = w->dump_button;
    QPushButton* const read = w->read_button;
    QPushButton* const write = w->write_button;
    QPushButton* const flash = w->flash_button;
    struct Case {
        const char* name;
        QPushButton* button;
        Cart cart;
        std::uint8_t command;
        int nth;
        Ends ends;
        const char* absent;  // no line begins so
        bool raised;         // a native raised the loss as a script error
        std::vector<std::uint8_t> unsent;
        Lost lost = File;  // the command file, or the reply to it
        const char* label = old402;
        bool phi2 = false;
        bool verify = false;
    } cases[] = {
        {"dump: label", dump, Nrom, 0x01, 1, AtStart, "Start", false, {}},
        {"dump: label reply", dump, Nrom, 0x01, 1, AtStart, "Start", false, {}, Reply},
        {"dump: identification read", dump, Nrom, 0x04, 1, Fails, "Start dump PRG...", false, {0x07, 0x12}},
        {"dump: PRG read", dump, Nrom, 0x04, 7, Fails, "Dump PRG finish.", true, {0x07, 0x12}},
        {"dump: PRG read reply", dump, Nrom, 0x04, 7, Fails, "Dump PRG finish.", true, {0x07, 0x12}, Reply},
        {"dump: CHR read", dump, Nrom, 0x07, 2, Fails, "Dump CHR finish.", true, {0x12}},
        {"dump: status", dump, Nrom, 0x12, 1, Fails, "PRG CRC", false, {}},
        {"dump: status reply", dump, Nrom, 0x12, 1, Fails, "PRG CRC", false, {}, Reply},
        {"dump: register write", dump, Mmc1, 0x05, 3, Fails, "Dump PRG finish.", true, {0x07, 0x12}},
        {"dump: register write batch", dump, Mmc1, 0x13, 3, Fails, "Dump PRG finish.", true, {0x12}, File, new403},
        {"dump: deferred batch", dump, Mmc1, 0x13, 1, Fails, "Dump PRG finish.", true, {0x12}, File, new403, true},
        {"save read: label", read, Mmc1, 0x01, 1, AtStart, "Start", false, {}},
        {"save read: identification read", read, Mmc1, 0x04, 1, Fails, "Read SRAM...", false, {0x05}},
        {"save read: register write", read, Mmc1, 0x05, 2, Fails, "SRAM read finish.", true, {}},
        {"save read: save read", read, Mmc1, 0x04, 6, Fails, "SRAM read finish.", true, {}},
        {"save read: save read reply", read, Mmc1, 0x04, 6, Fails, "SRAM read finish.", true, {}, Reply},
        {"save write: register write", write, Mmc1, 0x05, 3, Fails, "SRAM write finish.", true, {}},
        {"save write: the save", write, Mmc1, 0x05, 6, Fails, "SRAM write finish.", true, {}},
        {"save write: check", write, Mmc1, 0x04, 2, Fails, "SRAM read finish.", true, {}, File, old402, false, true},
        {"flash: label", flash, Nrom, 0x01, 1, AtStart, "Start", false, {}},
        {"flash: configuration", flash, Nrom, 0x0B, 1, Fails, "Erase PRG finish.", true, {0x06, 0x09}},
        {"flash: PRG erase command", flash, Nrom, 0x06, 4, Fails, "Erase PRG finish.", true, {0x09}},
        {"flash: PRG erase poll", flash, Nrom, 0x04, 1, Fails, "Erase PRG finish.", false, {0x08, 0x09}},
        {"flash: CHR erase command", flash, Nrom, 0x08, 1, Fails, "Erase CHR finish.", true, {0x09}},
        {"flash: CHR erase poll", flash, Nrom, 0x07, 1, Fails, "Erase CHR finish.", false, {0x09}},
        {"flash: PRG data", flash, Nrom, 0x09, 3, Fails, "Flash PRG finish.", true, {0x0A}},
        {"flash: CHR data", flash, Nrom, 0x0A, 2, Fails, "Flash CHR finish.", true, {}},
        {"flash: bank register", flash, Uxrom, 0x05, 2, Fails, "Flash PRG finish.", true, {}},
        {"flash: a poll whose reply delivers nothing", flash, Nrom, 0x04, 1, Succeeds, nullptr, false, {}, Reply},
    };
    install_script("0.nut");
    install_script("1.nut");
    install_script("2.nut");
    const emu::Bytes old_file{1, 2, 3};
    const emu::Bytes prg = test_image(0x8000, 130), chr = test_image(0x2000, 131), banked = test_image(0x20000, 132);
    ASSERT_TRUE(write_file(path("nrom.nes"), ines_image(0, prg, chr)));
    ASSERT_TRUE(write_file(path("uxrom.nes"), ines_image(2, banked, {})));
    ASSERT_TRUE(write_file(path("in.sav"), test_image(0x2000, 133)));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::NesCartridge cart;
        cart.mapper = c.cart == Mmc1    ? emu::NesMapper::Mmc1
                      : c.cart == Uxrom ? emu::NesMapper::Uxrom
                                        : emu::NesMapper::Nrom;
        cart.prg = test_image(c.cart == Uxrom ? 0x20000 : 0x8000, 140 + n);
        if (c.cart != Uxrom) cart.chr = test_image(0x2000, 160 + n);
        cart.prg_ram_size = 0x2000;
        cart.mirroring = emu::NesMirroring::Vertical;
        if (cart_ == nullptr) insert(cart, c.label);
        cart_->firmware_label = c.label;
        cart_->insert(cart);
        const QString script = c.cart == Mmc1 ? "1.nut" : c.cart == Uxrom ? "2.nut" : "0.nut";
        select_nes(script);
        sizes("8 KB", "32 KB", "8 KB");
        w->settings->check[0]->setChecked(c.verify);
        w->settings->check[1]->setChecked(c.phi2);
        const bool reads = c.button == w->dump_button || c.button == w->read_button;
        QString file = path(c.cart == Uxrom ? "uxrom.nes" : "nrom.nes");
        if (c.button == w->write_button) file = path("in.sav");
        if (reads) {
            file = path(QStringLiteral("out%1").arg(n));
            ASSERT_TRUE(write_file(file, old_file));
        }
        ++n;
        (c.lost == Reply ? emu_.device().lose_reply : emu_.device().lose_command) = {0x0E, c.command, c.nth};
        // An erase that never began would keep a wait polling for ever.
        nes_delays = 0;
        nes_delay_hook = [this](int polls) {
            if (polls > 20) w->nes_thread->canceled();
        };

        run(c.button, file);
        nes_delay_hook = nullptr;

        EXPECT_TRUE(c.lost == Reply ? emu_.device().lose_reply.lost : emu_.device().lose_command.lost)
            << "the job sent no such command";
        emu_.device().lose_command = {};
        emu_.device().lose_reply = {};
        EXPECT_EQ(result(), c.ends == Succeeds ? 1 : 0) << dump_signals();
        const std::vector<Signal> got = lines();
        ASSERT_FALSE(got.empty());
        if (c.ends == AtStart) {
            expect_lines({err("Device init error.")});
        } else if (c.ends == Fails) {
            const QString failed = reads ? QStringLiteral("Script execute error.")
                                         : QStringLiteral("Script execute error:") + script_path(script);
            EXPECT_TRUE(got.back().same(err(failed))) << dump_signals();
        }
        if (c.absent != nullptr) {
            for (const Signal& s : got) EXPECT_FALSE(s.text.startsWith(QString::fromUtf8(c.absent))) << s;
        }
        bool raised = false;
        for (const Signal& s : got) raised |= s.kind == Signal::Err && s.text.contains("[slot command lost]");
        EXPECT_EQ(raised, c.raised) << dump_signals();
        const std::vector<std::uint8_t> sent = nes_commands();
        for (std::uint8_t command : c.unsent)
            EXPECT_EQ(std::count(sent.begin(), sent.end(), command), 0) << "command " << int(command);
        if (reads) {
            EXPECT_EQ(file_bytes(file), old_file);
        }
        if (c.ends == Succeeds) {
            EXPECT_TRUE(cart_->prg() == prg);
            EXPECT_TRUE(cart_->chr() == chr);
        }
        const std::vector<LogLine> log = log_lines(w->console);
        EXPECT_EQ(std::count(log.begin(), log.end(), LogLine{">Success!", kGreen}), c.ends == Succeeds ? 1 : 0);
        w->console->clear();
    }
}

}  // namespace
