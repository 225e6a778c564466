// The real window in front of the emulated device with an SFC cartridge: the
// tests click the buttons, answer the file dialog through its seam, and watch
// the job's signals arrive in the GUI thread as the window gets them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <sstream>
#include <vector>

#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/main_tab.h"
#include "app/settings.h"
#include "app/threads.h"
#include "device/local_files.h"
#include "systems/common/delay.h"
#include "systems/sfc/sfc_mapping.h"
#include "systems/sfc/sfc_panel.h"
#include "systems/unlisted/nes/nes_thread.h"
#include "tests/emulator/sfc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/wait.h"

// One signal of a job as the GUI thread received it, and whether the window
// was busy right after its own slot had handled it.
struct Signal {
    enum Kind { Msg, Ok, Err, Progress, Error };
    Kind kind;
    QString text;
    int a = 0;
    int b = 0;
    bool busy = false;

    bool same(const Signal& o) const { return kind == o.kind && text == o.text && a == o.a && b == o.b; }
};

inline Signal msg(const QString& t) { return {Signal::Msg, t}; }
inline Signal ok(const QString& t) { return {Signal::Ok, t}; }
inline Signal err(const QString& t) { return {Signal::Err, t}; }
inline Signal progress(int ile, int max) { return {Signal::Progress, {}, ile, max}; }
inline Signal ended(int e) { return {Signal::Error, {}, e}; }

inline std::ostream& operator<<(std::ostream& os, const Signal& s) {
    static const char* names[] = {"msg", "ok", "err", "set_progress", "error"};
    os << names[s.kind] << "(";
    if (s.kind <= Signal::Err) os << '"' << s.text.toStdString() << '"';
    if (s.kind == Signal::Progress) os << s.a << ", " << s.b;
    if (s.kind == Signal::Error) os << s.a;
    return os << ")";
}

// The log pane lines the window shows for a job's signals, closing line
// included.
inline std::vector<LogLine> lines_of(const std::vector<Signal>& sent) {
    std::vector<LogLine> lines;
    for (const Signal& s : sent) {
        if (s.kind == Signal::Msg) lines.push_back({s.text, kWhite});
        if (s.kind == Signal::Ok) lines.push_back({s.text, kGreen});
        if (s.kind == Signal::Err) lines.push_back({s.text, kRed});
        if (s.kind == Signal::Error) {
            lines.push_back(s.a == 1 ? LogLine{">Success!", kGreen} : LogLine{">Operation failure.", kRed});
        }
    }
    return lines;
}

// The answers the file dialog seam gives, and what it was asked.
struct DialogCall {
    bool save;
    QString caption;
    QString dir;
    QString filter;
};

inline QString dialog_answer;
inline std::vector<DialogCall> dialog_calls;

inline QString answer_save(QWidget*, const QString& caption, const QString& dir, const QString& filter) {
    dialog_calls.push_back({true, caption, dir, filter});
    return dialog_answer;
}

inline QString answer_open(QWidget*, const QString& caption, const QString& dir, const QString& filter) {
    dialog_calls.push_back({false, caption, dir, filter});
    return dialog_answer;
}

inline std::atomic<int> delays_waited{0};
inline void count_delay(int) { delays_waited.fetch_add(1); }

inline emu::Bytes file_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray all = f.readAll();
    return emu::Bytes(all.begin(), all.end());
}

inline bool write_file(const QString& path, const emu::Bytes& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) ==
           static_cast<qint64>(data.size());
}

inline QString crc_text(const emu::Bytes& data) {
    return QString::number(crc32_of(data.data(), static_cast<std::uint32_t>(data.size())), 16).toUpper();
}

class JobTest : public SfcTest {
protected:
    void SetUp() override {
        SfcTest::SetUp();
        slot_->set_firmware("SFC_PCB02_FW", 400);
        ASSERT_TRUE(dir_.isValid());
        dialog_answer.clear();
        dialog_calls.clear();
        save_file_dialog = answer_save;
        open_file_dialog = answer_open;
        delays_waited = 0;
        set_delay_function(count_delay);
        w = std::make_unique<MainTab>();
        watch(w->dump_thread);
        watch(w->read_thread);
        watch(w->flash_thread);
        watch(w->sram_thread);
        watch(w->update_thread);
        watch(w->nes_thread);
        emu_.clear_log();
    }

    void TearDown() override {
        // The thread objects outlive the window, as in the program; the
        // test's process goes on, so it deletes them once they finished.
        std::vector<QThread*> threads;
        if (w)
            threads = {w->dump_thread, w->read_thread,   w->flash_thread,
                       w->sram_thread, w->update_thread, w->nes_thread};
        {
            // The window waits for a job still running; one that never ends must end the run.
            Watchdog guard("ending the window's jobs");
            w.reset();
        }
        for (QThread* t : threads) {
            EXPECT_TRUE(t->isFinished() || !t->isRunning());
            delete t;
        }
        set_delay_function(nullptr);
        save_file_dialog = saved_save_;
        open_file_dialog = saved_open_;
        SfcTest::TearDown();
    }

