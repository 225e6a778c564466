// The N64, WS/WSC, MD and PCE settings panels as the real Settings host
// installs them: slot tables, fills, RAM TYPE refills, getters and setters.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "systems/panel_table.h"
#include "systems/sfc/sfc_panel.h"
#include "systems/system_table.h"
#include "systems/unlisted/md/md_panel.h"
#include "systems/unlisted/n64/n64_panel.h"
#include "systems/unlisted/pce/pce_panel.h"
#include "systems/unlisted/ws/ws_panel.h"

namespace {

using Rows = std::vector<std::pair<const char*, int>>;

QStringList names_of(const Rows& rows) {
    QStringList names;
    for (const auto& r : rows) names << QString::fromUtf8(r.first);
    return names;
}

QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

std::string kind_name(SystemKind kind) {
    switch (kind) {
        case kKindN64: return "N64";
        case kKindWs: return "WS";
        case kKindMd: return "MD";
        case kKindPce: return "PCE";
        case kKindSfc: return "SFC";
        default: return std::to_string(kind);
    }
}

// Records what the host hands to type_changed and passes it on to the
// panel's own function, so the panel keeps working while it is watched.
std::vector<int> type_changed_calls;
PanelSetter type_changed_target = nullptr;
void record_type_changed(int position) {
    type_changed_calls.push_back(position);
    if (type_changed_target != nullptr) type_changed_target(position);
}

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<Settings>();
        type_changed_calls.clear();
        type_changed_target = nullptr;
    }

    // Wraps the installed type_changed so the test sees each call.
    void watch_type_changed() {
        type_changed_target = settings->type_changed;
        settings->type_changed = record_type_changed;
        type_changed_calls.clear();
    }

    QComboBox* combo(int i) const { return settings->combo[i]; }
    QString current(int i) const { return combo(i)->currentText(); }

    std::unique_ptr<Settings> settings;
};

// ---- the tables, row by row, as the user sees them ------------------------

const Rows n64_ram_types = {{"SRAM", 1}, {"EEP", 2}, {"FLASH RAM", 3}};
const Rows n64_roms = {{"2 Mbit", 262144},     {"32 Mbit", 4194304},   {"64 Mbit", 8388608},
                       {"96 Mbit", 12582912},  {"128 Mbit", 16777216}, {"160 Mbit", 20971520},
                       {"256 Mbit", 33554432}, {"320 Mbit", 41943040}, {"512 Mbit", 67108864}};
const Rows n64_sram = {
    {"256 Kbit", 32768}, {"512 Kbit", 65536}, {"1 Mbit", 131072}, {"2 Mbit", 262144}, {"4 Mbit", 524288}};
const Rows n64_eep = {{"4 Kbit", 512}, {"16 Kbit", 2048}};
const Rows n64_flash = {{"1 Mbit", 131072}};

const Rows ws_ram_types = {{"SRAM", 1}, {"EEP", 2}};
const Rows ws_roms = {{"1 Mbit", 131072},   {"2 Mbit", 262144},    {"4 Mbit", 524288},   {"8 Mbit", 1048576},
                      {"16 Mbit", 2097152}, {"24 Mbit", 3145728},  {"32 Mbit", 4194304}, {"48 Mbit", 6291456},
                      {"64 Mbit", 8388608}, {"128 Mbit", 16777216}};
const Rows ws_sram = {
    {"64 Kbit", 8192}, {"256 Kbit", 32768}, {"1024 Kbit", 131072}, {"2048 Kbit", 262144}, {"4096 Kbit", 524288}};
const Rows ws_eep = {{"1 Kbit", 128}, {"8 Kbit", 2048}, {"16 Kbit", 4096}};

