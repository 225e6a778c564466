// Cancel and closing the window stop a mapper script that would never end,
// in every NES job, through the window's buttons.
#include <cstdio>
#include <cstdlib>

#include "tests/platform/fifo.h"
#include "tests/support/gui_wait.h"
#include "tests/support/stdin_pipe.h"
#include "tests/unlisted/nes_path_fixture.h"

namespace {

// Cancel ends a script at once; this bound only guards against a hang.
constexpr std::chrono::milliseconds kHangGuard{10000};

class NesCancel : public NesPathTest {
protected:
    void SetUp() override {
        NesPathTest::SetUp();
        emu::NesCartridge c;
        c.prg = test_image(0x8000, 1);
        c.chr = test_image(0x2000, 2);
        c.prg_ram_size = 0x2000;
        insert(c);
    }

    // Clicks the job button, waits (bounded) until the script says it runs.
    void start(QPushButton* button, const QString& file) {
        signals_.clear();
        dialog_answer = file;
        emu_.clear_log();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(process_events_until([this] { return has_line(msg("looping")); }))
            << "the script never started" << dump_signals();
    }
    // Cancel, then the job must end; the bound only guards against a hang.
    // A job still running would block the window's teardown for ever, so
    // the run is aborted instead.
    void cancel_and_end() {
        QTest::mouseClick(w->cancel_button, Qt::LeftButton);
        wait_ended();
    }
    void wait_ended() {
        if (!process_events_until([this] { return job_ended(); }, kHangGuard) ||
            !w->nes_thread->wait(static_cast<unsigned long>(kHangGuard.count()))) {
            std::fprintf(stderr, "the job did not end:%s\n", dump_signals().c_str());
            std::abort();
        }
        QCoreApplication::processEvents();
    }

    // The red lines between "looping" and the job's own failure line are the
    // engine's report of the stop; nothing white comes after "looping".
    void expect_stopped_by_cancel(const std::vector<Signal>& before, const Signal& job_line) {
        const std::vector<Signal> got = lines();
        ASSERT_GT(got.size(), before.size() + 2) << dump_signals();
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(got[i].same(before[i])) << "line " << i << ": " << got[i] << " expected " << before[i];
        EXPECT_TRUE(got[before.size()].same(msg("looping")));
        EXPECT_TRUE(got[before.size() + 1].same(err("\nAN ERROR HAS OCCURED [interrupted]\n"))) << dump_signals();
        for (std::size_t i = before.size() + 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].kind, Signal::Err) << got[i];
        EXPECT_TRUE(got.back().same(job_line)) << dump_signals();
        ASSERT_GE(signals_.size(), 2u);
        EXPECT_TRUE(signals_[signals_.size() - 2].same(progress(1, 1)));
        EXPECT_TRUE(signals_.back().same(ended(0)));
        const std::vector<LogLine> log = log_lines(w->console);
        EXPECT_NE(std::find(log.begin(), log.end(), LogLine{">Operation failure.", kRed}), log.end());
        EXPECT_TRUE(w->dump_button->isEnabled());  // idle again
    }
};

// The script of every job function loops for ever once it has said so.
std::string looping_script(const std::string& body = "while (true) {}") {
    std::string out;
    for (const char* f : {"cpu_dump", "ppu_dump", "ram_dump", "cpu_erase", "ppu_erase", "cpu_flash", "ppu_flash"})
        out += std::string("function ") + f + "(d, a, b) { show_log(d, \"looping\"); " + body + " }\n";
    return out;
}

