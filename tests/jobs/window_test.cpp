// The launchers' file dialogs and states, Cancel across the thread objects,
// and closing the window while a job runs.
#include "tests/jobs/job_fixture.h"

#include <QCloseEvent>

#include <algorithm>

#include "device/device_info.h"

namespace {

using emu::Bytes;
using emu::SfcMapping;

// Groups the launcher tests under the shared job fixture; the class adds nothing of its own.
class Launchers : public JobTest {};

// Each launcher opens exactly one dialog with its own save flag, caption and filter, starting in
// ".", and a cancelled dialog leaves the window idle, with no job signal, no new console line and
// no call on the emulated device.
TEST_F(Launchers, EachFileLauncherAsksWithItsCaptionFilterAndStartFolder) {
    struct Case {
        // A pointer to member lets one loop click every button through (w.get()->*c.button).
        QPushButton* MainTab::*button;
        bool save;
        const char* caption;
        const char* filter;
    } cases[] = {
        {&MainTab::dump_button, true, "Read ROM to...", "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)"},
        {&MainTab::flash_button, false, "Flash ROM from...", "SFC/SNES Rom (*.sfc *.smc);;All Rom (*.*)"},
        {&MainTab::read_button, true, "Read SAVE to...", "SFC/SNES save (*.srm);;All files (*.*)"},
        {&MainTab::write_button, false, "Write SAVE from...", "SFC/SNES save (*.srm);;All files (*.*)"},
    };
    // Snapshot of the console; any line logged by one of the four cancelled launches would make
    // the final comparison fail.
    const std::vector<LogLine> before = log_lines(w->console);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Cleared per case so the size check counts only this button's dialog.
        dialog_calls.clear();
        dialog_answer.clear();  // the user cancels the dialog
        (w.get()->*c.button)->click();
        ASSERT_EQ(dialog_calls.size(), 1u);
        EXPECT_EQ(dialog_calls[0].save, c.save);
        EXPECT_EQ(dialog_calls[0].caption, c.caption);
        EXPECT_EQ(dialog_calls[0].dir, ".");
        EXPECT_EQ(dialog_calls[0].filter, c.filter);
        EXPECT_TRUE(idle());
        // Lets any queued signal from the click arrive before signals_ is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(signals_.empty());
    }
    EXPECT_EQ(log_lines(w->console), before);
    EXPECT_TRUE(emu_.log().empty());
}

// The launchers store the panel's sizes and Verify tick, plus the SFC init, read and write
// routines, on the thread objects, where they can still be read after each job ends.
TEST_F(Launchers, LaunchersCopyThePanelValuesAndTheRowEntries) {
    // 2048 bytes of save RAM match the chosen RAM size and the 2048-byte save file written below.
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 2048));
    choose_rom_size(0x100000);
    choose_ram_size(2048);
    tick_verify(true);
    ASSERT_TRUE(write_file(path("s.srm"), test_image(2048, 2)));
    dialog_answer = path("s.srm");
    w->write_button->click();
    // The click has started the job before finish() is called.
    EXPECT_TRUE(busy());
    finish(w->sram_thread);
    EXPECT_EQ(w->sram_thread->file_name, path("s.srm"));
    EXPECT_EQ(w->sram_thread->size, 2048);
    EXPECT_EQ(w->sram_thread->verify, 1);
    EXPECT_EQ(w->sram_thread->init, &sfc_save_init);
    EXPECT_EQ(w->sram_thread->read, &sfc_save_read);
    EXPECT_EQ(w->sram_thread->write, &sfc_save_write);

    dialog_answer = path("f.sfc");
    write_file(path("f.sfc"), {1});
    signals_.clear();
    w->flash_button->click();
    finish(w->flash_thread);
    EXPECT_EQ(w->flash_thread->verify, 1);
    EXPECT_EQ(w->flash_thread->init, &sfc_flash_init);
    EXPECT_EQ(w->flash_thread->read, &sfc_rom_read);
    EXPECT_EQ(w->flash_thread->write, &sfc_flash_write);

    dialog_answer = path("r.sfc");
    signals_.clear();
    w->dump_button->click();
    finish(w->dump_thread);
    // The dump size is the chosen 0x100000, not the cart's 0x8000-byte image.
    EXPECT_EQ(w->dump_thread->size, 0x100000);
}

// With drive_face false, the update launcher logs a red line beginning "Open device error." and
// never starts its thread.
TEST_F(Launchers, UpdateWithoutDeviceStartsNothing) {
    emu_.device().drive_face = false;
    w->update_button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->update_thread->isRunning());
    EXPECT_TRUE(signals_.empty());
    const std::vector<LogLine> lines = log_lines(w->console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().colour, kRed);
    EXPECT_TRUE(lines.back().text.startsWith("Open device error."));
}

