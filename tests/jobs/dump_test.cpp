// ROM dumps through the Dump button: launcher, DumpThread, the SFC mappers,
// the slot commands and the emulated cartridge of each board.
#include "tests/jobs/job_fixture.h"
#include "tests/platform/test_util.h"

#include <QDir>

#include <optional>

namespace {

using emu::Bytes;
using emu::SfcMapping;

// One bank-register write seen by the emulated device; equality compares both address and value,
// so EXPECT_EQ can match whole expected lists in order.
struct RegisterWrite {
    std::uint32_t address;
    std::uint8_t value;
    bool operator==(const RegisterWrite& o) const { return address == o.address && value == o.value; }
};

// Lets gtest print mismatched writes as $address=value in hex, for example $4833=2.
std::ostream& operator<<(std::ostream& os, const RegisterWrite& w) {
    return os << std::hex << "$" << w.address << "=" << int(w.value);
}

class Dump : public JobTest {
protected:
    // Keeps the command files whose bytes 1 and 2 are 0x0F and 0x03. The address is the 3-byte
    // little-endian field at byte 3 and the value is byte 7. The list is in the order the device
    // received the files.
    std::vector<RegisterWrite> register_writes() {
        std::vector<RegisterWrite> out;
        for (const Bytes& f : emu_.command_files())
            if (f[1] == 0x0F && f[2] == 0x03) out.push_back({field_le(f, 3, 3), f[7]});
        return out;
    }
    // The offset of each FileRead event on DUMP.ROM, in order, which is one entry per chunk read
    // through the window.
    std::vector<std::uint32_t> window_reads() {
        std::vector<std::uint32_t> out;
        for (const emu::Event& e : events_of(emu::Event::FileRead))
            if (e.name == "DUMP.ROM") out.push_back(e.offset);
        return out;
    }
    // Answers the file dialog with file, presses Dump, and blocks until the dump thread has
    // finished.
    void dump(const QString& file) {
        dialog_answer = file;
        w->dump_button->click();
        finish(w->dump_thread);
    }
};

// 0x20000 bytes = 1 Mbit, so 8 * kMbit is 1 MiB and 48 * kMbit is 6 MiB.
constexpr int kMbit = 0x20000;

// For each board, the file must equal the cartridge's ROM byte for byte. The bank writes must
// match the case's list exactly, and the log lines must match. There must be one window read per
// 0x8000-byte chunk: 8 Mbit gives 0x100000 / 0x8000 = 32 reads, and 48 Mbit gives 192.
TEST_F(Dump, EveryBoardDumpsByteExactWithItsBankRegisterWrites) {
    struct Case {
        const char* name;
        MmcType type;
        SfcMapping board;
        int size;
        std::optional<std::uint8_t> header;  // byte at $00:FFC9
        std::vector<RegisterWrite> writes;
    } cases[] = {
        {"LoROM 8 Mbit", LOROM, SfcMapping::LoRom, 8 * kMbit, {}, {}},
        {"HiROM 32 Mbit", HIROM, SfcMapping::HiRom, 32 * kMbit, {}, {}},
        {"ExHiROM 48 Mbit", EXHIROM, SfcMapping::ExHiRom, 48 * kMbit, {}, {}},
        {"Derby Stallion 96, 24 Mbit", DERBY_STALLION_96, SfcMapping::Derby96, 24 * kMbit, {}, {}},
        {"SPC7110 40 Mbit",
         SPC7110,
         SfcMapping::Spc7110,
         40 * kMbit,
         {},
         {{0x004834, 0xFF}, {0x004833, 0}, {0x004833, 1}, {0x004833, 2}, {0x004833, 3}}},
        {"SDD-1 32 Mbit",
         SDD1,
         SfcMapping::Sdd1,
         32 * kMbit,
         {},
         {{0x004804, 0}, {0x004804, 1}, {0x004804, 2}, {0x004804, 3}}},
        {"CX4 '2', 12 Mbit", CX4, SfcMapping::Cx4, 12 * kMbit, 0x32, {{0x007F52, 0}}},
        {"CX4 '3', 16 Mbit", CX4, SfcMapping::Cx4, 16 * kMbit, 0x33, {{0x007F52, 1}}},
    };
    // n gives each case its own image seed and file name, so a file left by an earlier case cannot
    // satisfy a later check.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rom = test_image(static_cast<std::size_t>(c.size), 10 + n);
        // Offset 0x7FC9 holds the byte at $00:FFC9. In the cases, '2' (0x32) leads to $7F52 = 0
        // and '3' (0x33) leads to $7F52 = 1.
        if (c.header) rom[0x7FC9] = *c.header;
        slot_->insert(std::make_unique<emu::SfcCart>(c.board, rom, 0));
        choose_mmc(c.type);
        choose_rom_size(c.size);
        const QString file = path(QStringLiteral("rom%1.sfc").arg(n++));
        // Console, signal list and emulator log are reset, so the checks below see only this dump.
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        signals_.clear();
        emu_.clear_log();

        dump(file);

        EXPECT_TRUE(file_bytes(file) == rom) << "the file differs from the cartridge's ROM";
        EXPECT_EQ(register_writes(), c.writes);
        // The size is always a multiple of 0x8000 here, so the division is exact.
        EXPECT_EQ(window_reads().size(), static_cast<std::size_t>(c.size / 0x8000));
        const std::vector<LogLine> expected = {
            {"Start dump rom to file:" + file, kGreen},
            {"Dump finished.", kWhite},
            {QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(c.size).arg(crc_text(rom)), kWhite},
            {file, kWhite},
            {">Success!", kGreen},
        };
        EXPECT_EQ(job_lines(), expected);
        EXPECT_TRUE(idle());
    }
}

