// The SFC panel as the settings host shows it.
#include "systems/sfc/sfc_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "app/settings.h"
#include "tests/support/gui_wait.h"

namespace {

// QObject::receivers is protected; naming it through a derived class makes it
// reachable without touching the object's type.
struct Receivers : QObject {
    // Access to a protected member is checked against the naming class, so &Receivers::receivers
    // is allowed. The member pointer is then applied to any QObject to count connections to a
    // signal.
    static int of(const QObject* sender, const char* signal) { return (sender->*(&Receivers::receivers))(signal); }
};

// Collects every item text so a combo's whole contents can be compared at once.
QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

class SfcPanel : public ::testing::Test {
protected:
    // The host is shown so that isVisible can hold, and set_system(kKindSfc) fills the panel.
    void SetUp() override {
        host = std::make_unique<Settings>();
        host->show();
        host->set_system(kKindSfc);
    }
    // Combo 1 holds MMC types, 2 ROM sizes and 3 RAM sizes; combo 0 is the system type.
    QComboBox* mmc() const { return host->combo[1]; }
    QComboBox* rom() const { return host->combo[2]; }
    QComboBox* ram() const { return host->combo[3]; }

    std::unique_ptr<Settings> host;
};

// Defaults are each table's first row: 1 Mbit is 131072 bytes, 16 Kbit is 2048 bytes, and the
// mapping code is 1.
TEST_F(SfcPanel, FillShowsTheTablesAndTheirDefaults) {
    EXPECT_EQ(host->label[0]->text(), "SYS TYPE:");
    EXPECT_EQ(host->label[1]->text(), "MMC TYPE:");
    EXPECT_EQ(host->label[2]->text(), "ROM SIZE:");
    EXPECT_EQ(host->label[3]->text(), "RAM SIZE:");
    EXPECT_EQ(items(host->combo[0]), QStringList{"SFC/SNES"});
    EXPECT_EQ(items(mmc()), (QStringList{"LOROM", "HIROM", "EXHIROM", "Derby Stallion 96", "SPC7110", "SDD-1", "CX4"}));
    EXPECT_EQ(items(rom()), (QStringList{"1 Mbit", "2 Mbit", "4 Mbit", "6 Mbit", "8 Mbit", "10 Mbit", "12 Mbit",
                                         "16 Mbit", "20 Mbit", "24 Mbit", "32 Mbit", "40 Mbit", "48 Mbit", "96 Mbit"}));
    EXPECT_EQ(items(ram()),
              (QStringList{"16 Kbit", "32 Kbit", "64 Kbit", "128 Kbit", "256 Kbit", "512 Kbit", "1 Mbit"}));
    EXPECT_EQ(host->check[0]->text(), "Verify the data after writing.");
    EXPECT_TRUE(host->check[0]->isVisible());
    EXPECT_EQ(sfc_get_rom_size(), 131072);
    EXPECT_EQ(sfc_get_ram_size(), 2048);
    EXPECT_EQ(sfc_get_verify(), 0);
    EXPECT_EQ(sfc_get_mmc_type(), 1);
}

// check requires each row's index to equal its position. When chunk is nonzero, values must also
// be multiples of chunk and strictly increasing. The last ROM row, 96 Mbit, is 12582912 bytes.
TEST(SfcTables, RowsIndexTheirPositionAndFitTheJobChunks) {
    auto check = [](const ComboRow* rows, int n, int chunk) {
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].index, i);
            if (chunk == 0) continue;
            EXPECT_EQ(rows[i].value % chunk, 0) << rows[i].name;
            if (i > 0) {
                EXPECT_GT(rows[i].value, rows[i - 1].value) << rows[i].name;
            }
        }
    };
    check(sfc_mmc_types, kSfcMmcTypeCount, 0);
    check(sfc_rom_sizes, kSfcRomSizeCount, 0x8000);
    check(sfc_ram_sizes, kSfcRamSizeCount, 2048);
    for (int i = 0; i < kSfcMmcTypeCount; ++i) EXPECT_EQ(sfc_mmc_types[i].value, i + 1);
    EXPECT_EQ(sfc_rom_sizes[13].value, 12582912);
    EXPECT_EQ(sfc_ram_sizes[6].value, 131072);
}

TEST_F(SfcPanel, GettersFollowTheChoices) {
    rom()->setCurrentIndex(4);
    ram()->setCurrentIndex(5);
    host->check[0]->setChecked(true);
    EXPECT_EQ(sfc_get_rom_size(), 1048576);
    EXPECT_EQ(sfc_get_ram_size(), 65536);
    EXPECT_EQ(sfc_get_verify(), 1);
    // Through the host's slots, as the launchers read them.
    EXPECT_EQ(host->get_rom_size(), 1048576);
    EXPECT_EQ(host->get_ram_size(), 65536);
    EXPECT_EQ(host->get_verify(), 1);
}