TEST_F(Launchers, ACancelClickWhileIdleDoesNotCancelTheNextJob) {
    Bytes rom = test_image(0x40000, 3);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
    choose_rom_size(0x40000);
    // Every object's slot is connected to Cancel; a stray click sets all flags.
    w->cancel_button->setEnabled(true);
    // The click sets the cancel flag on all six objects, even though no job is running.
    w->cancel_button->click();
    EXPECT_TRUE(w->dump_thread->cancel_flag.load());
    EXPECT_TRUE(w->read_thread->cancel_flag.load());
    EXPECT_TRUE(w->flash_thread->cancel_flag.load());
    EXPECT_TRUE(w->sram_thread->cancel_flag.load());
    EXPECT_TRUE(w->update_thread->cancel_flag.load());
    EXPECT_TRUE(w->nes_thread->cancel_flag.load());
    // Re-enables the buttons, as the end of a job would.
    w->setEnabledButtons(true);
    dialog_answer = path("next.sfc");
    w->dump_button->click();
    finish(w->dump_thread);
    // The dump must still end with ended(1) and write the whole 0x40000-byte image, so the stale
    // flag from the idle click cannot cancel it.
    EXPECT_TRUE(signals_.back().same(ended(1)));
    EXPECT_TRUE(file_bytes(path("next.sfc")) == rom);
}

TEST_F(Launchers, ClosingTheWindowDuringASaveWriteLetsTheWriteAndItsCheckEnd) {
    // A save left part new, part old is worse than a finished one: closing
    // waits for the Write and its check, as it does for an update.
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x8000, 1), 131072));
    // With 131072 bytes written in 2048-byte steps, the hook below holds the job at progress 6144.
    choose_ram_size(131072);
    tick_verify(true);
    const Bytes save = test_image(131072, 4);
    ASSERT_TRUE(write_file(path("c.srm"), save));
    // Hold the job after its third chunk until the window has begun to close
    // (it asks the other jobs to stop first); the wait is bounded.
    std::atomic<bool> held{false};
    std::atomic<bool> close_seen{false};
    QObject::connect(
        w->sram_thread, &SRAMThread::set_progress, w->sram_thread,
        [&](int ile, int) {
            // exchange() makes the hold happen only once. Through the DirectConnection the hook
            // runs on the job thread, so the write blocks inside its own progress signal.
            if (ile != 3 * 2048 || held.exchange(true)) return;
            // Becomes true only if dump_thread's cancel flag rose within the bounded wait, which
            // shows that close() had started asking the other jobs to stop.
            close_seen = wait_until([this] { return w->dump_thread->cancel_flag.load(); });
        },
        Qt::DirectConnection);
    dialog_answer = path("c.srm");
    w->write_button->click();
    // Not ASSERT: the close below must end the job before its hook's locals go.
    EXPECT_TRUE(wait_until([&] { return held.load(); })) << "the write never reached its third chunk";
    w->show();
    {
        Watchdog guard("closing the window during a save write");
        EXPECT_TRUE(w->close());
    }
    // close() returned only once the job had ended, and the write ran whole.
    EXPECT_TRUE(close_seen.load());
    EXPECT_TRUE(w->sram_thread->isFinished());
    // Close raised the other jobs' flags but not the save write's, so the write was never
    // cancelled.
    EXPECT_FALSE(w->sram_thread->cancel_flag.load());
    // The cart's save RAM must hold all 131072 bytes of the file.
    EXPECT_TRUE(slot_->cart()->sram() == save) << "the close left the save RAM part written";
    QCoreApplication::processEvents();
    const std::size_t n = signals_.size();
    ASSERT_GE(n, 3u);
    // The last three signals show that the verify pass ran and passed after the write.
    EXPECT_TRUE(signals_[n - 3].same(msg("Check success."))) << dump_signals();
    EXPECT_TRUE(signals_[n - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_[n - 1].same(ended(1)));
}

// Destroying the window mid-dump must cancel the dump, wait until it has finished, and leave no
// output file.
TEST_F(Launchers, DestroyingTheWindowMidJobWaitsForTheJob) {
    Bytes rom = test_image(0x100000, 5);
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, rom, 0));
    choose_rom_size(0x100000);
    std::atomic<bool> held{false};
    DumpThread* job = w->dump_thread;
    QObject::connect(
        job, &DumpThread::set_progress, job,
        [&](int ile, int) {
            // 0x8000 is the first progress step of the 0x100000-byte dump.
            if (ile != 0x8000) return;
            held = true;
            // Runs on the job thread and blocks it until the window's destruction raises its
            // cancel flag.
            EXPECT_TRUE(wait_until([job] { return job->cancel_flag.load(); }))
                << "destroying the window never cancelled the dump";
        },
        Qt::DirectConnection);
    std::atomic<bool> finished{false};
    QObject::connect(
        job, &QThread::finished, job, [&] { finished = true; }, Qt::DirectConnection);
    dialog_answer = path("d.sfc");
    w->dump_button->click();
    // Not ASSERT: the window below must end the job before its hook's locals go.
    EXPECT_TRUE(wait_until([&] { return held.load(); })) << "the dump never reached its first chunk";
    // The pointers are copied before reset(). The thread objects outlive the window, and the test
    // deletes them itself at the end.
    std::vector<QThread*> threads = {w->dump_thread, w->read_thread,   w->flash_thread,
                                     w->sram_thread, w->update_thread, w->nes_thread};
    {
        Watchdog guard("destroying the window during a dump");
        w.reset();
    }
    EXPECT_TRUE(finished.load());
    // The cancelled dump leaves no d.sfc behind.
    EXPECT_FALSE(QFile::exists(path("d.sfc")));
    for (QThread* t : threads) delete t;
}