// The expected order is the 128 chunks from $C00000 to $FF8000 (4 MiB), then the 64 chunks from
// $400000 to $5F8000 (2 MiB), 192 in all, and the file must still equal the ROM.
TEST_F(Dump, ExHiRomReadsTheUpperBanksFirstThenTheLowerOnes) {
    Bytes rom = test_image(48 * kMbit, 4);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::ExHiRom, rom, 0));
    choose_mmc(EXHIROM);
    choose_rom_size(48 * kMbit);
    dump(path("exhirom.sfc"));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t a = 0xC00000; a <= 0xFF8000; a += 0x8000) expected.push_back(a);
    for (std::uint32_t a = 0x400000; a <= 0x5F8000; a += 0x8000) expected.push_back(a);
    EXPECT_EQ(window_reads(), expected);
    EXPECT_TRUE(file_bytes(path("exhirom.sfc")) == rom);
}

TEST_F(Dump, HalfWindowFirmwareSelectsTheHalfBeforeEveryRead) {
    Bytes rom = test_image(32 * kMbit, 5);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::HiRom, rom, 0));
    slot_->set_firmware("SFC_L072_FW", 300);
    choose_mmc(HIROM);
    choose_rom_size(32 * kMbit);
    dump(path("half.sfc"));
    EXPECT_TRUE(file_bytes(path("half.sfc")) == rom);
    // 32 Mbit / 0x8000 = 128 chunks, so exactly 128 commands of kind 0x04 are expected, one per
    // chunk.
    EXPECT_EQ(commands_of(0x04), 32 * kMbit / 0x8000);
}