const Rows md_modes = {{"NORMAL", 1}, {"SSF2", 2}, {"HOME MULTI V1", 3}};
const Rows md_ram_types = {{"SRAM", 1}, {"EEP", 2}, {"FRAM", 3}, {"UNKNOW", 4}};
const Rows md_roms = {{"1 Mbit", 131072},   {"2 Mbit", 262144},   {"4 Mbit", 524288},   {"5 Mbit", 655360},
                      {"6 Mbit", 786432},   {"8 Mbit", 1048576},  {"10 Mbit", 1310720}, {"12 Mbit", 1572864},
                      {"16 Mbit", 2097152}, {"20 Mbit", 2621440}, {"24 Mbit", 3145728}, {"26 Mbit", 3407872},
                      {"32 Mbit", 4194304}, {"40 Mbit", 5242880}, {"64 Mbit", 8388608}, {"128 Mbit", 16777216}};
const Rows md_sram = {{"64 Kbit", 16384}, {"256 Kbit", 65536}};
const Rows md_eep = {{"1 Kbit", 512}};
const Rows md_fram = {{"8 Kbit", 1024}};
const Rows none = {};

const Rows pce_modes = {{"NORMAL", 1}, {"Street Fighter", 2}, {"TenNoKoeBank", 3}};
const Rows pce_roms = {{"256 Kbit", 32768}, {"1 Mbit", 131072}, {"2 Mbit", 262144},  {"3 Mbit", 393216},
                       {"4 Mbit", 524288},  {"6 Mbit", 786432}, {"8 Mbit", 1048576}, {"20 Mbit", 2621440}};
const Rows pce_ram = {{"64 Kbit", 8192}};

// ---- which function sits in which slot --------------------------------------

struct SlotCase {
    SystemKind kind;
    void (*fill)();
    PanelGetter get_rom_size, get_mmc_type, get_ram_type, get_ram_size, get_verify;
    PanelSetter set_rom_size, set_mode, set_type, set_ram_size, type_changed;
};

const SlotCase slot_cases[] = {
    {kKindN64, &n64_fill_panel, &n64_get_rom_size, nullptr, &n64_get_ram_type, &n64_get_ram_size, &n64_get_verify,
     &n64_set_rom_size, nullptr, &n64_set_ram_type, &n64_set_ram_size, &n64_ram_type_changed},
    {kKindWs, &ws_fill_panel, &ws_get_rom_size, nullptr, &ws_get_ram_type, &ws_get_ram_size, &ws_get_verify,
     &ws_set_rom_size, nullptr, &ws_set_ram_type, &ws_set_ram_size, &ws_ram_type_changed},
    {kKindMd, &md_fill_panel, &md_get_rom_size, &md_get_mmc_type, &md_get_ram_type, &md_get_ram_size, &md_get_verify,
     &md_set_rom_size, nullptr, &md_set_ram_type, &md_set_ram_size, &md_ram_type_changed},
    {kKindPce, &pce_fill_panel, &pce_get_rom_size, &pce_get_mmc_type, nullptr, &pce_get_ram_size, &pce_get_verify,
     &pce_set_rom_size, &pce_set_mmc_type, nullptr, &pce_set_ram_size, nullptr},
};

// The fill is not kept in a slot: the host calls it from the kind's row.
const PanelBinding* binding_of(SystemKind kind) {
    for (std::size_t i = 0; i < panel_bindings_size; ++i) {
        if (panel_bindings[i].kind == kind) return &panel_bindings[i];
    }
    return nullptr;
}

TEST_F(PanelsTest, SetSystemInstallsEachKindsFunctionsInItsSlots) {
    for (const SlotCase& c : slot_cases) {
        SCOPED_TRACE(kind_name(c.kind));
        const PanelBinding* binding = binding_of(c.kind);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->fill, c.fill);
        settings->set_system(c.kind);
        EXPECT_EQ(settings->get_rom_size, c.get_rom_size);
        EXPECT_EQ(settings->get_mmc_type, c.get_mmc_type);
        EXPECT_EQ(settings->get_ram_type, c.get_ram_type);
        EXPECT_EQ(settings->get_ram_size, c.get_ram_size);
        EXPECT_EQ(settings->get_verify, c.get_verify);
        EXPECT_EQ(settings->set_rom_size, c.set_rom_size);
        EXPECT_EQ(settings->set_mode, c.set_mode);
        EXPECT_EQ(settings->set_type, c.set_type);
        EXPECT_EQ(settings->set_ram_size, c.set_ram_size);
        EXPECT_EQ(settings->type_changed, c.type_changed);
        EXPECT_TRUE(settings->check[1]->isHidden());
    }
}