TEST_F(NesCancel, CancelStopsAnEndlessLoopInEachOfTheFourJobs) {
    add_script("loop.nut", looping_script());
    add_script("0.nut", looping_script());
    select_nes("loop.nut");
    sizes("8 KB", "32 KB", "8 KB");
    w->settings->check[0]->setChecked(true);  // a save write would check afterwards
    const QString image = path("f.nes");
    ASSERT_TRUE(write_file(image, ines_image(0, test_image(0x8000, 3), test_image(0x2000, 4))));
    const QString save = path("s.sav");
    ASSERT_TRUE(write_file(save, test_image(0x2000, 5)));
    const QString loop = script_path("loop.nut");
    const QString flash_script = script_path("0.nut");

    struct Case {
        QPushButton* button;
        QString file;
        std::vector<Signal> before;  // the lines before the script's own
        Signal job_line;
    } cases[] = {
        {w->dump_button,
         path("d.nes"),
         {ok("Start dump cartridge please wait..."), msg(loop), msg("Start dump PRG...")},
         err("Script execute error.")},
        {w->flash_button,
         image,
         {ok("Start flash cartridge please wait..."), msg("Read rom file " + image), msg("Mapper 0,size 40976"),
          msg(flash_script), msg("Start erase PRG...")},
         err("Script execute error:" + flash_script)},
        {w->read_button,
         path("r.sav"),
         {ok("Start read sram please wait..."), msg(loop), msg("Read SRAM...")},
         err("Script execute error.")},
        {w->write_button,
         save,
         {ok("Start write sram please wait..."),
          msg(QStringLiteral("Read sram file %1(0x%2)").arg(save, crc_text(test_image(0x2000, 5)))),
          msg("Mapper 0,size 8192"), msg(loop), msg("Write SRAM...")},
         err("Script execute error:" + loop)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.job_line.text.toStdString() + " " + k.file.toStdString());
        nes_delays = 0;
        start(k.button, k.file);
        if (HasFatalFailure()) return;
        cancel_and_end();
        if (HasFatalFailure()) return;
        expect_stopped_by_cancel(k.before, k.job_line);
        // The run ended at once: no erase wait, no later stage, no check run.
        EXPECT_EQ(nes_delays.load(), 0);
        EXPECT_FALSE(has_line(ok("Check write...")));
        for (const Signal& s : lines()) EXPECT_FALSE(s.text.contains("finish")) << s;
        EXPECT_FALSE(QFile::exists(path("d.nes")));
        EXPECT_FALSE(QFile::exists(path("r.sav")));
    }
    // Nothing was erased or programmed.
    EXPECT_TRUE(cart_->prg() == test_image(0x8000, 1));
    EXPECT_TRUE(cart_->chr() == test_image(0x2000, 2));
    EXPECT_EQ(cart_->prg_ram(), emu::Bytes(0x2000, 0));
}

TEST_F(NesCancel, CancelStopsEndlessRecursionAndEndlessDevicePolls) {
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        // 2^100 calls that never go deeper than 100.
        {"recursion.nut", "local f; f = function(n) { if (n == 0) return; f(n - 1); f(n - 1); }; f(100);"},
        // Swallows its own stack overflow and tries again.
        {"overflow.nut", "local r; r = function() { try { r(); } catch (e) { r(); } }; r();"},
        // Polls the device through a native for ever; a length of 0 leaves
        // the cursor where it is, so the buffer never runs out.
        {"poll.nut", "while (true) cpu_wd(d, 0xE000, 0, 0x8000, 0);"},
        // Catches the stop request and goes on.
        {"catches.nut", "while (true) { try { while (true) {} } catch (e) { show_log(d, \"caught \" + e); } }"},
    };
    for (const auto& k : cases) add_script(k.name, looping_script(k.body));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        select_nes(k.name);
        sizes("NONE", "32 KB", "8 KB");
        start(w->dump_button, path("d.nes"));
        if (HasFatalFailure()) return;
        cancel_and_end();
        if (HasFatalFailure()) return;
        std::vector<Signal> got = lines();
        // A script that catches the error may log it once; it is stopped again.
        got.erase(
            std::remove_if(got.begin(), got.end(), [](const Signal& s) { return s.text == "caught interrupted"; }),
            got.end());
        ASSERT_GE(got.size(), 5u) << dump_signals();
        EXPECT_TRUE(got[3].same(msg("looping")));
        EXPECT_TRUE(got[4].same(err("\nAN ERROR HAS OCCURED [interrupted]\n"))) << dump_signals();
        EXPECT_TRUE(got.back().same(err("Script execute error."))) << dump_signals();
        EXPECT_TRUE(signals_.back().same(ended(0)));
        EXPECT_FALSE(QFile::exists(path("d.nes")));
        if (std::string(k.name) == "poll.nut") {
            // The poll reached the device before Cancel.
            int batches = 0;
            for (std::uint8_t command : nes_commands()) batches += command == kNesBatched;
            EXPECT_GT(batches, 0);
        }
    }
}

TEST_F(NesCancel, ClosingTheWindowStopsTheScriptAndCloses) {
    add_script("loop.nut", looping_script());
    select_nes("loop.nut");
    sizes("NONE", "32 KB", "8 KB");
    start(w->dump_button, path("d.nes"));
    ASSERT_FALSE(HasFatalFailure());
    w->show();
    {
        Watchdog guard("closing the window", kHangGuard);
        EXPECT_TRUE(w->close());
    }
    // close() returned only once the job had ended.
    EXPECT_TRUE(w->nes_thread->isFinished());
    EXPECT_FALSE(w->isVisible());
    QCoreApplication::processEvents();
    ASSERT_GE(signals_.size(), 2u);
    EXPECT_TRUE(signals_.back().same(ended(0)));
    EXPECT_TRUE(has_line(err("\nAN ERROR HAS OCCURED [interrupted]\n"))) << dump_signals();
    EXPECT_TRUE(has_line(err("Script execute error.")));
    EXPECT_FALSE(QFile::exists(path("d.nes")));
}