TEST_F(Launchers, FileNamesHoldingMarkupShowAsWrittenOnEveryJobLine) {
    // The user names the file: markup, entities and argument markers in the
    // name are text on each line that carries it.
    slot_->insert(std::make_unique<emu::SfcCart>(SfcMapping::LoRom, test_image(0x20000, 11), 2048));
    choose_rom_size(0x20000);
    choose_ram_size(2048);
    tick_verify(true);
    // The name holds tags, an entity, a %1 argument marker and a percent sign, all of which must
    // reach the console as plain text.
    const QString name = QStringLiteral("<b>&amp;%1 100%<i>.bin");
    const QString file = path(name);
    // Lies under a folder that does not exist, so the launcher refuses this file.
    const QString unwritable = path(QStringLiteral("missing folder/") + name);
    ASSERT_TRUE(write_file(file, test_image(2048, 12)));
    struct Case {
        const char* name;
        QPushButton* MainTab::*button;
        QString answer;
        std::vector<LogLine> lines;  // lines that name the file
    } cases[] = {
        {"dump",
         &MainTab::dump_button,
         path("d") + name,
         {{"Start dump rom to file:" + path("d") + name, kGreen}, {path("d") + name, kWhite}}},
        // Refused before the job starts: the file line is its only line.
        {"dump to a folder that is not there",
         &MainTab::dump_button,
         unwritable,
         {{"Can not write file :" + unwritable, kRed}}},
        {"save read",
         &MainTab::read_button,
         path("r") + name,
         {{"Start read save to file:" + path("r") + name, kGreen}, {path("r") + name, kWhite}}},
        {"save read to a folder that is not there",
         &MainTab::read_button,
         unwritable,
         {{"Can not write file :" + unwritable, kRed}}},
        {"save write", &MainTab::write_button, file, {{"Start write save to cartridge from file:" + file, kGreen}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signals_.clear();
        w->console->clear();
        w->console->append_ok(QStringLiteral("mark"));
        dialog_answer = c.answer;
        (w.get()->*c.button)->click();
        // Picks the thread object that this button starts: dump, save read, or otherwise the save
        // write.
        QThread* job = c.button == &MainTab::dump_button   ? static_cast<QThread*>(w->dump_thread)
                       : c.button == &MainTab::read_button ? static_cast<QThread*>(w->read_thread)
                                                           : static_cast<QThread*>(w->sram_thread);
        finish(job);
        // Any line showing part of the name shows all of it, as written.
        std::vector<LogLine> naming;
        for (const LogLine& line : job_lines()) {
            // "100%" occurs only in the file name, so this picks out every line that names the
            // file.
            if (!line.text.contains(QStringLiteral("100%"))) continue;
            naming.push_back(line);
            // The whole path must appear. Rendered markup, a decoded entity or a replaced %1 would
            // each drop part of the name.
            EXPECT_TRUE(line.text.contains(c.answer)) << line;
        }
        for (const LogLine& want : c.lines)
            EXPECT_NE(std::find(naming.begin(), naming.end(), want), naming.end()) << want;
    }
}

// Stub update hooks: prepare reports 2048, every step reports 1, and each delay sleeps 20 ms, so
// the update takes long enough to still be running when the window closes.
int update_prepare() { return 2048; }
int update_step(int, void*, int) { return 1; }
void short_delay(int) { QThread::msleep(20); }

TEST_F(Launchers, ClosingTheWindowDuringAnUpdateWaitsForItsEnd) {
    // An update ignores Cancel: closing must let it run to its end.
    set_delay_function(short_delay);
    device_in_boot = false;
    w->update_thread->prepare = update_prepare;
    w->update_thread->step = update_step;
    // Disables the buttons, as a launcher would, before the thread is started directly.
    w->setEnabledButtons(false);
    w->update_thread->start();
    w->show();
    {
        Watchdog guard("closing the window during an update");
        EXPECT_TRUE(w->close());
    }
    EXPECT_TRUE(w->update_thread->isFinished());
    QCoreApplication::processEvents();
    int reboot_steps = 0;
    // Counts Progress signals whose second value is 20. Ten of them show that the update ran
    // through its reboot steps instead of stopping at the close.
    for (const Signal& s : signals_) reboot_steps += s.kind == Signal::Progress && s.b == 20;
    EXPECT_EQ(reboot_steps, 10) << dump_signals();
    ASSERT_FALSE(signals_.empty());
    EXPECT_TRUE(signals_.back().same(ended(1)));
}

}  // namespace