// ---- the panel right after a fill -----------------------------------------

struct FillCase {
    SystemKind kind;
    const char* captions[4];
    QStringList entries[4];                      // every row of each combo box, in order
    const char* shown[4];                        // the current entry of each combo box
    int mmc_type, ram_type, rom_size, ram_size;  // -1: the slot is empty
};

const FillCase fill_cases[] = {
    {kKindN64,
     {"SYS TYPE:", "RAM TYPE:", "ROM SIZE:", "RAM SIZE:"},
     {{"N64"}, names_of(n64_ram_types), names_of(n64_roms), names_of(n64_sram)},
     {"N64", "SRAM", "2 Mbit", "256 Kbit"},
     -1,
     1,
     262144,
     32768},
    {kKindWs,
     {"SYS TYPE:", "RAM TYPE:", "ROM SIZE:", "RAM SIZE:"},
     {{"WS/WSC"}, names_of(ws_ram_types), names_of(ws_roms), names_of(ws_sram)},
     {"WS/WSC", "SRAM", "1 Mbit", "64 Kbit"},
     -1,
     1,
     131072,
     8192},
    {kKindMd,
     {"MMC TYPE:", "RAM TYPE:", "ROM SIZE:", "RAM SIZE:"},
     {names_of(md_modes), names_of(md_ram_types), names_of(md_roms), names_of(md_sram)},
     {"NORMAL", "SRAM", "1 Mbit", "64 Kbit"},
     1,
     1,
     131072,
     16384},
    {kKindPce,
     {"SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:"},
     {{"PCE"}, names_of(pce_modes), names_of(pce_roms), names_of(pce_ram)},
     {"PCE", "NORMAL", "256 Kbit", "64 Kbit"},
     1,
     -1,
     32768,
     8192},
};

void expect_filled(const Settings& s, const FillCase& c) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("combo " + std::to_string(i));
        EXPECT_EQ(s.label[i]->text(), QString::fromUtf8(c.captions[i]));
        EXPECT_EQ(items(s.combo[i]), c.entries[i]);
        EXPECT_EQ(s.combo[i]->currentText(), QString::fromUtf8(c.shown[i]));
    }
    EXPECT_EQ(s.get_mmc_type ? s.get_mmc_type() : -1, c.mmc_type);
    EXPECT_EQ(s.get_ram_type ? s.get_ram_type() : -1, c.ram_type);
    EXPECT_EQ(s.get_rom_size(), c.rom_size);
    EXPECT_EQ(s.get_ram_size(), c.ram_size);
    EXPECT_EQ(s.get_verify(), 0);
    EXPECT_EQ(s.check[0]->text(), QStringLiteral("Verify the data after writing."));
    EXPECT_FALSE(s.check[0]->isHidden());
    EXPECT_FALSE(s.check[0]->isChecked());
    EXPECT_TRUE(s.check[1]->isHidden());
}

TEST_F(PanelsTest, FillShowsEveryTableOnceWithTheFirstRowsCurrent) {
    for (const FillCase& c : fill_cases) {
        SCOPED_TRACE(kind_name(c.kind));
        settings->set_system(c.kind);
        expect_filled(*settings, c);
    }
}

// The verify box is read through the slot and unchecked again by a fill.
TEST_F(PanelsTest, VerifyGetterFollowsTheCheckBox) {
    for (const FillCase& c : fill_cases) {
        SCOPED_TRACE(kind_name(c.kind));
        settings->set_system(c.kind);
        settings->check[0]->setChecked(true);
        EXPECT_EQ(settings->get_verify(), 1);
        settings->check[0]->setChecked(false);
        EXPECT_EQ(settings->get_verify(), 0);
    }
}