    template <class Thread>
    void watch(Thread* t) {
        // Connected after the window's own connections, so each record is
        // taken once the window has handled the same signal.
        QObject::connect(t, &Thread::msg, w.get(), [this](QString s) { record({Signal::Msg, s}); });
        QObject::connect(t, &Thread::ok, w.get(), [this](QString s) { record({Signal::Ok, s}); });
        QObject::connect(t, &Thread::err, w.get(), [this](QString s) { record({Signal::Err, s}); });
        QObject::connect(t, &Thread::set_progress, w.get(), [this](int a, int b) {
            record({Signal::Progress, {}, a, b});
        });
        QObject::connect(t, &Thread::error, w.get(), [this](int e) { record({Signal::Error, {}, e}); });
    }

    void record(Signal s) {
        s.busy = busy();
        signals_.push_back(s);
    }

    bool busy() const {
        return !w->dump_button->isEnabled() && !w->system_list->isEnabled() && w->cancel_button->isEnabled();
    }
    bool idle() const {
        return w->info_button->isEnabled() && w->dump_button->isEnabled() && w->flash_button->isEnabled() &&
               w->read_button->isEnabled() && w->write_button->isEnabled() && w->update_button->isEnabled() &&
               w->about_button->isEnabled() && w->system_list->isEnabled() && !w->cancel_button->isEnabled();
    }

    // Runs the GUI thread's events until the job's error arrived and its
    // thread has finished.
    void finish(QThread* t) {
        QElapsedTimer timer;
        timer.start();
        auto ended_now = [this] {
            for (const Signal& s : signals_)
                if (s.kind == Signal::Error) return true;
            return false;
        };
        while (!ended_now() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(ended_now()) << "the job never ended";
        ASSERT_TRUE(t->wait(60000));
        QCoreApplication::processEvents();
    }

    // The job's signals, in the order the window received them.
    void expect_signals(const std::vector<Signal>& expected) {
        ASSERT_EQ(signals_.size(), expected.size()) << dump_signals();
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(signals_[i].same(expected[i]))
                << "signal " << i << ": " << signals_[i] << " expected " << expected[i];
    }
    std::string dump_signals() const {
        std::ostringstream os;
        for (const Signal& s : signals_) os << "\n  " << s;
        return os.str();
    }

    // The lines the job put into the log pane: after "Changed to SFC", up to
    // the window's closing line, which is included.
    std::vector<LogLine> job_lines() const {
        std::vector<LogLine> lines = log_lines(w->console);
        std::vector<LogLine> out;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            out.push_back(lines[i]);
            if (lines[i].text == ">Success!" || lines[i].text == ">Operation failure.") break;
        }
        return out;
    }

    void choose_mmc(MmcType type) {
        w->settings->combo[1]->setCurrentIndex(type - 1);
        ASSERT_EQ(sfc_get_mmc_type(), type);
    }
    void choose_rom_size(int bytes) {
        sfc_set_rom_size(bytes);
        ASSERT_EQ(sfc_get_rom_size(), bytes);
    }
    void choose_ram_size(int bytes) {
        sfc_set_ram_size(bytes);
        ASSERT_EQ(sfc_get_ram_size(), bytes);
    }
    void tick_verify(bool on) { w->settings->check[0]->setChecked(on); }

    // A save Read or Write through its button, the dialog answered with file.
    void read_save(const QString& file) {
        dialog_answer = file;
        w->read_button->click();
        finish(w->read_thread);
    }
    void write_save(const QString& file) {
        dialog_answer = file;
        w->write_button->click();
        finish(w->sram_thread);
    }
    // A save Read that read the whole save and then could not store it in
    // file: the job's lines end in the write failure and the job failed.
    void expect_read_could_not_store(const QString& file) {
        const std::vector<LogLine> lines = {
            {"Start read save to file:" + file, kGreen},
            {"Read finished.", kWhite},
            {"Can not write file :" + file, kRed},
            {">Operation failure.", kRed},
        };
        EXPECT_EQ(job_lines(), lines);
        ASSERT_FALSE(signals_.empty());
        EXPECT_TRUE(signals_.back().same(ended(0))) << dump_signals();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Save-RAM commands (0x0A) and bus writes (0x03) the job sent.
    int commands_of(std::uint8_t command) {
        int n = 0;
        for (const emu::Bytes& f : emu_.command_files()) n += (f.size() > 2 && f[1] == 0x0F && f[2] == command);
        return n;
    }

    std::unique_ptr<MainTab> w;
    std::vector<Signal> signals_;
    QTemporaryDir dir_;

private:
    FileDialog saved_save_ = save_file_dialog;
    FileDialog saved_open_ = open_file_dialog;
};
