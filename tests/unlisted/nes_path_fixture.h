// The NES path end to end: the real window with a kind-14 row (nes_table.cpp),
// its launchers, ThreadNES, the script host with the mapper scripts of
// tests/unlisted/mapper/ in the mapper folder beside the test binary, the
// natives, the slot commands and the emulated NES cartridge.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/nes_cart.h"
#include "systems/unlisted/nes/nes_panel.h"
#include "systems/unlisted/nes/nes_slot.h"
#include "systems/unlisted/nes/scramble.h"
#include "systems/unlisted/nes/write_queue.h"
#include "tests/jobs/job_fixture.h"

inline constexpr int kNesRow = 1;

// Readable failures for the texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Runs in the worker thread at every erase wait, before the poll.
inline std::atomic<int> nes_delays{0};
inline std::function<void(int)> nes_delay_hook;
inline void nes_delay(int ms) {
    const int n = nes_delays.fetch_add(1) + 1;
    EXPECT_EQ(ms, 1000);
    if (nes_delay_hook) nes_delay_hook(n);
}

inline emu::Bytes ines_image(std::uint8_t mapper, const emu::Bytes& prg, const emu::Bytes& chr) {
    const std::uint8_t header[16] = {0x4E,
                                     0x45,
                                     0x53,
                                     0x1A,
                                     std::uint8_t(prg.size() / 16384),
                                     std::uint8_t(chr.size() / 8192),
                                     std::uint8_t(mapper << 4),
                                     std::uint8_t(mapper & 0xF0)};
    // Sized once and filled in place: inserting into a vector made from the
    // header list draws a false -Warray-bounds from GCC 12 when optimising.
    emu::Bytes out(sizeof header + prg.size() + chr.size());
    auto at = std::copy(std::begin(header), std::end(header), out.begin());
    at = std::copy(prg.begin(), prg.end(), at);
    std::copy(chr.begin(), chr.end(), at);
    return out;
}

inline emu::Bytes slice(const emu::Bytes& b, std::size_t from, std::size_t count) {
    return emu::Bytes(b.begin() + long(from), b.begin() + long(from + count));
}

class NesPathTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        nes_firmware_number = 0;
        write_queue = WriteQueue{};
        scramble_context = BlowfishContext{};
        emu_.add_device_drive();
        ASSERT_TRUE(dir_.isValid());
        mapper_dir_ = QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/");
        QDir(mapper_dir_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(mapper_dir_));
        dialog_answer.clear();
        dialog_calls.clear();
        save_file_dialog = answer_save;
        open_file_dialog = answer_open;
        nes_delays = 0;
        nes_delay_hook = nullptr;
        set_delay_function(nes_delay);
        w = std::make_unique<MainTab>();
        watch(w->nes_thread);
    }

    void TearDown() override {
        ThreadNES* nes = w ? w->nes_thread : nullptr;
        std::vector<QThread*> others;
        if (w) others = {w->dump_thread, w->read_thread, w->flash_thread, w->sram_thread, w->update_thread};
        {
            // The window waits for a job still running; one that never ends must end the run.
            Watchdog guard("ending the window's jobs");
            w.reset();
        }
        if (nes != nullptr) {
            EXPECT_TRUE(nes->wait(60000));
            delete nes;
        }
        for (QThread* t : others) delete t;
        set_delay_function(nullptr);
        nes_delay_hook = nullptr;
        save_file_dialog = saved_save_;
        open_file_dialog = saved_open_;
        QDir(mapper_dir_).removeRecursively();
        LinkTest::TearDown();
    }

    // The cartridge in the NES slot, behind the given slot firmware label.
    emu::NesCart& insert(emu::NesCartridge cart, const std::string& label = "NES_L072_FW4") {
        auto c = std::make_unique<emu::NesCart>(label, std::move(cart));
        cart_ = c.get();
        emu_.device().add_module(std::move(c));
        return *cart_;
    }

    // Copies mapper scripts of tests/unlisted/mapper/ into the mapper folder,
    // optionally under another name.
    void install_script(const QString& name, const QString& as = QString()) {
        const QString from =
            QString::fromLocal8Bit(qgetenv("RURIVA_SOURCE_DIR")) + QStringLiteral("/tests/unlisted/mapper/") + name;
        const QString to = mapper_dir_ + (as.isEmpty() ? name : as);
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }
    void add_script(const QString& name, const std::string& text) {
        QFile f(mapper_dir_ + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    // Selects the NES row (its panel lists the mapper folder now) and then the
    // script at the position of the given name.
    void select_nes(const QString& script = QString()) {
        w->system_list->setCurrentRow(kNesRow);
        ASSERT_EQ(w->current_row, kNesRow);
        if (script.isEmpty()) return;
        const int pos = w->settings->combo[0]->findText(script);
        ASSERT_GE(pos, 0) << script.toStdString();
        w->settings->combo[0]->setCurrentIndex(pos);
    }
    void choose(int combo, const char* entry) {
        const int pos = w->settings->combo[combo]->findText(QString::fromUtf8(entry));
        ASSERT_GE(pos, 0) << entry;
        w->settings->combo[combo]->setCurrentIndex(pos);
    }
    void sizes(const char* ram, const char* prg, const char* chr) {
        choose(1, ram);
        choose(2, prg);
        choose(3, chr);
    }

    // Clicks a job button with the dialog answering file and waits for the end.
    void run(QPushButton* button, const QString& file) {
        signals_.clear();
        dialog_answer = file;
        emu_.clear_log();
        if (cart_ != nullptr) cart_->clear_bus();
        QTest::mouseClick(button, Qt::LeftButton);
        finish();
    }
    void finish() {
        QElapsedTimer timer;
        timer.start();
        while (!job_ended() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(job_ended()) << "the job never ended" << dump_signals();
        ASSERT_TRUE(w->nes_thread->wait(60000));
        QCoreApplication::processEvents();
    }
    bool job_ended() const {
        for (const Signal& s : signals_)
            if (s.kind == Signal::Error) return true;
        return false;
    }
    int result() const {
        for (const Signal& s : signals_)
            if (s.kind == Signal::Error) return s.a;
        return -1;
    }

    template <class Thread>
    void watch(Thread* t) {
        QObject::connect(t, &Thread::msg, w.get(), [this](QString s) { signals_.push_back({Signal::Msg, s}); });
        QObject::connect(t, &Thread::ok, w.get(), [this](QString s) { signals_.push_back({Signal::Ok, s}); });
        QObject::connect(t, &Thread::err, w.get(), [this](QString s) { signals_.push_back({Signal::Err, s}); });
        QObject::connect(t, &Thread::set_progress, w.get(), [this](int a, int b) {
            signals_.push_back({Signal::Progress, {}, a, b});
        });
        QObject::connect(t, &Thread::error, w.get(), [this](int e) { signals_.push_back({Signal::Error, {}, e}); });
    }

    void expect_signals(const std::vector<Signal>& expected) const {
        ASSERT_EQ(signals_.size(), expected.size()) << dump_signals();
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(signals_[i].same(expected[i]))
                << "signal " << i << ": " << signals_[i] << " expected " << expected[i];
    }

    // The text lines (msg, ok, err) in order, progress left out.
    std::vector<Signal> lines() const {
        std::vector<Signal> out;
        for (const Signal& s : signals_)
            if (s.kind <= Signal::Err) out.push_back(s);
        return out;
    }
    void expect_lines(const std::vector<Signal>& expected) const {
        const std::vector<Signal> got = lines();
        ASSERT_EQ(got.size(), expected.size()) << dump_signals();
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(got[i].same(expected[i])) << "line " << i << ": " << got[i] << " expected " << expected[i];
    }
    bool has_line(const Signal& s) const {
        for (const Signal& g : signals_)
            if (g.same(s)) return true;
        return false;
    }
    std::string dump_signals() const {
        std::ostringstream os;
        for (const Signal& s : signals_) os << "\n  " << s;
        return os.str();
    }

    // Reads of the window file or reply chunks: the polls at an address.
    int window_reads(std::uint32_t offset, std::uint32_t count) {
        int n = 0;
        for (const auto& e : emu_.log())
            n += e.kind == emu::Event::FileRead && e.name == "DUMP.ROM" && e.offset == offset && e.count == count;
        return n;
    }
    // The NES slot commands sent, by command byte (every sector of every file).
    std::vector<std::uint8_t> nes_commands() {
        std::vector<std::uint8_t> out;
        for (const emu::Bytes& f : emu_.command_files())
            for (std::size_t at = 0; at + 512 <= f.size(); at += 512)
                if (f[at + 1] == 0x0E) out.push_back(f[at + 2]);
        return out;
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString script_path(const QString& name) const { return mapper_dir_ + name; }

    std::unique_ptr<MainTab> w;
    emu::NesCart* cart_ = nullptr;
    std::vector<Signal> signals_;
    QTemporaryDir dir_;
    QString mapper_dir_;

private:
    FileDialog saved_save_ = save_file_dialog;
    FileDialog saved_open_ = open_file_dialog;
};