// A second fill, straight after the first or after another kind, starts again
// from the defaults and shows each row once.
TEST_F(PanelsTest, SecondFillShowsEachRowOnceAndResetsTheChoices) {
    for (const FillCase& c : fill_cases) {
        for (SystemKind between : {c.kind, kKindSfc, kKindMd}) {
            SCOPED_TRACE(kind_name(c.kind) + " after " + kind_name(between));
            settings->set_system(c.kind);
            for (int i = 0; i < 4; ++i) combo(i)->setCurrentIndex(combo(i)->count() - 1);
            settings->check[0]->setChecked(true);
            settings->check[0]->hide();
            settings->set_system(between);
            settings->check[0]->hide();
            settings->set_system(c.kind);
            expect_filled(*settings, c);
        }
    }
}

// ---- every row's value, through the getters -----------------------------

struct RowsCase {
    SystemKind kind;
    int combo;
    const Rows* rows;
};

const RowsCase rows_cases[] = {
    {kKindN64, 2, &n64_roms}, {kKindN64, 1, &n64_ram_types}, {kKindWs, 2, &ws_roms}, {kKindWs, 1, &ws_ram_types},
    {kKindMd, 0, &md_modes},  {kKindMd, 1, &md_ram_types},   {kKindMd, 2, &md_roms}, {kKindPce, 1, &pce_modes},
    {kKindPce, 2, &pce_roms}, {kKindPce, 3, &pce_ram},
};

PanelGetter getter_for(const Settings& s, SystemKind kind, int combo) {
    switch (combo) {
        case 0: return s.get_mmc_type;  // MD's mode
        case 1: return kind == kKindPce ? s.get_mmc_type : s.get_ram_type;
        case 2: return s.get_rom_size;
        default: return s.get_ram_size;
    }
}

TEST_F(PanelsTest, EachRowGivesItsValue) {
    for (const RowsCase& c : rows_cases) {
        SCOPED_TRACE(kind_name(c.kind) + " combo " + std::to_string(c.combo));
        settings->set_system(c.kind);
        const PanelGetter get = getter_for(*settings, c.kind, c.combo);
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(combo(c.combo)->count(), static_cast<int>(c.rows->size()));
        for (int pos = 0; pos < combo(c.combo)->count(); ++pos) {
            combo(c.combo)->setCurrentIndex(pos);
            EXPECT_EQ(current(c.combo), QString::fromUtf8((*c.rows)[pos].first));
            EXPECT_EQ(get(), (*c.rows)[pos].second) << current(c.combo).toStdString();
        }
    }
}

// ---- RAM TYPE refilling RAM SIZE --------------------------------------------

struct RamTypeCase {
    SystemKind kind;
    int ram_type_pos;
    const Rows* sizes;
};

const RamTypeCase ram_type_cases[] = {
    {kKindN64, 0, &n64_sram}, {kKindN64, 1, &n64_eep}, {kKindN64, 2, &n64_flash},
    {kKindWs, 0, &ws_sram},   {kKindWs, 1, &ws_eep},   {kKindMd, 0, &md_sram},
    {kKindMd, 1, &md_eep},    {kKindMd, 2, &md_fram},  {kKindMd, 3, &none},
};