// A script reading stdin, which never gets data, is stopped by Cancel like
// any other. show_log is called inside the reading statement, so Cancel
// cannot come before the read has begun. A read that misses the request is
// let go by closing the pipe, and the test fails instead of hanging.
TEST_F(NesCancel, CancelStopsAScriptWaitingForStdin) {
    std::string script;
    for (const char* f : {"cpu_dump", "ram_dump"})
        script +=
            std::string("function ") + f + "(d, a, b) { stdin.readn(show_log(d, \"looping\") == null ? 'b' : 'i'); }\n";
    add_script("stdin.nut", script);
    select_nes("stdin.nut");
    sizes("8 KB", "32 KB", "8 KB");
    const QString loop = script_path("stdin.nut");
    const struct {
        QPushButton* button;
        QString file;
        std::vector<Signal> before;
    } cases[] = {
        {w->dump_button,
         path("d.nes"),
         {ok("Start dump cartridge please wait..."), msg(loop), msg("Start dump PRG...")}},
        {w->read_button, path("r.sav"), {ok("Start read sram please wait..."), msg(loop), msg("Read SRAM...")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        StdinPipe in;
        ASSERT_TRUE(in.ok());
        start(k.button, k.file);
        if (HasFatalFailure()) return;
        QTest::mouseClick(w->cancel_button, Qt::LeftButton);
        if (!process_events_until([this] { return job_ended(); }, kHangGuard)) {
            ADD_FAILURE() << "Cancel did not end the read" << dump_signals();
            in.close_write_end();
        }
        wait_ended();
        expect_stopped_by_cancel(k.before, err("Script execute error."));
        EXPECT_FALSE(QFile::exists(k.file));
    }
}

// A script opening a FIFO gets its script error at once, where the open
// would have waited for a writer that never comes; the job ends as a failed
// script does. A blocked open is let go from here.
TEST_F(NesCancel, AScriptOpeningAFifoFailsAtOnce) {
    const std::string fifo = path("fifo").toStdString();
    ASSERT_TRUE(fifo_test::make_fifo(fifo));
    add_script("fifo.nut", "function cpu_dump(d, a, b) { show_log(d, \"opening\"); file(\"" + fifo + "\", \"r\"); }\n");
    select_nes("fifo.nut");
    sizes("NONE", "32 KB", "8 KB");
    signals_.clear();
    dialog_answer = path("d.nes");
    QTest::mouseClick(w->dump_button, Qt::LeftButton);
    if (!process_events_until([this] { return job_ended(); }, kHangGuard)) {
        ADD_FAILURE() << "the open waited" << dump_signals();
        ThreadNES* t = w->nes_thread;
        fifo_test::release_until({fifo}, [t] { return t->isFinished(); });
    }
    wait_ended();
    const std::vector<Signal> got = lines();
    ASSERT_GE(got.size(), 6u) << dump_signals();
    EXPECT_TRUE(got[3].same(msg("opening")));
    EXPECT_TRUE(got[4].same(err("\nAN ERROR HAS OCCURED [cannot open file: not a regular file]\n"))) << dump_signals();
    EXPECT_TRUE(got.back().same(err("Script execute error."))) << dump_signals();
    ASSERT_GE(signals_.size(), 2u);
    EXPECT_TRUE(signals_[signals_.size() - 2].same(progress(1, 1)));
    EXPECT_TRUE(signals_.back().same(ended(0)));
    EXPECT_FALSE(QFile::exists(path("d.nes")));
}

// A Cancel before the next job does not stop it: run clears the flag first.
TEST_F(NesCancel, AnEarlierCancelDoesNotStopTheNextScript) {
    install_script("0.nut");
    select_nes("0.nut");
    sizes("NONE", "32 KB", "8 KB");
    w->nes_thread->canceled();
    run(w->dump_button, path("d.nes"));
    ASSERT_EQ(result(), 1) << dump_signals();
    EXPECT_TRUE(slice(file_bytes(path("d.nes")), 16, 0x8000) == test_image(0x8000, 1));
}

}  // namespace