// One command file that never reaches the device: the bank register, the CX4
// header byte or the slot firmware label it stood for is missing. The dump
// fails at the chunk that needed it (at its start for the label, which
// chooses the window access), and the file that was there stays.
TEST_F(Dump, ALostCommandFailsTheDumpWhereItWasNeededAndKeepsTheOldFile) {
    // These fill the second byte of lose_command, the command kind after 0x0F; kBankWrite matches
    // the 0x03 that register_writes filters on.
    constexpr std::uint8_t kLabel = 0x01, kByteRead = 0x02, kBankWrite = 0x03;
    // -1 can never be a chunk offset, so it marks the cases that fail at the start entry.
    constexpr int kAtStart = -1;
    struct Board {
        MmcType type;
        SfcMapping mapping;
        int size;
    };
    const Board lorom{LOROM, SfcMapping::LoRom, 8 * kMbit}, hirom{HIROM, SfcMapping::HiRom, 32 * kMbit},
        exhirom{EXHIROM, SfcMapping::ExHiRom, 48 * kMbit}, derby96{DERBY_STALLION_96, SfcMapping::Derby96, 24 * kMbit},
        spc7110{SPC7110, SfcMapping::Spc7110, 24 * kMbit}, sdd1{SDD1, SfcMapping::Sdd1, 32 * kMbit},
        cx4{CX4, SfcMapping::Cx4, 12 * kMbit};
    struct Case {
        const char* name;
        Board board;
        std::uint8_t command;
        int nth;        // among the dump's commands of its kind
        int failed_at;  // the chunk whose read fails; kAtStart: the start entry fails
    } cases[] = {
        {"LoROM label", lorom, kLabel, 1, kAtStart},
        {"HiROM label", hirom, kLabel, 1, kAtStart},
        {"ExHiROM label", exhirom, kLabel, 1, kAtStart},
        {"Derby Stallion 96 label", derby96, kLabel, 1, kAtStart},
        {"SPC7110 label", spc7110, kLabel, 1, kAtStart},
        {"SPC7110 $4834 at the start", spc7110, kBankWrite, 1, 0},
        {"SPC7110 $4833 at 1 MB", spc7110, kBankWrite, 2, 0x100000},
        {"SPC7110 $4833 at 2 MB", spc7110, kBankWrite, 3, 0x200000},
        {"SDD-1 label", sdd1, kLabel, 1, kAtStart},
        {"SDD-1 $4804 at 0 MB", sdd1, kBankWrite, 1, 0},
        {"SDD-1 $4804 at 1 MB", sdd1, kBankWrite, 2, 0x100000},
        {"SDD-1 $4804 at 2 MB", sdd1, kBankWrite, 3, 0x200000},
        {"SDD-1 $4804 at 3 MB", sdd1, kBankWrite, 4, 0x300000},
        {"CX4 label", cx4, kLabel, 1, kAtStart},
        {"CX4 header byte", cx4, kByteRead, 1, 0},
        {"CX4 $7F52", cx4, kBankWrite, 1, 0},
    };
    const Bytes old_file{1, 2, 3};
    int n = 0;
    // Every case runs under firmware 400 and firmware 300; versions below 320 get the L072 label,
    // the others PCB02.
    for (int firmware : {400, 300}) {
        slot_->set_firmware(firmware < 320 ? "SFC_L072_FW" : "SFC_PCB02_FW", firmware);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", firmware " << firmware);
            Bytes rom = test_image(static_cast<std::size_t>(c.board.size), 30 + n);
            if (c.board.type == CX4) rom[0x7FC9] = 0x33;  // the layout that needs $7F52 = 1
            slot_->insert(std::make_unique<emu::SfcCart>(c.board.mapping, rom, 0));
            choose_mmc(c.board.type);
            choose_rom_size(c.board.size);
            const QString file = path(QStringLiteral("lost%1.sfc").arg(n++));
            // The old three bytes are written first, so a failed dump must leave them untouched.
            ASSERT_TRUE(write_file(file, old_file));
            w->console->clear();
            w->console->append_ok(QStringLiteral("mark"));
            signals_.clear();
            // Drops the nth command file of kind {0x0F, command}; lost is set once that happens,
            // and the check below relies on it.
            emu_.device().lose_command = {0x0F, c.command, c.nth};

            dump(file);

            EXPECT_TRUE(emu_.device().lose_command.lost) << "the dump sent no such command";
            std::vector<LogLine> expected;
            // A lost label fails at the start with no start line; any other loss prints the start
            // line, then the read error at the failing chunk's offset.
            if (c.failed_at == kAtStart) {
                expected = {{"Device init error.", kRed}, {">Operation failure.", kRed}};
            } else {
                expected = {{"Start dump rom to file:" + file, kGreen},
                            {QStringLiteral("Read error : %1").arg(c.failed_at), kRed},
                            {">Operation failure.", kRed}};
            }
            EXPECT_EQ(job_lines(), expected);
            EXPECT_EQ(file_bytes(file), old_file);
        }
    }
    // Cleared so later tests lose no commands.
    emu_.device().lose_command = {};
}