// The user choosing a RAM TYPE: the host forwards the change and RAM SIZE
// holds that type's sizes, the first current, each read back with its value.
TEST_F(PanelsTest, ChoosingRamTypeRefillsRamSize) {
    for (const RamTypeCase& c : ram_type_cases) {
        SCOPED_TRACE(kind_name(c.kind) + " RAM TYPE " + std::to_string(c.ram_type_pos));
        settings->set_system(c.kind);
        // Start from another type, so every case is a real change.
        combo(1)->setCurrentIndex(c.ram_type_pos == 1 ? 2 % combo(1)->count() : 1);
        combo(1)->setCurrentIndex(c.ram_type_pos);
        ASSERT_EQ(combo(1)->currentIndex(), c.ram_type_pos);
        ASSERT_EQ(items(combo(3)), names_of(*c.sizes));
        if (c.sizes->empty()) {
            EXPECT_EQ(combo(3)->currentIndex(), -1);
            EXPECT_EQ(settings->get_ram_size(), 0);
        } else {
            EXPECT_EQ(combo(3)->currentIndex(), 0);
        }
        for (int pos = 0; pos < combo(3)->count(); ++pos) {
            combo(3)->setCurrentIndex(pos);
            EXPECT_EQ(settings->get_ram_size(), (*c.sizes)[pos].second) << current(3).toStdString();
        }
    }
}

// Through the set_type slot: a change of position refills RAM SIZE, the
// same position or an absent value leaves both boxes as they are.
struct SetTypeCase {
    SystemKind kind;
    int value;
    const char* ram_type;  // RAM TYPE shown afterwards
    const Rows* sizes;     // RAM SIZE rows afterwards
};

const SetTypeCase set_type_cases[] = {
    {kKindN64, 2, "EEP", &n64_eep},   {kKindN64, 3, "FLASH RAM", &n64_flash}, {kKindN64, 1, "SRAM", &n64_sram},
    {kKindN64, 0, "SRAM", &n64_sram}, {kKindN64, 4, "SRAM", &n64_sram},       {kKindN64, -1, "SRAM", &n64_sram},
    {kKindWs, 2, "EEP", &ws_eep},     {kKindWs, 3, "SRAM", &ws_sram},         {kKindMd, 3, "FRAM", &md_fram},
    {kKindMd, 4, "UNKNOW", &none},    {kKindMd, 5, "SRAM", &md_sram},         {kKindMd, 0, "SRAM", &md_sram},
};

TEST_F(PanelsTest, SetTypeSlotSelectsRamTypeAndRamSizeFollows) {
    for (const SetTypeCase& c : set_type_cases) {
        SCOPED_TRACE(kind_name(c.kind) + " set_type " + std::to_string(c.value));
        settings->set_system(c.kind);
        combo(3)->setCurrentIndex(combo(3)->count() - 1);
        const QString size_before = current(3);
        settings->set_type(c.value);
        EXPECT_EQ(current(1), QString::fromUtf8(c.ram_type));
        EXPECT_EQ(items(combo(3)), names_of(*c.sizes));
        if (QString::fromUtf8(c.ram_type) == QStringLiteral("SRAM")) {
            // No change of position: RAM SIZE keeps the row chosen before.
            EXPECT_EQ(current(3), size_before);
        } else if (!c.sizes->empty()) {
            EXPECT_EQ(current(3), QString::fromUtf8(c.sizes->front().first));
        }
    }
}

// Presetting both, as the slot protocol asks: RAM TYPE first, then the size.
TEST_F(PanelsTest, SetTypeThenSetRamSizeSelectsTheSizeOfTheNewType) {
    settings->set_system(kKindN64);
    settings->set_type(2);
    settings->set_ram_size(2048);
    EXPECT_EQ(current(3), QStringLiteral("16 Kbit"));
    EXPECT_EQ(settings->get_ram_size(), 2048);

    settings->set_system(kKindWs);
    settings->set_type(2);
    settings->set_ram_size(4096);
    EXPECT_EQ(current(3), QStringLiteral("16 Kbit"));
    EXPECT_EQ(settings->get_ram_size(), 4096);
}

// ---- setters: exact rows, values between rows, absent values ------------

enum class Slot { RomSize, Mode, RamSize };

struct SetterCase {
    SystemKind kind;
    int ram_type_pos;  // RAM TYPE made current first; -1 leaves the default
    Slot slot;
    int value;
    const char* expected;  // current entry afterwards; null: unchanged
};

