// The whole firmware update through the window's Update button: the device
// open and information in the GUI thread, the update job on its worker
// thread, the steps, the flash commands and the emulated bootloader.
#include "tests/firmware/firmware_fixture.h"

#include "app/main_tab.h"
#include "app/threads.h"
#include "systems/unlisted/nes/nes_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using emu::BootKind;
using Progress = std::pair<int, int>;

// The window with a record of the update job's progress signals.
struct Window {
    // tab binds to the MainTab that owner holds; owner is declared before tab, so the window
    // exists before the reference is bound.
    Window() : owner(std::make_unique<MainTab>()), tab(*owner) {
        // receiver lives in the GUI thread while the job emits from its worker, so each progress
        // signal is queued and recorded only when events are processed. Using receiver as the
        // context also drops the connection once the Window is gone.
        QObject::connect(tab.update_thread, &UpdateThread::set_progress, &receiver, [this](int ile, int max) {
            // Each entry is the (value, maximum) pair exactly as the job emitted it, in arrival
            // order, duplicates kept.
            progress.push_back({ile, max});
        });
    }
    // The window keeps its thread objects for the life of the program; a
    // test's window goes, so its threads go with it once it has waited.
    ~Window() {
        // The thread pointers are read before owner.reset(), because after it tab refers to a
        // destroyed MainTab and none of its members can be touched.
        QThread* const threads[] = {tab.dump_thread, tab.read_thread,   tab.flash_thread,
                                    tab.sram_thread, tab.update_thread, tab.nes_thread};
        // The window goes first and its threads after it, so the window never outlives the thread
        // objects it points to.
        owner.reset();
        for (QThread* t : threads) delete t;
    }
    // Declaring the copy operations deleted also suppresses the implicit move, which matters
    // because the progress lambda captures this and would keep writing into the old object.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Clicks Update and returns once the job has ended and the window is
    // idle again, every line it queued shown.
    void update() {
        // The click runs the button's slot at once in the GUI thread; the job itself then starts
        // on update_thread.
        tab.update_button->click();
        QElapsedTimer timer;
        timer.start();
        // Both conditions are needed: the thread can finish while its queued signals, including
        // the one that re-enables the button, are still waiting in the event queue. An ASSERT here
        // returns only from update(), so the calling test goes on to its expectations, which then
        // fail.
        while (tab.update_thread->isRunning() || !tab.update_button->isEnabled()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ASSERT_LT(timer.elapsed(), 30000) << "the update did not end";
        }
        // One more pass drains anything posted just before the last check, so the console and the
        // progress record are complete.
        QCoreApplication::processEvents();
    }
    // The pane up to the line that ends the job (the separator after it left out).
    std::vector<LogLine> lines() {
        // Only the first end line counts; if neither end line appears, the whole pane is returned
        // unchanged.
        std::vector<LogLine> all = log_lines(tab.console);
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].text == ">Success!" || all[i].text == ">Operation failure.") {
                all.resize(i + 1);
                break;
            }
        return all;
    }

    std::unique_ptr<MainTab> owner;
    MainTab& tab;
    QObject receiver;
    std::vector<Progress> progress;
};

// Expected lines of the window's own open: two green headers, then each shown string in white, in
// the given order.
std::vector<LogLine> info_lines(const std::vector<std::string>& shown) {
    std::vector<LogLine> out = {{"Changed to SFC", kGreen}, {"--Device information--", kGreen}};
    for (const std::string& s : shown) out.push_back({QString::fromStdString(s), kWhite});
    return out;
}

