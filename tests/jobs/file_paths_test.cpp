// What the jobs do with the file the user named when it is not an ordinary
// file: inputs that are FIFOs or devices are refused without being waited on,
// an output that can never be written is refused before the device is
// touched, and a symbolic link leads the output to the file it points to.
#include "tests/jobs/job_fixture.h"
#include "tests/platform/fifo.h"

#include <QDir>
#include <QFileInfo>

namespace {

using emu::Bytes;
using emu::SfcMapping;

// A flash cartridge of 1 MiB that takes every command; the test only looks
// at what was asked of it.
int flash_erases = 0;
int flash_programs = 0;
int flash_init() { return 0x8000; }
int flash_read(int, std::uint8_t* buffer, int length) {
    std::fill(buffer, buffer + length, 0xFF);
    return 1;
}
int flash_write(int, std::uint8_t* buffer, int length) {
    if (buffer == nullptr && length == 0) return 0x100000;
    ++(buffer == nullptr ? flash_erases : flash_programs);
    return 1;
}

class FilePaths : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        flash_erases = 0;
        flash_programs = 0;
        fifo = path("pipe.srm").toStdString();
        ASSERT_TRUE(fifo_test::make_fifo(fifo));
    }

    bool job_ended() const {
        for (const Signal& s : signals_)
            if (s.kind == Signal::Error) return true;
        return false;
    }

    // Waits for the started job's end. A job still running after the time
    // allowed is held by the FIFO: the test lets it go, so that it ends, and
    // fails.
    void finish_bounded(QThread* t) {
        QElapsedTimer timer;
        timer.start();
        while (!job_ended() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(job_ended()) << "the job is waiting on the FIFO";
        if (!job_ended()) fifo_test::release_until({fifo}, [t] { return t->isFinished(); });
        finish(t);
    }

    std::string fifo;
};

TEST_F(FilePaths, SaveWriteFromAFifoOrADeviceIsAReadFailureAndTouchesNoSaveRam) {
    insert(SfcMapping::LoRom, 0x8000, 8192);
    choose_ram_size(8192);
    tick_verify(true);
    for (const QString& file : {QString::fromStdString(fifo), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(file.toStdString());
        signals_.clear();
        emu_.clear_log();
        dialog_answer = file;
        w->write_button->click();
        finish_bounded(w->sram_thread);
        expect_signals({ok("Start write save to cartridge from file:" + file), msg("Read save file..."),
                        err("Read save file failure..."), progress(1, 1), ended(0)});
        EXPECT_EQ(commands_of(0x0A), 0);
        EXPECT_TRUE(idle());
    }
    EXPECT_TRUE(zero_between(slot_->cart()->sram(), 0, 8192));
}

TEST_F(FilePaths, FlashFromAFifoOrADeviceIsAReadFailureAndErasesNothing) {
    for (const QString& file : {QString::fromStdString(fifo), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(file.toStdString());
        signals_.clear();
        w->flash_thread->file_name = file;
        w->flash_thread->verify = 1;
        w->flash_thread->init = flash_init;
        w->flash_thread->read = flash_read;
        w->flash_thread->write = flash_write;
        w->setEnabledButtons(false);
        w->flash_thread->start();
        finish_bounded(w->flash_thread);
        expect_signals({ok("Check flash cartridge..."), msg("Find 1048576 bytes flash cartridge."),
                        ok("Start flash rom to cartridge from file:" + file), msg("Read rom file..."),
                        err("Read rom file failure..."), progress(1, 1), ended(0)});
        EXPECT_EQ(flash_erases, 0);
        EXPECT_EQ(flash_programs, 0);
    }
}

TEST_F(FilePaths, DumpOrSaveReadToAFileThatCanNeverBeWrittenFailsBeforeTheDevice) {
    insert(SfcMapping::LoRom, 0x20000, 8192);
    choose_rom_size(0x20000);
    choose_ram_size(8192);
    // A path past the 259 characters, to a file that exists.
    QString deep = path("");
    while (deep.size() < 270) deep += QStringLiteral("/long_folder_name_0123456789");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString long_file = deep + "/old.sfc";
    ASSERT_TRUE(write_file(long_file, {9, 9}));
    ASSERT_TRUE(QDir().mkpath(path("folder.sfc")));
    struct Case {
        const char* name;
        QString file;
    } cases[] = {
        {"missing folder", path("no/such/folder/a.sfc")},
        {"path too long", long_file},
        {"name the dialog could not decode", path(QStringLiteral("bad\uFFFDname.sfc"))},
        {"a folder", path("folder.sfc")},
        {"a FIFO", QString::fromStdString(fifo)},
    };
    struct Job {
        QPushButton* button;
        QThread* thread;
    } jobs[] = {{w->dump_button, w->dump_thread}, {w->read_button, w->read_thread}};
    for (const Job& job : jobs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (job.button == w->dump_button ? " (dump)" : " (save read)"));
            signals_.clear();
            emu_.clear_log();
            dialog_answer = c.file;
            job.button->click();
            finish_bounded(job.thread);
            expect_signals({err("Can not write file :" + c.file), progress(1, 1), ended(0)});
            EXPECT_TRUE(emu_.log().empty()) << "the device was touched";
            EXPECT_TRUE(idle());
        }
    }
    EXPECT_EQ(file_bytes(long_file), (Bytes{9, 9}));
    EXPECT_TRUE(QFileInfo(path("folder.sfc")).isDir());
    EXPECT_EQ(QDir(path("")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"folder.sfc", "long_folder_name_0123456789", "pipe.srm"}));
}

TEST_F(FilePaths, DumpThroughASymbolicLinkReplacesTheFileItPointsTo) {
    const Bytes rom = insert(SfcMapping::LoRom, 0x20000, 0, 5).rom();
    choose_rom_size(0x20000);
    ASSERT_TRUE(QDir().mkpath(path("roms")));
    ASSERT_TRUE(write_file(path("roms/game.sfc"), {1, 2, 3}));
    ASSERT_TRUE(QFile::link(path("roms/game.sfc"), path("game.sfc")));
    dialog_answer = path("game.sfc");
    w->dump_button->click();
    finish(w->dump_thread);
    ASSERT_FALSE(signals_.empty());
    EXPECT_TRUE(signals_.back().same(ended(1))) << dump_signals();
    EXPECT_TRUE(QFileInfo(path("game.sfc")).isSymLink());
    EXPECT_TRUE(file_bytes(path("roms/game.sfc")) == rom);
    EXPECT_EQ(QDir(path("roms")).entryList(QDir::Files | QDir::Hidden), QStringList{"game.sfc"});
}

}  // namespace