TEST_F(Dump, SignalsFollowTheReportingOrderAndTheWindowIsBusyUntilTheEnd) {
    Bytes rom = test_image(kMbit, 6);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
    choose_mmc(LOROM);
    choose_rom_size(kMbit);
    const QString file = path("order.sfc");
    dump(file);
    // 1 Mbit = 131072 bytes = four 32768-byte chunks, so progress runs 0 of 1, then 32768 to
    // 131072 of 131072, and then resets to 1 of 1 before ended(1).
    expect_signals({ok("Start dump rom to file:" + file), progress(0, 1), progress(32768, 131072),
                    progress(65536, 131072), progress(98304, 131072), progress(131072, 131072), msg("Dump finished."),
                    msg(QStringLiteral("Save file 131072 Bytes(CRC32:0x%1):").arg(crc_text(rom))), msg(file),
                    progress(1, 1), ended(1)});
    // Every signal except the last must arrive while the window is still busy.
    for (std::size_t i = 0; i + 1 < signals_.size(); ++i) EXPECT_TRUE(signals_[i].busy) << "signal " << i;
    // The window's print_error ran before the last record: idle, bar reset.
    EXPECT_FALSE(signals_.back().busy);
    EXPECT_TRUE(idle());
    EXPECT_EQ(w->progress->value(), 0);
    EXPECT_EQ(w->progress->maximum(), 1);
    // The thread keeps its size and entry points after the run: kMbit, sfc_rom_init and
    // sfc_rom_read for LoROM.
    EXPECT_EQ(w->dump_thread->size, kMbit);
    EXPECT_EQ(w->dump_thread->init, &sfc_rom_init);
    EXPECT_EQ(w->dump_thread->read, &sfc_rom_read);
}

TEST_F(Dump, CancelDuringTheChunksEndsWithoutTextAndWithoutFile) {
    Bytes rom = test_image(8 * kMbit, 7);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
    choose_mmc(LOROM);
    choose_rom_size(8 * kMbit);
    struct Case {
        const char* name;
        int stop_at;  // the chunk progress at which Cancel is clicked
    } cases[] = {{"after the second chunk", 2 * 0x8000}, {"during the last chunk", 8 * kMbit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("cancel%1.sfc").arg(c.stop_at));
        ASSERT_TRUE(write_file(file, {1, 2, 3}));
        signals_.clear();
        Gate gate;
        // DirectConnection runs the lambda on the dump thread as it reports progress. The Cancel
        // click therefore happens between arrive and open, at a known chunk.
        auto hold = QObject::connect(
            w->dump_thread, &DumpThread::set_progress, w->dump_thread,
            [&gate, &c](int ile, int) {
                if (ile == c.stop_at) gate.arrive();
            },
            Qt::DirectConnection);
        dialog_answer = file;
        w->dump_button->click();
        EXPECT_TRUE(gate.wait_arrived()) << "the dump never reached chunk " << c.stop_at;
        w->cancel_button->click();
        gate.open();
        finish(w->dump_thread);
        QObject::disconnect(hold);

        ASSERT_GE(signals_.size(), 3u);
        const std::size_t n = signals_.size();
        // The last three signals are the progress at the stop point, the reset to 1 of 1, and
        // ended(0).
        EXPECT_TRUE(signals_[n - 3].same(progress(c.stop_at, 8 * kMbit))) << dump_signals();
        EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_[n - 1].same(ended(0)));
        // A cancel prints neither a message nor an error.
        for (const Signal& s : signals_) EXPECT_FALSE(s.kind == Signal::Msg || s.kind == Signal::Err) << s;
        EXPECT_EQ(file_bytes(file), (Bytes{1, 2, 3})) << "the file that was there was touched";
        EXPECT_TRUE(idle());
    }
}