const SetterCase setter_cases[] = {
    // N64 ROM SIZE: exact values only.
    {kKindN64, -1, Slot::RomSize, 41943040, "320 Mbit"},
    {kKindN64, -1, Slot::RomSize, 262144, "2 Mbit"},
    {kKindN64, -1, Slot::RomSize, 1000000, nullptr},
    {kKindN64, -1, Slot::RomSize, 0, nullptr},
    {kKindN64, -1, Slot::RomSize, 67108865, nullptr},
    // N64 RAM SIZE looks only in the current type's table.
    {kKindN64, 0, Slot::RamSize, 2048, nullptr},
    {kKindN64, 1, Slot::RamSize, 2048, "16 Kbit"},
    {kKindN64, 0, Slot::RamSize, 131072, "1 Mbit"},
    {kKindN64, 0, Slot::RamSize, 40000, nullptr},
    {kKindN64, 2, Slot::RamSize, 131072, "1 Mbit"},
    // WS: the EEP rows named 8 and 16 Kbit hold 2048 and 4096.
    {kKindWs, -1, Slot::RomSize, 16777216, "128 Mbit"},
    {kKindWs, -1, Slot::RomSize, 3000000, nullptr},
    {kKindWs, 1, Slot::RamSize, 1024, nullptr},
    {kKindWs, 1, Slot::RamSize, 2048, "8 Kbit"},
    {kKindWs, 1, Slot::RamSize, 4096, "16 Kbit"},
    {kKindWs, 0, Slot::RamSize, 4096, nullptr},
    {kKindWs, 0, Slot::RamSize, 524288, "4096 Kbit"},
    // MD.
    {kKindMd, -1, Slot::RomSize, 3407872, "26 Mbit"},
    {kKindMd, -1, Slot::RomSize, 3000000, nullptr},
    {kKindMd, 0, Slot::RamSize, 65536, "256 Kbit"},
    {kKindMd, 0, Slot::RamSize, 32768, nullptr},
    {kKindMd, 0, Slot::RamSize, 8192, nullptr},
    {kKindMd, 1, Slot::RamSize, 512, "1 Kbit"},
    {kKindMd, 1, Slot::RamSize, 128, nullptr},
    {kKindMd, 2, Slot::RamSize, 1024, "8 Kbit"},
    // PCE: the mode has a setter; RAM SIZE has one row and a setter that
    // does nothing.
    {kKindPce, -1, Slot::Mode, 3, "TenNoKoeBank"},
    {kKindPce, -1, Slot::Mode, 1, "NORMAL"},
    {kKindPce, -1, Slot::Mode, 0, nullptr},
    {kKindPce, -1, Slot::Mode, 4, nullptr},
    {kKindPce, -1, Slot::RomSize, 2621440, "20 Mbit"},
    {kKindPce, -1, Slot::RomSize, 2000000, nullptr},
    {kKindPce, -1, Slot::RamSize, 8192, nullptr},
    {kKindPce, -1, Slot::RamSize, 0, nullptr},
    {kKindPce, -1, Slot::RamSize, -1, nullptr},
    {kKindPce, -1, Slot::RamSize, 16384, nullptr},
};

TEST_F(PanelsTest, SettersSelectTheFirstRowHoldingTheValueOrChangeNothing) {
    for (const SetterCase& c : setter_cases) {
        SCOPED_TRACE(kind_name(c.kind) + " value " + std::to_string(c.value));
        settings->set_system(c.kind);
        if (c.ram_type_pos >= 0) combo(1)->setCurrentIndex(c.ram_type_pos);

        PanelSetter set = nullptr;
        int box = 0;
        switch (c.slot) {
            case Slot::RomSize:
                set = settings->set_rom_size;
                box = 2;
                break;
            case Slot::Mode:
                set = settings->set_mode;
                box = 1;
                break;
            case Slot::RamSize:
                set = settings->set_ram_size;
                box = 3;
                break;
        }
        ASSERT_NE(set, nullptr);
        // Away from the default, so that "unchanged" is not mistaken for a
        // fall-back to the first row.
        combo(box)->setCurrentIndex(combo(box)->count() - 1);
        const QString before = current(box);
        const QStringList rows_before = items(combo(box));
        const QString ram_type_before = current(1);

        set(c.value);

        EXPECT_EQ(current(box), c.expected ? QString::fromUtf8(c.expected) : before);
        EXPECT_EQ(items(combo(box)), rows_before);
        if (box != 1) {
            EXPECT_EQ(current(1), ram_type_before);
        }
    }
}

