// Info and the device information the window shows, against the emulated
// device on its drive face.
#include "app/main_tab.h"

#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/console.h"
#include "device/command.h"
#include "device/hid.h"
#include "emulator/bootloader.h"
#include "emulator/emulator.h"
#include "tests/app/window_owner.h"
#include "tests/support/log_lines.h"

namespace {

// Each test starts from a new emulator, an empty drive_root, a command_counter of zero and a fresh
// window. The window is created last, once the rest is in place. TearDown destroys the window
// before clearing shared state, so nothing carries over to the next test.
class DeviceInfo : public ::testing::Test {
protected:
    void SetUp() override {
        use_ = std::make_unique<emu::Installed>(emu_);
        drive_root.clear();
        command_counter = 0;
        hid_open(0, 0, 0, 0, 0);
        w = std::make_unique<MainTab>();
    }
    void TearDown() override {
        destroy_window(w);
        hid_open(0, 0, 0, 0, 0);
        drive_root.clear();
    }

    // The lines after the "Changed to" line.
    std::vector<LogLine> logged() {
        auto lines = log_lines(w->console);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // Class bytes of the command files the device received.
    std::vector<int> command_classes() {
        std::vector<int> out;
        for (const auto& file : emu_.command_files())
            if (file.size() >= 2) out.push_back(file[1]);
        return out;
    }

    emu::Emulator emu_;
    std::unique_ptr<emu::Installed> use_;
    std::unique_ptr<MainTab> w;
};

// A removable drive that is not the device gives exactly one red line. The controls stay in their
// idle state: info_button enabled and cancel_button disabled.
TEST_F(DeviceInfo, InfoWithoutADeviceLogsOneRedLine) {
    emu_.add_drive(u"/mnt/usb/", true, u"STICK");  // a removable drive that is not the device
    QTest::mouseClick(w->info_button, Qt::LeftButton);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.trimmed(), "Open device error.");
    EXPECT_EQ(lines[0].colour, kRed);
    EXPECT_TRUE(w->info_button->isEnabled()) << "the controls stay idle";
    EXPECT_FALSE(w->cancel_button->isEnabled());
}

// A device label beginning with BOOT makes Info refuse. The emulator log is cleared first, so
// command_classes sees only what this click sent, and no command of class kClassSfc may be among
// it.
TEST_F(DeviceInfo, InfoRefusesADeviceInItsBootloaderAndIdentifiesNothing) {
    emu_.add_device_drive();
    emu_.device().label = "BOOT_SFC_V2_V002";
    emu_.clear_log();
    QTest::mouseClick(w->info_button, Qt::LeftButton);
    const std::vector<LogLine> want = {{"Device in BOOT mode: BOOT_SFC_V2_V002", kRed}};
    EXPECT_EQ(logged(), want);
    for (int c : command_classes()) EXPECT_NE(c, kClassSfc) << "no cartridge command was sent";
}

// With for_update true the same bootloader label is not refused. It is listed as the Device,
// followed by a Bootloader line and the build.
TEST_F(DeviceInfo, AnUpdateShowsTheSameBootDeviceWithItsBootloader) {
    emu_.add_device_drive(u"/media/user/RURIVA/", u"RURIVA");
    emu_.device().label = "BOOT_SFC_V2_V002";
    emu_.device().boot_label = "BOOT_SFC_V2_V002";
    ASSERT_TRUE(w->device_info(true));
    const std::vector<LogLine> want = {
        {"--Device information--", kGreen},   {"Driver label: RURIVA", kWhite},
        {"Device: BOOT_SFC_V2_V002", kWhite}, {"Bootloader: BOOT_SFC_V2_V002", kWhite},
        {"Build: 20210926", kWhite},
    };
    EXPECT_EQ(logged(), want);
}

// Each value that is empty drops its line. An empty volume drops "Driver label", a build of "0"
// drops "Build", and the Bootloader line appears only when for_update is true and the boot label
// is not empty.
TEST_F(DeviceInfo, LinesAreLeftOutWhenTheirValueIsEmpty) {
    struct Case {
        const char16_t* volume;
        const char* boot_label;
        const char* build;
        bool for_update;
        std::vector<LogLine> want;
    } cases[] = {
        {u"RURIVA",
         "",
         "20210926",
         false,
         {{"--Device information--", kGreen},
          {"Driver label: RURIVA", kWhite},
          {"Device: SFC_PCB02_V100", kWhite},
          {"Build: 20210926", kWhite}}},
        {u"", "", "0", false, {{"--Device information--", kGreen}, {"Device: SFC_PCB02_V100", kWhite}}},
        // The bootloader label only for an update, and only when there is one.
        {u"RURIVA",
         "BOOT_SFC_V2_V002",
         "7",
         false,
         {{"--Device information--", kGreen},
          {"Driver label: RURIVA", kWhite},
          {"Device: SFC_PCB02_V100", kWhite},
          {"Build: 7", kWhite}}},
        {u"RURIVA",
         "",
         "7",
         true,
         {{"--Device information--", kGreen},
          {"Driver label: RURIVA", kWhite},
          {"Device: SFC_PCB02_V100", kWhite},
          {"Build: 7", kWhite}}},
    };
    // The drive is removed and added again so each case's volume label takes effect.
    // set_new_dumper(0) rewrites the log to the single "Changed to" line, so logged() returns only
    // this case's lines.
    for (const Case& k : cases) {
        emu_.remove_drive(u"/media/user/RURIVA/");
        emu_.add_device_drive(u"/media/user/RURIVA/", k.volume);
        emu_.device().boot_label = k.boot_label;
        emu_.device().build_text = k.build;
        w->set_new_dumper(0);
        EXPECT_TRUE(w->device_info(k.for_update));
        EXPECT_EQ(logged(), k.want) << k.build;
    }
}

// With info set to nullptr, the device information is still printed, followed by a red "Not
// support.". No cartridge command is sent, and the Info button is enabled again afterwards.
TEST_F(DeviceInfo, InfoForARowWithoutIdentificationSaysSoAfterTheInformation) {
    emu_.add_device_drive(u"/media/user/RURIVA/", u"RURIVA");
    emu_.clear_log();
    w->info = nullptr;
    QTest::mouseClick(w->info_button, Qt::LeftButton);
    const std::vector<LogLine> want = {
        {"--Device information--", kGreen}, {"Driver label: RURIVA", kWhite}, {"Device: SFC_PCB02_V100", kWhite},
        {"Build: 20210926", kWhite},        {"Not support.", kRed},
    };
    EXPECT_EQ(logged(), want);
    for (int c : command_classes()) EXPECT_NE(c, kClassSfc) << "no cartridge command was sent";
    EXPECT_TRUE(w->info_button->isEnabled());
}

// In the second case the label tries to close a span and open a green font. The expected white
// colour of the first characters shows that the markup stayed plain text.
TEST_F(DeviceInfo, LabelsHoldingMarkupShowAsWrittenOnEveryLine) {
    // The device writes its labels: markup, entities and argument markers in
    // them are text, never rich text nor format.
    struct Case {
        const char* name;
        const char16_t* volume;
        const char* label;
        const char* boot_label;
        bool for_update;
        std::vector<LogLine> lines;
    } cases[] = {
        {"device and volume",
         u"A&B<C>%1",
         "SFC<b>&amp;%1</b>",
         "",
         false,
         {{"--Device information--", kGreen},
          {"Driver label: A&B<C>%1", kWhite},
          {"Device: SFC<b>&amp;%1</b>", kWhite},
          {"Build: 20210926", kWhite}}},
        {"a green line drawn by the label",
         u"RURIVA",
         "SFC</span><font color=#00ff00>Success!</font>%2",
         "",
         false,
         {{"--Device information--", kGreen},
          {"Driver label: RURIVA", kWhite},
          {"Device: SFC</span><font color=#00ff00>Success!</font>%2", kWhite},
          {"Build: 20210926", kWhite}}},
        {"bootloader for an update",
         u"RURIVA",
         "SFC_PCB02_FW400",
         "BOOT<i>&lt;%1%2",
         true,
         {{"--Device information--", kGreen},
          {"Driver label: RURIVA", kWhite},
          {"Device: SFC_PCB02_FW400", kWhite},
          {"Bootloader: BOOT<i>&lt;%1%2", kWhite},
          {"Build: 20210926", kWhite}}},
        {"device in its bootloader",
         u"RURIVA",
         "BOOT<b>&amp;%1",
         "",
         false,
         {{"Device in BOOT mode: BOOT<b>&amp;%1", kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The drives are copied into a vector first, because remove_drive changes the container
        // that would otherwise be iterated.
        for (const emu::Drive& d : std::vector<emu::Drive>(emu_.drives().begin(), emu_.drives().end()))
            emu_.remove_drive(d.root);
        // The drive's root is built from the volume label, for example "/media/user/RURIVA/", so
        // each case gets a drive of its own.
        emu_.add_device_drive(u"/media/user/" + std::u16string(c.volume) + u"/", c.volume);
        emu_.device().label = c.label;
        emu_.device().boot_label = c.boot_label;
        w->set_new_dumper(0);
        // device_info returns true exactly when it printed more than one line. The refused
        // bootloader case prints a single red line and returns false.
        EXPECT_EQ(w->device_info(c.for_update), c.lines.size() > 1);
        EXPECT_EQ(logged(), c.lines);
    }
}

// A label is refused only when its first four characters are exactly "BOOT". "Boot_x" differs in
// case, "BOOSTER" has S as its fourth letter and "XBOOT" starts with X. The colour of the first
// line shows which path ran: red for refused, green for the information.
TEST_F(DeviceInfo, BootCheckIsCaseSensitiveAndNeedsAllFourLetters) {
    struct Case {
        const char* label;
        bool refused;
    } cases[] = {{"BOOT", true}, {"BOOTX", true}, {"Boot_x", false}, {"BOOSTER", false}, {"XBOOT", false}};
    emu_.add_device_drive();
    for (const Case& k : cases) {
        emu_.device().label = k.label;
        w->set_new_dumper(0);
        EXPECT_EQ(w->device_info(false), !k.refused) << k.label;
        const auto lines = logged();
        ASSERT_FALSE(lines.empty()) << k.label;
        EXPECT_EQ(lines[0].colour, k.refused ? kRed : kGreen) << k.label;
    }
}

// Installs the bootloader so that the device starts in it and shows up on its HID face.
TEST_F(DeviceInfo, OnItsHidFaceTheBootloaderIsRefusedByInfoAndShownWithoutABuild) {
    emu_.add_device_drive();
    emu::BootloaderSetup setup;
    setup.start_in_boot = true;
    setup.boot_on_hid = true;
    emu::Bootloader::install(emu_.device(), setup);
    QTest::mouseClick(w->info_button, Qt::LeftButton);
    const std::vector<LogLine> refused = {{"Device in BOOT mode: BOOT_SFC_V2_V002", kRed}};
    EXPECT_EQ(logged(), refused);

    // The log is reset between the two halves. The update path then lists the bootloader as the
    // Device, with no Build or Driver label line, because this open goes through HID and has no
    // drive.
    w->set_new_dumper(0);
    ASSERT_TRUE(w->device_info(true));
    const auto lines = logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{"--Device information--", kGreen}));
    EXPECT_EQ(lines[1], (LogLine{"Device: BOOT_SFC_V2_V002", kWhite}));
    for (const LogLine& l : lines) {
        EXPECT_FALSE(l.text.startsWith("Build:")) << "a HID open reports no build";
        EXPECT_FALSE(l.text.startsWith("Driver label:")) << "no drive, no volume label";
    }
}

}  // namespace