// A file that could be written when the job started but not at its end (the
// disk filled up meanwhile; here a file-size limit stands in for it): the
// reads are done, the old file stays as it was.
TEST_F(Dump, AWriteThatFailsAfterTheReadsIsAFailureAndLeavesTheOldFile) {
    Bytes rom = test_image(kMbit, 8);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
    choose_mmc(LOROM);
    choose_rom_size(kMbit);
    const QString file = path("old.sfc");
    ASSERT_TRUE(write_file(file, {9, 9}));
    // The 4096-byte limit lies below the 131072-byte dump, so every read completes but the final
    // write cannot.
    platform_test::with_file_size_limit(4096, [&] { dump(file); });

    const std::size_t n = signals_.size();
    ASSERT_GE(n, 4u);
    EXPECT_TRUE(signals_[n - 4].same(msg("Dump finished."))) << dump_signals();
    EXPECT_TRUE(signals_[n - 3].same(err("Can not write file :" + file)));
    EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_[n - 1].same(ended(0)));
    // All four chunks were read before the write failed.
    EXPECT_EQ(window_reads().size(), static_cast<std::size_t>(kMbit / 0x8000));
    EXPECT_EQ(file_bytes(file), (Bytes{9, 9}));
    // Only old.sfc is left, so the failed write leaves no temporary or partial file in the folder.
    EXPECT_EQ(QDir(path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.sfc"});
}

// The thread's fields are set directly rather than through the panel, to reach combinations the
// panel would not produce.
TEST_F(Dump, FailuresBeforeTheReadsEndWithTheirLineAndTouchNothing) {
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(kMbit, 9), 0));
    struct Case {
        const char* name;
        int size;
        InitEntry init;
        TransferEntry read;
        bool device_touched;
        const char* text;
    } cases[] = {
        {"no start entry", kMbit, nullptr, sfc_rom_read, false, "Not support now."},
        {"no read entry", kMbit, sfc_rom_init, nullptr, false, "Not support now."},
        {"size 0", 0, sfc_rom_init, sfc_rom_read, false, "Error rom size."},
        {"size not a whole number of chunks", kMbit + 1, sfc_rom_init, sfc_rom_read, true, "Error rom size."},
        {"size the panel lacks", -1, sfc_rom_init, sfc_rom_read, true, "client init error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signals_.clear();
        emu_.clear_log();
        const QString file = path("never.sfc");
        w->dump_thread->file_name = file;
        w->dump_thread->size = c.size;
        w->dump_thread->init = c.init;
        w->dump_thread->read = c.read;
        w->setEnabledButtons(false);
        w->dump_thread->start();
        finish(w->dump_thread);
        ASSERT_GE(signals_.size(), 3u);
        const std::size_t n = signals_.size();
        EXPECT_TRUE(signals_[n - 3].same(err(c.text))) << dump_signals();
        EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_[n - 1].same(ended(0)));
        // When the device is untouched, the error, the reset and ended(0) are the only signals.
        if (!c.device_touched) {
            EXPECT_EQ(signals_.size(), 3u);
        }
        // Only the cases that pass the first checks (kMbit + 1 and -1) reach the device.
        EXPECT_EQ(!emu_.log().empty(), c.device_touched);
        EXPECT_TRUE(window_reads().empty());
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(Dump, NoDeviceIsADeviceInitError) {
    // With drive_face false, the device is not found, so the dump stops at init and creates no
    // file.
    emu_.device().drive_face = false;
    choose_rom_size(kMbit);
    dump(path("x.sfc"));
    expect_signals({err("Device init error."), progress(1, 1), ended(0)});
    EXPECT_FALSE(QFile::exists(path("x.sfc")));
}

}  // namespace