// ---- "UNKNOW" and positions outside the RAM TYPE table ------------------

TEST_F(PanelsTest, UnknowRamTypeLeavesRamSizeEmpty) {
    settings->set_system(kKindMd);
    settings->set_type(4);
    EXPECT_EQ(current(1), QStringLiteral("UNKNOW"));
    EXPECT_EQ(settings->get_ram_type(), 4);
    EXPECT_EQ(combo(3)->count(), 0);
    EXPECT_EQ(settings->get_ram_size(), 0);
    for (int value : {0, 512, 1024, 16384, 65536, -1}) {
        settings->set_ram_size(value);
        EXPECT_EQ(combo(3)->count(), 0) << value;
        EXPECT_EQ(settings->get_ram_size(), 0) << value;
    }
    // Back to a type with sizes: RAM SIZE fills again.
    settings->set_type(2);
    EXPECT_EQ(items(combo(3)), names_of(md_eep));
    EXPECT_EQ(settings->get_ram_size(), 512);
}

TEST_F(PanelsTest, TypeChangedOutsideTheTableEmptiesRamSize) {
    for (SystemKind kind : {kKindN64, kKindWs, kKindMd}) {
        for (int position : {-1, 4, 99}) {
            SCOPED_TRACE(kind_name(kind) + " position " + std::to_string(position));
            settings->set_system(kind);
            settings->type_changed(position);
            EXPECT_EQ(combo(3)->count(), 0);
            EXPECT_EQ(settings->get_ram_size(), 0);
            settings->set_ram_size(32768);
            EXPECT_EQ(combo(3)->count(), 0);
            // RAM TYPE itself is not touched.
            EXPECT_EQ(current(1), QStringLiteral("SRAM"));
        }
    }
}

// The getters read no row outside their tables when a box is empty.
TEST_F(PanelsTest, GettersGiveZeroForEmptyBoxes) {
    for (const SlotCase& c : slot_cases) {
        SCOPED_TRACE(kind_name(c.kind));
        settings->set_system(c.kind);
        for (int i = 0; i < 4; ++i) combo(i)->clear();
        EXPECT_EQ(c.get_rom_size(), 0);
        EXPECT_EQ(c.get_ram_size(), 0);
        if (c.get_mmc_type) {
            EXPECT_EQ(c.get_mmc_type(), 0);
        }
        if (c.get_ram_type) {
            EXPECT_EQ(c.get_ram_type(), 0);
        }
    }
}

// ---- the host's forwarding of combo 1 ------------------------------------

TEST_F(PanelsTest, PceModeChangeLeavesRamSizeAlone) {
    settings->set_system(kKindPce);
    for (int pos : {2, 1, 0}) {
        combo(1)->setCurrentIndex(pos);
        EXPECT_EQ(items(combo(3)), names_of(pce_ram));
        EXPECT_EQ(current(3), QStringLiteral("64 Kbit"));
    }
    EXPECT_EQ(settings->get_mmc_type(), 1);
}