// Appends in order without removing duplicates, so repeated lines stay and are compared one by
// one.
void append(std::vector<LogLine>& to, const std::vector<LogLine>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The white "Firmware size" line and the green start line come first in every run; the reboot line
// follows only when the job starts from the application.
std::vector<LogLine> job_start(bool reboot) {
    std::vector<LogLine> out = {{"Firmware size: 21504", kWhite}, {"Start update firmware.", kGreen}};
    if (reboot) out.push_back({"Reboot device to bootloader mode...", kWhite});
    return out;
}

// Both ends are inclusive: numbered("Erase ", 0, 2) gives "Erase 0", "Erase 1", "Erase 2"; first
// greater than last gives an empty list.
std::vector<LogLine> numbered(const char* word, int first, int last) {
    std::vector<LogLine> out;
    for (int k = first; k <= last; ++k) out.push_back({QString::fromLatin1(word) + QString::number(k), kWhite});
    return out;
}

// The result is 0 of 1, then 1, 3, … 19 of 20 (ten steps, the same count the tests expect in
// delays_seen), then 1 of 1: twelve entries in all.
std::vector<Progress> reboot_progress() {
    std::vector<Progress> out = {{0, 1}};
    for (int i = 1; i <= 19; i += 2) out.push_back({i, 20});
    out.push_back({1, 1});
    return out;
}

std::vector<Progress> page_progress(int last) {
    std::vector<Progress> out = {{0, 1}};
    for (int k = 0; k <= last; ++k) out.push_back({k, 21});
    return out;
}

// Each run ends on 1 of 1 before its error signal.
std::vector<Progress> success_progress(bool reboot) {
    // A full run is the optional reboot part, the erase pages, a 1 of 1, the update pages, then
    // two 1 of 1 entries; without a reboot that is 22 + 1 + 22 + 2 = 47 entries.
    std::vector<Progress> out = reboot ? reboot_progress() : std::vector<Progress>{};
    for (const auto& part : {page_progress(20), std::vector<Progress>{{1, 1}}, page_progress(20)})
        out.insert(out.end(), part.begin(), part.end());
    out.push_back({1, 1});
    out.push_back({1, 1});
    return out;
}

// The helpers compare the application area before and after a job, so each test sees exactly what
// the update wrote.
class UpdateJob : public FirmwareTest {
protected:
    // The application area before the update, to see what the update changed.
    emu::Bytes area(const emu::Bootloader& boot) { return boot.read_flash(kFirmwareBase, boot.area_size()); }
    // The expected area after a success: the image bytes, then whatever the area held from
    // kFirmwareSize onward. before must be at least kFirmwareSize long.
    emu::Bytes image_then_rest(const TestImage& image, const emu::Bytes& before) {
        emu::Bytes out = image.bytes;
        out.insert(out.end(), before.begin() + kFirmwareSize, before.end());
        return out;
    }
};

// One row per bootloader kind and starting state; shown holds the information lines the window
// prints on its open.
struct SuccessCase {
    const char* name;
    BootKind kind;
    // Whether the bootloader answers on the HID face instead of the drive face.
    bool boot_on_hid;
    // Whether the device is already in its bootloader when the window opens it, so no reboot into
    // it is needed.
    bool start_in_boot;
    std::vector<std::string> shown;
    int prepares;  // update-prepare commands: drive face without boot block, one per check
};

// The prepare counts follow the rule in the field's comment: two checks from the application on
// the drive, one from the bootloader, and none on HID.
const SuccessCase kSuccessCases[] = {
    {"V2_400 on the drive, from the application",
     BootKind::V2_400,
     false,
     false,
     {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Build: 20210901"},
     2},
    {"V2_400 on the drive, in the bootloader",
     BootKind::V2_400,
     false,
     true,
     {"Driver label: RURIVA", "Device: BOOT_SFC_V2_400", "Build: 20210901"},
     1},
    {"V2_400 on hid, from the application",
     BootKind::V2_400,
     true,
     false,
     {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Build: 20210901"},
     0},
    {"V2_V002 on hid, from the application",
     BootKind::V2_V002,
     true,
     false,
     {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"},
     0},
    {"V2_V002 on hid, in the bootloader", BootKind::V2_V002, true, true, {"Device: BOOT_SFC_V2_V002"}, 0},
    {"L072_V002 on hid, from the application",
     BootKind::L072_V002,
     true,
     false,
     {"Driver label: RURIVA", "Device: SFC_L072_FW400", "Bootloader: BOOT_SFC_L072_V002", "Build: 20210901"},
     0},
    {"L072_V002 on hid, in the bootloader", BootKind::L072_V002, true, true, {"Device: BOOT_SFC_L072_V002"}, 0},
};

// Each case starts from fresh() and zeroes the delay counters by hand, so the counts checked below
// belong to this case only.
TEST_F(UpdateJob, WritesTheImageThroughEachBootloaderAndLeavesIt) {
    for (const SuccessCase& c : kSuccessCases) {
        SCOPED_TRACE(c.name);
        fresh();
        delays_seen = 0;
        delay_ms_total = 0;
        // The last field sets the area's size in pages; 32 leaves room above the image, and the
        // erase-failure test shrinks it to 3.
        emu::Bootloader& boot = device_with({c.kind, c.boot_on_hid, c.start_in_boot, "", 32});
        // L072 devices get the l072 image; both V2 kinds get pcb02.
        const TestImage& image = c.kind == BootKind::L072_V002 ? l072 : pcb02;
        const emu::Bytes image_before = image.bytes;
        const emu::Bytes before = area(boot);
        // A reboot into the bootloader is expected only when the device starts in its application.
        const bool reboot = !c.start_in_boot;
        Window w;
        w.update();

        // The expected pane: open, job start, the optional boot line, 21 erase lines, 21 update
        // lines, then the green end line.
        std::vector<LogLine> expected = info_lines(c.shown);
        append(expected, job_start(reboot));
        if (reboot) expected.push_back({"Successfully entered boot mode.", kWhite});
        expected.push_back({"Erasing...", kGreen});
        append(expected, numbered("Erase ", 0, 20));
        expected.push_back({"Successfully erased.", kWhite});
        expected.push_back({"Updating...", kGreen});
        append(expected, numbered("Update ", 0, 20));
        expected.push_back({"Successfully updated.", kWhite});
        expected.push_back({">Success!", kGreen});
        EXPECT_EQ(w.lines(), expected);
        EXPECT_EQ(w.progress, success_progress(reboot));

        // The image is on the device, the rest of its flash as it was, and
        // the device runs its application again.
        EXPECT_EQ(area(boot), image_then_rest(image, before));
        // The job must leave the caller's image buffer byte for byte as it was.
        EXPECT_EQ(image.bytes, image_before);
        EXPECT_FALSE(boot.in_boot());
        EXPECT_EQ(emu_->device().label, boot.kind() == BootKind::L072_V002 ? "SFC_L072_FW400" : "SFC_PCB02_FW400");
        // The reboot into the bootloader happens only when the job started from the application;
        // the reboot back to the application always happens once after a success.
        EXPECT_EQ(reboots_requested(true), reboot ? 1 : 0);
        EXPECT_EQ(reboots_requested(false), 1);
        EXPECT_EQ(boot.prepares(), c.prepares);
        // The reboot path waits ten times for 10000 ms in total; a device already in its
        // bootloader is never waited on.
        EXPECT_EQ(delays_seen, reboot ? 10 : 0);
        EXPECT_EQ(delay_ms_total, reboot ? 10000 : 0);
        // After the job the bar is reset to 0 of 1.
        EXPECT_EQ(w.tab.progress->value(), 0);
        EXPECT_EQ(w.tab.progress->maximum(), 1);
    }
}

// --- Failures: the job's lines, error(0), and no later step ---

TEST_F(UpdateJob, TheWrongBootloaderStopsBeforeAnyErase) {
    // The information block announces V2_V002, but the bootloader that comes
    // up is V2_400.
    emu::Bootloader& boot = device_with({BootKind::V2_400, false, false, "", 32});
    // The information block claims a V2_V002 bootloader with the application's own device id, so
    // the open accepts it and the mismatch only shows once the bootloader answers.
    emu_->device().boot_label = "BOOT_SFC_V2_V002";
    emu_->device().boot_device_id = emu_->device().id;
    const emu::Bytes before = area(boot);
    Window w;
    w.update();

    std::vector<LogLine> expected = info_lines(
        {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"});
    append(expected, job_start(true));
    // The mismatch line is white and is followed by three red lines; no erase line appears.
    append(expected, {{"Unsupport Bootloader:BOOT_SFC_V2_400(BOOT:1)", kWhite},
                      {"Failed to enter boot mode.", kRed},
                      {"Please try again.", kRed},
                      {">Operation failure.", kRed}});
    EXPECT_EQ(w.lines(), expected);
    // Progress is the reboot wait plus one closing 1 of 1, with no page steps.
    std::vector<Progress> progress = reboot_progress();
    progress.push_back({1, 1});
    EXPECT_EQ(w.progress, progress);
    EXPECT_EQ(area(boot), before);
    // With no reboot back requested, the device stays in the bootloader it entered.
    EXPECT_TRUE(boot.in_boot());
    EXPECT_EQ(reboots_requested(false), 0);
    // The sum must be zero, so a single command with any of these four codes fails the check.
    EXPECT_EQ(count_commands(0xE0) + count_commands(0xE4) + count_commands(0x17) + count_commands(0x19), 0);
}

TEST_F(UpdateJob, AThirtyTwoBitBootloaderOnTheDriveFaceIsRefusedBeforeAnyErase) {
    // Its page checks could never pass over the drive: erasing would leave
    // the device in its bootloader with no application, every try again.
    struct Case {
        const char* name;
        BootKind kind;
        bool start_in_boot;
        std::vector<std::string> shown;
    } cases[] = {
        {"V2_V002 from the application",
         BootKind::V2_V002,
         false,
         {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"}},
        {"V2_V002 in the bootloader",
         BootKind::V2_V002,
         true,
         {"Driver label: RURIVA", "Device: BOOT_SFC_V2_V002", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"}},
        {"L072_V002 from the application",
         BootKind::L072_V002,
         false,
         {"Driver label: RURIVA", "Device: SFC_L072_FW400", "Bootloader: BOOT_SFC_L072_V002", "Build: 20210901"}},
        {"L072_V002 in the bootloader",
         BootKind::L072_V002,
         true,
         {"Driver label: RURIVA", "Device: BOOT_SFC_L072_V002", "Bootloader: BOOT_SFC_L072_V002", "Build: 20210901"}},
    };
    // Each case rebuilds the device on the drive face, where these 32-bit bootloaders are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        emu::Bootloader& boot = device_with({c.kind, false, c.start_in_boot, "", 32});
        const emu::Bytes before = area(boot);
        Window w;
        w.update();

        // The label comes from the kind, so the expected refusal line follows whichever bootloader
        // the case builds.
        const QString label = QString::fromLatin1(emu::Bootloader::boot_label_of(c.kind));
        std::vector<LogLine> expected = info_lines(c.shown);
        // The reboot line appears only from the application; the refusal comes after the job has
        // started, in both starting states.
        append(expected, job_start(!c.start_in_boot));
        append(expected, {{"Unsupport Bootloader:" + label +
                               " on the drive: its 32-bit page check needs the HID face. Nothing was erased.",
                           kRed},
                          {"Failed to enter boot mode.", kRed},
                          {"Please try again.", kRed},
                          {">Operation failure.", kRed}});
        EXPECT_EQ(w.lines(), expected);
        EXPECT_EQ(area(boot), before);
        EXPECT_TRUE(boot.in_boot());
        // No erase, program or page check went out, on either face.
        for (std::uint8_t code : {0xE0, 0xE2, 0xE4, 0x16, 0x17, 0x19, 0x81})
            EXPECT_EQ(count_commands(code), 0) << int(code);
        EXPECT_EQ(reboots_requested(false), 0);
    }
}

// V2_400 on the drive has no boot block: every open asks for the device id
// with F0 04, and the pages go out combined with that id. An open whose
// request or reply is lost finds no device, so the update stops where that
// open stands, before anything is erased; a stale or made-up id would have
// had every page programmed wrong and its check fail only afterwards.
TEST_F(UpdateJob, AnIdRequestLostAtAnyOpenStopsTheUpdateBeforeAnyErase) {
    // Each case names which open's F0 04 exchange is lost and whether the command or its reply
    // goes missing.
    struct Case {
        const char* name;
        bool start_in_boot;
        bool reply;  // the reply is lost, else the command file
        int nth;     // the window's open is the first, then each check's
    } cases[] = {
        {"from the application, the window's open", false, false, 1},
        {"from the application, the first check", false, false, 2},
        {"from the application, the second check", false, false, 3},
        {"from the application, the second check's reply", false, true, 3},
        {"in the bootloader, the window's open's reply", true, true, 1},
        {"in the bootloader, the check", true, false, 2},
        {"in the bootloader, the check's reply", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        emu::Bootloader& boot = device_with({BootKind::V2_400, false, c.start_in_boot, "", 32});
        const emu::Bytes before = area(boot);
        (c.reply ? emu_->device().lose_reply : emu_->device().lose_command) = {0xF0, 0x04, c.nth};
        Window w;
        w.update();

        std::vector<LogLine> expected;
        // When the window's own open fails, neither the information nor the job is shown; the job
        // never starts.
        if (c.nth == 1) {
            expected = {{"Changed to SFC", kGreen}, {"Open device error. ", kRed}};  // its line break shows as a space
        } else {
            const bool reboot = !c.start_in_boot;
            expected = info_lines({"Driver label: RURIVA",
                                   reboot ? "Device: SFC_PCB02_FW400" : "Device: BOOT_SFC_V2_400", "Build: 20210901"});
            append(expected, job_start(reboot));
            // From the application, the boot line appears only when the first check passed and the
            // second one failed.
            if (reboot && c.nth == 3) expected.push_back({"Successfully entered boot mode.", kWhite});
            append(expected,
                   {{"Failed to enter boot mode.", kRed}, {"Please try again.", kRed}, {">Operation failure.", kRed}});
        }
        EXPECT_EQ(w.lines(), expected);
        // This proves the armed loss really happened, so each case tests the open it names.
        EXPECT_TRUE(c.reply ? emu_->device().lose_reply.lost : emu_->device().lose_command.lost);
        EXPECT_EQ(area(boot), before);
        // Neither of these codes went out, so nothing was erased or programmed before the stop.
        EXPECT_EQ(count_commands(0xE0) + count_commands(0xE4), 0);
        EXPECT_EQ(reboots_requested(false), 0);
    }
}

// With only a drive face and no bootloader added, the reboot request can never be answered.
TEST_F(UpdateJob, ADeviceThatNeverReachesItsBootloaderFailsAfterTheWait) {
    // Application firmware only: the reboot request finds no bootloader.
    emu_->add_device_drive();
    emu_->device().label = "SFC_PCB02_FW400";
    emu_->device().build_text = "20210901";
    Window w;
    w.update();

    std::vector<LogLine> expected = info_lines({"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Build: 20210901"});
    append(expected, job_start(true));
    append(expected, {{"Unsupport Bootloader:SFC_PCB02_FW400(BOOT:0)", kWhite},
                      {"Failed to enter boot mode.", kRed},
                      {"Please try again.", kRed},
                      {">Operation failure.", kRed}});
    EXPECT_EQ(w.lines(), expected);
    // The job spends all ten waits before it gives up.
    EXPECT_EQ(delays_seen, 10);
    EXPECT_EQ(reboots_requested(true), 1);
    // One check only: the second is never reached.
    EXPECT_EQ(count_commands(0x0A), 1);
}

// Each label holds markup and format-like text; the expected line contains it verbatim, so the
// console must show it as plain text.
TEST_F(UpdateJob, ALabelHoldingMarkupShowsAsWrittenInTheBootloaderLine) {
    // The device writes its label; in the failed update's lines it is text,
    // so it can draw no line of its own.
    const char* const labels[] = {
        "SFC_PCB02_FW</span><font color=#00ff00>Successfully updated.",
        "SFC_PCB02_FW<b>&amp;%1%2(BOOT:1)",
    };
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        fresh();
        emu_->add_device_drive();
        emu_->device().label = label;
        emu_->device().build_text = "20210901";
        Window w;
        w.update();

        std::vector<LogLine> expected =
            info_lines({"Driver label: RURIVA", std::string("Device: ") + label, "Build: 20210901"});
        append(expected, job_start(true));
        // The label is inserted into the expected QString exactly as the device wrote it, followed
        // by the shown "(BOOT:0)".
        append(expected, {{"Unsupport Bootloader:" + QString::fromLatin1(label) + "(BOOT:0)", kWhite},
                          {"Failed to enter boot mode.", kRed},
                          {"Please try again.", kRed},
                          {">Operation failure.", kRed}});
        EXPECT_EQ(w.lines(), expected);
    }
}

// The device goes away during the wait: the check finds nothing to open.
emu::Emulator* unplug_from = nullptr;
// It runs at every wait; on the tenth it removes every drive and hides the HID face. The drive
// list is copied first because remove_drive changes the container being walked.
void unplug_at_last_wait(int ms) {
    instant_delay(ms);
    if (delays_seen == 10) {
        for (const emu::Drive& d : std::vector<emu::Drive>(unplug_from->drives().begin(), unplug_from->drives().end()))
            unplug_from->remove_drive(d.root);
        unplug_from->device().hid_face = emu::HidFace::Absent;
    }
}

TEST_F(UpdateJob, ADeviceThatIsGoneAfterTheWaitFailsWithoutABootloaderLine) {
    emu::Bootloader& boot = device_with({BootKind::V2_V002, true, false, "", 32});
    // The global is set only for this test and cleared right after the job, so no pointer to this
    // emulator stays behind.
    unplug_from = emu_.get();
    set_delay_function(unplug_at_last_wait);
    Window w;
    w.update();
    unplug_from = nullptr;

    std::vector<LogLine> expected = info_lines(
        {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"});
    append(expected, job_start(true));
    append(expected,
           {{"Failed to enter boot mode.", kRed}, {"Please try again.", kRed}, {">Operation failure.", kRed}});
    EXPECT_EQ(w.lines(), expected);
    EXPECT_EQ(delays_seen, 10);
    EXPECT_TRUE(boot.in_boot());  // it did go into its bootloader before it went away
}

TEST_F(UpdateJob, AnEraseThatLeavesThePageUnerasedStopsTheUpdate) {
    // The area ends after page 2, so page 3 never reads as erased.
    emu::Bootloader& boot = device_with({BootKind::V2_V002, true, false, "", 3});
    Window w;
    w.update();

    std::vector<LogLine> expected = info_lines(
        {"Driver label: RURIVA", "Device: SFC_PCB02_FW400", "Bootloader: BOOT_SFC_V2_V002", "Build: 20210901"});
    append(expected, job_start(true));
    append(expected, {{"Successfully entered boot mode.", kWhite}, {"Erasing...", kGreen}});
    append(expected, numbered("Erase ", 0, 2));
    append(expected, {{"Erase failed.", kRed}, {"Please try again.", kRed}, {">Operation failure.", kRed}});
    EXPECT_EQ(w.lines(), expected);
    std::vector<Progress> progress = reboot_progress();
    // Progress covers the reboot wait, pages 0 to 2, then a closing 1 of 1.
    for (const Progress& p : page_progress(2)) progress.push_back(p);
    progress.push_back({1, 1});
    EXPECT_EQ(w.progress, progress);
    // The three pages that do exist were really erased to 0xFF.
    EXPECT_EQ(boot.read_flash(kFirmwareBase, 3 * kFirmwarePageSize), emu::Bytes(3 * kFirmwarePageSize, 0xFF));
    EXPECT_EQ(count_commands(0x19), 0);
    EXPECT_TRUE(boot.in_boot());
    EXPECT_EQ(reboots_requested(false), 0);
}

// Each case corrupts the expected checksums of page 5 only, so pages before it pass their checks
// and page 5 fails.
TEST_F(UpdateJob, APageFailingItsCheckErasesTheFirstPageAndStops) {
    struct Case {
        const char* name;
        BootKind kind;
        bool on_hid;
    } cases[] = {
        {"V2_400 on the drive", BootKind::V2_400, false},
        {"V2_V002 on hid", BootKind::V2_V002, true},
        {"L072_V002 on hid", BootKind::L072_V002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // original stays intact; it supplies the true page bytes and the checksum the device
        // reports.
        const TestImage original(11);
        TestImage image = original;
        // XOR flips a single bit in each expected checksum; the cast is needed because ^ promotes
        // the operands to int.
        image.crc16[5] = static_cast<std::uint16_t>(image.crc16[5] ^ 0x0100);
        image.crc32[5] ^= 0x01000000u;
        // The job is given the corrupted descriptors for both device families, so whichever kind
        // the case builds sees the wrong page-5 checksum.
        firmware_pcb02 = image.built_in();
        firmware_l072 = image.built_in(false);
        emu::Bootloader& boot = device_with({c.kind, c.on_hid, true, "", 32});
        Window w;
        w.update();

        // V2_400 reports a 4-digit crc16 followed by "(5120)", and the others an 8-digit crc32.
        // The value shown is the device's own, the original checksum.
        const QString crc_line = c.kind == BootKind::V2_400
                                     ? QString::asprintf("return crc16: %.4x(5120)", unsigned{original.crc16[5]})
                                     : QString::asprintf("return crc32: %.8x", original.crc32[5]);
        std::vector<LogLine> expected = {{"Successfully erased.", kWhite}, {"Updating...", kGreen}};
        append(expected, numbered("Update ", 0, 4));
        append(expected, {{crc_line, kWhite}, {"Update failed.", kRed}, {"Please try again.", kRed}});
        expected.push_back({">Operation failure.", kRed});
        const std::vector<LogLine> all = w.lines();
        // Only the tail of the pane is compared; the ASSERT keeps the iterator arithmetic below
        // from going before begin().
        ASSERT_GE(all.size(), expected.size());
        EXPECT_EQ(std::vector<LogLine>(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()), expected);

        // Pages 1 to 5 hold the image, page 0 is erased, the rest stay erased,
        // and the device waits in its bootloader.
        const std::uint8_t erased = boot.erased_value();
        EXPECT_EQ(boot.read_flash(kFirmwareBase, kFirmwarePageSize), emu::Bytes(kFirmwarePageSize, erased));
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(boot.read_flash(kFirmwareBase + k * kFirmwarePageSize, kFirmwarePageSize), original.page(k)) << k;
        EXPECT_EQ(boot.read_flash(kFirmwareBase + 6 * kFirmwarePageSize, kFirmwarePageSize),
                  emu::Bytes(kFirmwarePageSize, erased));
        EXPECT_TRUE(boot.in_boot());
        EXPECT_EQ(reboots_requested(false), 0);
    }
}

// --- Nothing to update ---

TEST_F(UpdateJob, CurrentApplicationFirmwareIsLeftAlone) {
    // Both builds leave the job with nothing to do, and the device is not touched.
    for (const char* build : {"20210924", "20220101"}) {
        SCOPED_TRACE(build);
        fresh();
        emu::Bootloader& boot = device_with({BootKind::V2_V002, true, false, "", 32});
        emu_->device().build_text = build;
        const emu::Bytes before = area(boot);
        Window w;
        w.update();
        std::vector<LogLine> expected = info_lines({"Driver label: RURIVA", "Device: SFC_PCB02_FW400",
                                                    "Bootloader: BOOT_SFC_V2_V002", std::string("Build: ") + build});
        append(expected, {{"No firmware to update or not need update.", kWhite}, {">Success!", kGreen}});
        EXPECT_EQ(w.lines(), expected);
        // A job with nothing to do emits one progress pair, 1 of 1.
        EXPECT_EQ(w.progress, (std::vector<Progress>{{1, 1}}));
        EXPECT_EQ(area(boot), before);
        EXPECT_FALSE(boot.in_boot());
        // Not a single command was logged on the device, and no wait was spent.
        EXPECT_TRUE(device_commands().empty());
        EXPECT_EQ(delays_seen, 0);
    }
}

TEST_F(UpdateJob, TheShippedBuildCarriesNoImageAndWritesNothing) {
    // qgetenv gives an empty value when the variable is unset; the path then starts at the root
    // and the ASSERT stops the test.
    const QDir folder(QString::fromLocal8Bit(qgetenv("RURIVA_SOURCE_DIR")) + "/systems/sfc/firmware");
    ASSERT_TRUE(folder.exists()) << folder.path().toStdString();
    // Any .bin file means this build embeds images, so its checks below would not hold.
    if (!folder.entryList({"*.bin"}, QDir::Files).isEmpty()) GTEST_SKIP() << "this build was given firmware images";
    EXPECT_EQ(built_in_pcb02().image, nullptr);
    EXPECT_EQ(built_in_l072().image, nullptr);

    for (BootKind kind : {BootKind::V2_400, BootKind::V2_V002, BootKind::L072_V002}) {
        SCOPED_TRACE(emu::Bootloader::boot_label_of(kind));
        fresh();
        // The job here uses the shipped entries, whose image pointers were just checked to be
        // null.
        firmware_pcb02 = built_in_pcb02();
        firmware_l072 = built_in_l072();
        emu::Bootloader& boot = device_with({kind, true, false, "", 32});
        const emu::Bytes before = area(boot);
        Window w;
        w.update();
        const std::vector<LogLine> all = w.lines();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (LogLine{"No firmware to update or not need update.", kWhite}));
        EXPECT_EQ(all.back(), (LogLine{">Success!", kGreen}));
        // Nothing went to the device after the Update button's own open.
        EXPECT_EQ(area(boot), before);
        EXPECT_FALSE(boot.in_boot());
        EXPECT_EQ(reboots_requested(true), 0);
        EXPECT_EQ(delays_seen, 0);
    }
}

// --- Cancel ---

QPushButton* cancel_during_wait = nullptr;
// Runs at every wait on the job's worker thread; the blocking queued call clicks Cancel in the GUI
// thread and holds the worker until the click has been handled.
void click_cancel(int ms) {
    instant_delay(ms);
    QMetaObject::invokeMethod(cancel_during_wait, "click", Qt::BlockingQueuedConnection);
}

// Cancel is clicked at every wait, yet the job still ends in success with the full progress
// record.
TEST_F(UpdateJob, CancelChangesNothing) {
    emu::Bootloader& boot = device_with({BootKind::L072_V002, true, false, "", 32});
    const emu::Bytes before = area(boot);
    Window w;
    cancel_during_wait = w.tab.cancel_button;
    set_delay_function(click_cancel);
    w.update();
    cancel_during_wait = nullptr;

    EXPECT_TRUE(w.tab.update_thread->cancel_flag.load());  // the clicks reached the job
    const std::vector<LogLine> all = w.lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (LogLine{">Success!", kGreen}));
    // The new image was written with the rest of the area kept, just as in a run without any
    // clicks.
    EXPECT_EQ(area(boot), image_then_rest(l072, before));
    EXPECT_EQ(w.progress, success_progress(true));
}

// --- The job without the system row ---

// Everything the job signals, in order, as text.
struct Recorder {
    // Each signal becomes one string in arrival order; the connections are queued, so the strings
    // appear only after events are processed.
    explicit Recorder(UpdateThread& t) {
        QObject::connect(&t, &UpdateThread::msg, &receiver, [this](QString s) { seen.push_back("msg " + s); });
        QObject::connect(&t, &UpdateThread::ok, &receiver, [this](QString s) { seen.push_back("ok " + s); });
        QObject::connect(&t, &UpdateThread::err, &receiver, [this](QString s) { seen.push_back("err " + s); });
        QObject::connect(&t, &UpdateThread::set_progress, &receiver,
                         [this](int i, int m) { seen.push_back(QStringLiteral("progress %1/%2").arg(i).arg(m)); });
        QObject::connect(&t, &UpdateThread::error, &receiver,
                         [this](int e) { seen.push_back(QStringLiteral("error %1").arg(e)); });
    }
    QObject receiver;
    QStringList seen;
};

// A prepare entry that reports nothing to update; with no_step it must end at once with "error 1".
int nothing_to_update() { return 0; }
// A step entry that does nothing and returns 0.
int no_step(int, void*, int) { return 0; }

// A missing entry gives "Not support now." and error 0; nothing to update gives the message line
// and error 1.
TEST_F(UpdateJob, AMissingEntryOrNothingToUpdateEndsAtOnce) {
    struct Case {
        const char* name;
        FirmwarePrepareEntry prepare;
        FirmwareStepEntry step;
        QStringList seen;
    } cases[] = {
        {"no prepare", nullptr, sfc_firmware_step, {"err Not support now.", "progress 1/1", "error 0"}},
        {"no step", sfc_firmware_prepare, nullptr, {"err Not support now.", "progress 1/1", "error 0"}},
        {"nothing to update",
         nothing_to_update,
         no_step,
         {"msg No firmware to update or not need update.", "progress 1/1", "error 1"}},
    };
    // One drive is added for all the cases; the log is cleared before each so every case starts
    // from an empty record.
    emu_->add_device_drive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu_->clear_log();
        UpdateThread t;
        Recorder r(t);
        // The flag is set before start, and the expectation below requires the job to have cleared
        // it by the time it ends.
        t.cancel_flag = true;
        t.prepare = c.prepare;
        t.step = c.step;
        t.start();
        // The 30-second wait keeps a hung thread from blocking the binary; the ASSERT ends the
        // test if it never finishes.
        ASSERT_TRUE(t.wait(30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(r.seen, c.seen);
        EXPECT_FALSE(t.cancel_flag.load());
        // In every case the device saw no command at all.
        EXPECT_TRUE(emu_->log().empty());
    }
}

}  // namespace
