// The window and its jobs with the real Linux layer against the mounted
// emulated device: Info, Dump, save Read and Write as a user runs them, and a
// device that goes away in the middle of a dump.
#include "tests/e2e/mounted_device.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>

#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/main_tab.h"
#include "app/settings.h"
#include "app/threads.h"
#include "device/local_files.h"
#include "systems/sfc/sfc_panel.h"
#include "tests/app/window_owner.h"
#include "tests/support/log_lines.h"

namespace {

using emu::Bytes;
using emu::SfcMapping;

// One megabit in bytes, 0x20000 = 131072, so 8 * kMbit is 0x100000 bytes and 48 * kMbit is
// 0x600000.
constexpr int kMbit = 0x20000;

// The file that every replaced dialog hands back; run_job sets it before each click, so the job
// picks up the path the test chose.
QString dialog_answer;
// Ignores all of its arguments, which lets SetUp put it in place of both the save and the open
// dialog.
QString answer(QWidget*, const QString&, const QString&, const QString&) { return dialog_answer; }

// Gives an empty Bytes when the file cannot be opened, so a dump that wrote nothing never compares
// equal to a non-empty image.
Bytes file_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

// True only if the file opened, was truncated, and every byte of data was written.
bool write_file(const QString& path, const Bytes& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) ==
               static_cast<qint64>(data.size());
}

// Uppercase hex with no prefix and no zero padding, so the expected log lines put "0x" in front of
// it themselves.
QString crc_text(const Bytes& data) {
    return QString::number(crc32_of(data.data(), static_cast<std::uint32_t>(data.size())), 16).toUpper();
}

// A match needs both the text and the colour to be equal.
bool has_line(const std::vector<LogLine>& lines, const LogLine& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
}

class Jobs : public e2e::MountedDevice {
protected:
    // MountedDevice skips when FUSE or root is not available; returning here leaves w null, so
    // TearDown restores no dialogs that were never replaced.
    void SetUp() override {
        MountedDevice::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(dir_.isValid());
        // The program's own dialogs are kept so that TearDown can put them back after the window
        // is gone.
        saved_save_ = save_file_dialog;
        saved_open_ = open_file_dialog;
        save_file_dialog = answer;
        open_file_dialog = answer;
        w = std::make_unique<MainTab>();
        // Each of the three job threads adds its end code to ends_; run_job waits on that list.
        watch(w->dump_thread);
        watch(w->read_thread);
        watch(w->sram_thread);
    }

    void TearDown() override {
        if (w) {
            // The window is destroyed before the dialogs are restored and before the drive is
            // unmounted by the base class.
            destroy_window(w);
            save_file_dialog = saved_save_;
            open_file_dialog = saved_open_;
        }
        MountedDevice::TearDown();
    }

    template <class Thread>
    void watch(Thread* t) {
        // The receiver lives on the GUI thread, so a signal from a worker is queued; it lands in
        // ends_ only while the event loop is pumped. Tests expect 1 after a job that passed and 0
        // after one that failed.
        QObject::connect(t, &Thread::error, w.get(), [this](int e) { ends_.push_back(e); });
    }