// PCE's RAM SIZE slot holds a function that does nothing: whatever it is
// given, no box changes, not even a RAM SIZE left without a current row
// (where a setter that selects would make "64 Kbit" current).
TEST_F(PanelsTest, PceRamSizeSlotChangesNothing) {
    settings->set_system(kKindPce);
    ASSERT_NE(settings->set_ram_size, nullptr);
    combo(1)->setCurrentIndex(1);
    combo(2)->setCurrentIndex(combo(2)->count() - 1);
    combo(3)->setCurrentIndex(-1);
    settings->check[0]->setChecked(true);
    auto state = [this] {
        std::vector<std::pair<QStringList, int>> boxes;
        for (int i = 0; i < 4; ++i) boxes.emplace_back(items(combo(i)), combo(i)->currentIndex());
        return std::make_pair(boxes, settings->check[0]->isChecked());
    };
    const auto before = state();
    for (int value : {8192, 0, -1, 1, 2, 3, 16384, 32768, 2621440}) {
        SCOPED_TRACE(value);
        settings->set_ram_size(value);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(settings->get_ram_size(), 0);
    }
}

TEST_F(PanelsTest, MdModeChangeLeavesRamSizeAlone) {
    settings->set_system(kKindMd);
    combo(3)->setCurrentIndex(1);
    combo(0)->setCurrentIndex(2);
    EXPECT_EQ(settings->get_mmc_type(), 3);
    EXPECT_EQ(current(3), QStringLiteral("256 Kbit"));
    EXPECT_EQ(settings->get_ram_size(), 65536);
}

// Selecting the same kind twice leaves one forwarding connection.
TEST_F(PanelsTest, ReselectingAKindForwardsEachChangeOnce) {
    for (SystemKind kind : {kKindN64, kKindWs, kKindMd}) {
        SCOPED_TRACE(kind_name(kind));
        settings->set_system(kind);
        settings->set_system(kind);
        watch_type_changed();
        combo(1)->setCurrentIndex(1);
        EXPECT_EQ(type_changed_calls, std::vector<int>{1});
        EXPECT_EQ(combo(3)->count(), kind == kKindN64 ? 2 : kind == kKindWs ? 3 : 1);
    }
}

// Leaving a kind with a forwarding connection for SFC: its type_changed runs
// once with -1 while RAM TYPE empties, and no connection is left behind.
TEST_F(PanelsTest, SwitchingToSfcCallsThePreviousTypeChangedOnceWithMinusOne) {
    for (SystemKind kind : {kKindN64, kKindWs, kKindMd}) {
        SCOPED_TRACE(kind_name(kind));
        settings->set_system(kind);
        watch_type_changed();
        settings->set_system(kKindSfc);
        EXPECT_EQ(type_changed_calls, std::vector<int>{-1});
        EXPECT_EQ(settings->type_changed, nullptr);

        // The SFC panel is whole: the -1 emptied nothing of it.
        EXPECT_EQ(combo(3)->count(), kSfcRamSizeCount);
        EXPECT_EQ(current(3), QStringLiteral("16 Kbit"));
        EXPECT_EQ(combo(1)->count(), kSfcMmcTypeCount);

        // Put a recorder back in the slot: were set_cb3 still connected, the
        // MMC TYPE change below would reach it.
        type_changed_calls.clear();
        type_changed_target = nullptr;
        settings->type_changed = record_type_changed;
        combo(1)->setCurrentIndex(3);
        EXPECT_TRUE(type_changed_calls.empty());
        EXPECT_EQ(sfc_get_mmc_type(), DERBY_STALLION_96);
        EXPECT_EQ(combo(3)->count(), kSfcRamSizeCount);
        settings->type_changed = nullptr;
    }
}

// Between two kinds that both forward: the old one sees -1 once, the new one
// is connected once and fills itself.
TEST_F(PanelsTest, SwitchingBetweenForwardingKindsConnectsTheNewOneOnce) {
    settings->set_system(kKindN64);
    watch_type_changed();
    settings->set_system(kKindMd);
    EXPECT_EQ(type_changed_calls, std::vector<int>{-1});
    expect_filled(*settings, fill_cases[2]);

    watch_type_changed();
    combo(1)->setCurrentIndex(2);
    EXPECT_EQ(type_changed_calls, std::vector<int>{2});
    EXPECT_EQ(items(combo(3)), names_of(md_fram));
}

}  // namespace