// Takes the first row at or above the size, so 0 and negative sizes give 1 Mbit and 1638400 falls
// between rows and gives 16 Mbit. Sizes above 12582912 match no row and leave 6 Mbit selected.
TEST_F(SfcPanel, SetRomSizeTakesTheFirstRowNotBelowTheSize) {
    struct Case {
        int size;
        const char* shown;  // after starting from "6 Mbit"
    } cases[] = {
        {1572864, "12 Mbit"}, {1638400, "16 Mbit"},  {0, "1 Mbit"},        {-5, "1 Mbit"},
        {131073, "2 Mbit"},   {12582912, "96 Mbit"}, {12582913, "6 Mbit"}, {0x7FFFFFFF, "6 Mbit"},
    };
    for (const Case& k : cases) {
        rom()->setCurrentIndex(3);
        sfc_set_rom_size(k.size);
        EXPECT_EQ(rom()->currentText(), k.shown) << k.size;
    }
}

// 8192 bytes is exactly 64 Kbit; 0, 1024 and 8193 match no row and leave 256 Kbit.
TEST_F(SfcPanel, SetRamSizeTakesOnlyAnExactRow) {
    struct Case {
        int size;
        const char* shown;  // after starting from "256 Kbit"
    } cases[] = {{8192, "64 Kbit"}, {131072, "1 Mbit"}, {0, "256 Kbit"}, {1024, "256 Kbit"}, {8193, "256 Kbit"}};
    for (const Case& k : cases) {
        ram()->setCurrentIndex(4);
        sfc_set_ram_size(k.size);
        EXPECT_EQ(ram()->currentText(), k.shown) << k.size;
    }
}

// Codes 1 to 7 select index code - 1; 0 and 8 leave HIROM selected and the tracker at 2.
TEST_F(SfcPanel, SetMmcTypeTakesTheCodeAndTheTrackerFollows) {
    struct Case {
        int code;
        const char* shown;  // after starting from "HIROM"
        int tracked;
    } cases[] = {{4, "Derby Stallion 96", 4}, {7, "CX4", 7}, {1, "LOROM", 1}, {0, "HIROM", 2}, {8, "HIROM", 2}};
    for (const Case& k : cases) {
        mmc()->setCurrentIndex(1);
        sfc_set_mmc_type(k.code);
        EXPECT_EQ(mmc()->currentText(), k.shown) << k.code;
        EXPECT_EQ(sfc_get_mmc_type(), k.tracked) << k.code;
    }
}

// wait_finished must return before seen is read, because the worker writes it.
TEST_F(SfcPanel, AWorkerThreadReadsTheMappingType) {
    sfc_set_mmc_type(4);
    int seen = 0;
    std::unique_ptr<QThread> worker(QThread::create([&seen] { seen = sfc_get_mmc_type(); }));
    worker->start();
    wait_finished(*worker, "the reading thread");
    EXPECT_EQ(seen, 4);
}

// The tracker follows index changes made by keys as well as by calls: End gives CX4 (7), and Up
// moves to SDD-1 (6).
TEST_F(SfcPanel, TheUserChoosingCx4) {
    mmc()->setFocus();
    QTest::keyClick(mmc(), Qt::Key_End);  // the last entry of a closed combo box
    EXPECT_EQ(mmc()->currentText(), "CX4");
    EXPECT_EQ(sfc_get_mmc_type(), 7);
    QTest::keyClick(mmc(), Qt::Key_Up);
    EXPECT_EQ(sfc_get_mmc_type(), 6);
}

// Cleared combos have index -1, so the sizes read 0 while the mapping code keeps its last value.
TEST_F(SfcPanel, EmptiedCombosKeepTheLastTypeAndGiveNoSizes) {
    sfc_set_mmc_type(5);
    for (QComboBox* c : {mmc(), rom(), ram()}) c->clear();
    EXPECT_EQ(sfc_get_mmc_type(), 5) << "no current row leaves the stored value";
    EXPECT_EQ(sfc_get_rom_size(), 0);
    EXPECT_EQ(sfc_get_ram_size(), 0);
    sfc_set_rom_size(131072);  // no row to select: nothing happens
    EXPECT_EQ(rom()->currentIndex(), -1);
}

TEST_F(SfcPanel, ASecondFillResetsEverythingAndKeepsOneTracker) {
    sfc_set_mmc_type(7);
    rom()->setCurrentIndex(6);
    host->check[0]->setChecked(true);
    host->set_system(kKindSfc);
    EXPECT_EQ(mmc()->count(), 7);
    EXPECT_EQ(rom()->count(), 14);
    EXPECT_EQ(mmc()->currentText(), "LOROM");
    EXPECT_EQ(rom()->currentText(), "1 Mbit");
    EXPECT_FALSE(host->check[0]->isChecked());
    EXPECT_EQ(sfc_get_mmc_type(), 1);

    // The fill on its own, without the host's disconnect, replaces its
    // tracker instead of adding one.
    const QComboBox fresh;
    // A fresh combo's own receiver count is the baseline, so the fill must add exactly one
    // connection, and repeated fills must not add more.
    const int baseline = Receivers::of(&fresh, SIGNAL(currentIndexChanged(int)));
    EXPECT_EQ(Receivers::of(mmc(), SIGNAL(currentIndexChanged(int))), baseline + 1);
    for (int round = 0; round < 2; ++round) {
        for (QComboBox* c : host->combo) c->clear();
        sfc_fill_panel();
        EXPECT_EQ(Receivers::of(mmc(), SIGNAL(currentIndexChanged(int))), baseline + 1);
    }
    mmc()->setCurrentIndex(2);
    EXPECT_EQ(sfc_get_mmc_type(), 3);
}

}  // namespace