    // Clicks the job's button with the file the dialog answers, and runs the
    // GUI thread until the job has ended and its thread finished.
    void run_job(QPushButton* button, QThread* thread, const QString& file) {
        dialog_answer = file;
        // Only an ending that is newer than this count ends the wait, so earlier jobs' entries do
        // not count.
        const std::size_t before = ends_.size();
        // Clearing the pane first makes lines() see only this job's output.
        w->console->clear();
        button->click();
        QElapsedTimer timer;
        timer.start();
        // Pumps events in slices of at most 50 ms and gives up after 120 s, so a hung job fails
        // the test instead of blocking it.
        while (ends_.size() == before && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_GT(ends_.size(), before) << "the job never ended";
        // The job's end signal can come before its thread returns; waiting here keeps the next job
        // from starting while that thread still runs.
        ASSERT_TRUE(thread->wait(60000));
        // Delivers whatever the worker queued before it finished.
        QCoreApplication::processEvents();
    }

    void info() {
        w->console->clear();
        // The tests read lines() right after this call without pumping events, so Info's lines are
        // already in the pane when click() returns.
        w->info_button->click();
    }

    // The log pane's lines up to the window's closing line of a job, which
    // a separator follows.
    std::vector<LogLine> lines() const {
        std::vector<LogLine> out;
        for (const LogLine& l : log_lines(w->console)) {
            out.push_back(l);
            // The loop stops at the first closing line, so the result's back() is that line; if
            // neither closing line appears, every line is returned.
            if (l.text == ">Success!" || l.text == ">Operation failure.") break;
        }
        return out;
    }

    // Files live in the fixture's temporary folder, which goes away with the fixture.
    QString path(const QString& name) const { return dir_.filePath(name); }

    std::unique_ptr<MainTab> w;
    std::vector<int> ends_;
    QTemporaryDir dir_;

private:
    FileDialog saved_save_ = nullptr;
    FileDialog saved_open_ = nullptr;
};

// Each cartridge is one row of this folder's title table, keyed by the CRC-32
// of the 8 KB that its board shows at $00:E000.
TEST_F(Jobs, InfoIdentifiesTheCartridgeAndDumpWritesItByteExact) {
    struct Case {
        const char* title;
        SfcMapping board;
        int size;
        std::uint32_t seed;
        MmcType preset;
        const char* type_line;
    } cases[] = {
        {"E2E LoROM", SfcMapping::LoRom, 8 * kMbit, 101, LOROM, "MMC type: lorom"},
        {"E2E ExHiROM", SfcMapping::ExHiRom, 48 * kMbit, 102, EXHIROM, "MMC type: exhirom"},
        {"E2E SPC7110", SfcMapping::Spc7110, 40 * kMbit, 103, SPC7110, "Enhancement: SPC7110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case puts a new cartridge into the same slot, replacing the one before.
        insert(c.board, static_cast<std::size_t>(c.size), c.seed);
        // insert builds the cartridge from test_image with the same size and seed, so this is the
        // exact ROM the dump should produce.
        const Bytes rom = test_image(static_cast<std::size_t>(c.size), c.seed);

        info();
        const auto shown = lines();
        EXPECT_TRUE(has_line(shown, {"--Device information--", kGreen}));
        EXPECT_TRUE(has_line(shown, {"Device: SFC_PCB02_V100", kWhite}));
        EXPECT_TRUE(has_line(shown, {QStringLiteral("Title: ") + c.title, kWhite}));
        EXPECT_TRUE(has_line(shown, {c.type_line, kWhite}));
        // Info must leave the mapping preset and the ROM size in the globals, because the dump
        // that follows reads them.
        EXPECT_EQ(sfc_get_mmc_type(), c.preset);
        EXPECT_EQ(sfc_get_rom_size(), c.size);

        // Forgets the traffic from Info, so the read count below covers the dump alone.
        drive_->clear_events();
        const QString file = path(QStringLiteral("%1.sfc").arg(c.seed));
        run_job(w->dump_button, w->dump_thread, file);
        // An ASSERT inside run_job only returns from the helper; this line stops the test as well.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ends_.back(), 1);
        EXPECT_TRUE(file_bytes(file) == rom) << "the dumped file differs from the cartridge";
        const auto dumped = lines();
        ASSERT_FALSE(dumped.empty());
        EXPECT_EQ(dumped.back(), (LogLine{">Success!", kGreen}));
        // For the LoROM case this is "Save file 1048576 Bytes(CRC32:0x…):".
        EXPECT_TRUE(has_line(
            dumped, {QStringLiteral("Save file %1 Bytes(CRC32:0x%2):").arg(c.size).arg(crc_text(rom)), kWhite}));
        // Every 32 KB chunk was one read that reached the device.
        int window_reads = 0;
        for (const emu::Event& e : events_of(emu::Event::FileRead))
            window_reads += e.name == "DUMP.ROM" && e.count == 0x8000;
        // 8 Mbit is 0x100000 / 0x8000 = 32 reads, 48 Mbit is 192 and 40 Mbit is 160; reads of any
        // other name or length are not counted.
        EXPECT_EQ(window_reads, c.size / 0x8000);
    }
}

TEST_F(Jobs, SaveWriteWithCheckThenSaveReadRoundTrip) {
    struct Case {
        const char* title;
        SfcMapping board;
        int rom_size;
        std::uint32_t seed;
    } cases[] = {
        {"LoROM board, save at $70:0000", SfcMapping::LoRom, 8 * kMbit, 101},
        {"ExHiROM board, save at $30:6000", SfcMapping::ExHiRom, 48 * kMbit, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // 0x2000 bytes of save RAM is 64 Kbit, the size that Info is expected to preset.
        emu::SfcCart& cart = insert(c.board, static_cast<std::size_t>(c.rom_size), c.seed, 0x2000);
        info();  // presets the mapping type and the 64 Kbit save from the title row
        ASSERT_EQ(sfc_get_ram_size(), 0x2000);
        // With this box ticked, the write is followed by the pass whose "Check success." line is
        // asserted below.
        w->settings->check[0]->setChecked(true);

        // The seed + 50 keeps the save image different from the ROM image of the same case.
        const Bytes save = test_image(0x2000, c.seed + 50);
        const QString in = path(QStringLiteral("in%1.srm").arg(c.seed));
        ASSERT_TRUE(write_file(in, save));
        run_job(w->write_button, w->sram_thread, in);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ends_.back(), 1);
        EXPECT_TRUE(has_line(lines(), {"Check success.", kWhite}));
        {
            // The FUSE server thread touches the cartridge, so the save RAM is read under the
            // device's lock.
            std::lock_guard<std::recursive_mutex> lock(device_.mutex());
            EXPECT_TRUE(cart.sram() == save) << "the save RAM does not hold the file";
        }

        const QString out = path(QStringLiteral("out%1.srm").arg(c.seed));
        run_job(w->read_button, w->read_thread, out);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ends_.back(), 1);
        // A round trip through the device: the bytes written from the file come back byte for
        // byte.
        EXPECT_TRUE(file_bytes(out) == save) << "the save read back differs from the one written";
        EXPECT_TRUE(
            has_line(lines(), {QStringLiteral("Save file 8192 Bytes(CRC32:0x%1):").arg(crc_text(save)), kWhite}));
    }
}

// The device goes away after half the chunks: the job must not pass off the
// bytes it could not read as a dump.
class DeviceGone : public Jobs, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceGone, MidDumpEndsTheJobWithARedLineAndNoFile) {
    // false pulls the files while the mount stays; true detaches the mount itself.
    const bool unmount = GetParam();
    const int size = 8 * kMbit;
    insert(SfcMapping::LoRom, static_cast<std::size_t>(size), 101);
    info();
    ASSERT_EQ(sfc_get_rom_size(), size);

    // Set on the worker thread and read on the test thread, so it is atomic.
    std::atomic<bool> gone{false};
    // In the worker thread, between two chunks.
    QObject::connect(
        w->dump_thread, &DumpThread::set_progress, w->dump_thread,
        [&](int ile, int max) {
            // max == size ignores progress from anything but the full image; ile >= size / 2 first
            // holds after 0x80000 bytes, that is 16 of the 32 chunks, and exchange() makes the
            // removal happen once.
            if (max == size && ile >= size / 2 && !gone.exchange(true)) {
                if (unmount)
                    unmount_under_the_program();
                else
                    pull_files();
            }
        },
        Qt::DirectConnection);

    const QString file = path(QStringLiteral("gone.sfc"));
    run_job(w->dump_button, w->dump_thread, file);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(gone.load());
    // 0 is the failure end code, where a dump that passed gives 1.
    EXPECT_EQ(ends_.back(), 0);
    EXPECT_FALSE(QFileInfo::exists(file)) << "a file was written from a device that had gone";
    const auto shown = lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), (LogLine{">Operation failure.", kRed}));
    // The first chunk after the device went, at half the image.
    EXPECT_EQ(shown[shown.size() - 2], (LogLine{QStringLiteral("Read error : %1").arg(size / 2), kRed}));
    EXPECT_FALSE(has_line(shown, {"Dump finished.", kWhite}));
}

TEST_F(Jobs, SaveWriteToAVanishedDeviceEndsWithTheChunkThatFailed) {
    insert(SfcMapping::LoRom, static_cast<std::size_t>(8 * kMbit), 101, 0x2000);
    info();
    ASSERT_EQ(sfc_get_ram_size(), 0x2000);
    // Unticked so that no check pass runs after the write, and the write error is the last red
    // line before the closing one.
    w->settings->check[0]->setChecked(false);
    // The files vanish after the second 2 KB chunk has been written.
    QObject::connect(
        w->sram_thread, &SRAMThread::set_progress, w->sram_thread,
        [&](int ile, int max) {
            // 0x2000 bytes in 2 KB chunks is 4 chunks; ile reaches 4096 after the second, so the
            // third chunk, starting at 4096, is the one that fails.
            if (max == 0x2000 && ile == 4096) pull_files();
        },
        Qt::DirectConnection);
    const QString in = path(QStringLiteral("in.srm"));
    ASSERT_TRUE(write_file(in, test_image(0x2000, 77)));
    run_job(w->write_button, w->sram_thread, in);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ends_.back(), 0);
    const auto shown = lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], (LogLine{"Write error : 4096", kRed}));
    EXPECT_EQ(shown.back(), (LogLine{">Operation failure.", kRed}));
    EXPECT_FALSE(has_line(shown, {"Write finished.", kWhite}));
}

INSTANTIATE_TEST_SUITE_P(E2E, DeviceGone, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& p) {
    // Names each instance after what is taken away: false is FilesGone and true is
    // FileSystemUnmounted.
    return p.param ? "FileSystemUnmounted" : "FilesGone";
});

}  // namespace
