/*
 * Tests the Settings box that holds four caption labels, four combo boxes and two check boxes, and
 * its set_system switch, which installs or clears one panel's function slots and widgets for a
 * system kind. Host builds each test's box as a child of a shown parent widget. The receiver-count
 * helpers check that repeated switching leaves exactly one extra currentIndexChanged connection on
 * combo 1 and none on the others. set_cb3 is checked as the slot that forwards combo 1's index to
 * whatever type_changed holds, and switching kinds is checked to cut that forwarding.
 */
#include "app/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

#include "systems/sfc/sfc_panel.h"

namespace {

// QObject::receivers is protected; naming it through a derived class makes it
// reachable without touching the object's type.
struct Receivers : QObject {
    // Calling through the member pointer counts every connection to the named signal on sender,
    // whoever made it; the signal must be given in SIGNAL() form.
    static int of(const QObject* sender, const char* signal) { return (sender->*(&Receivers::receivers))(signal); }
};

// Tests read this before set_system and compare against that baseline, so connections the combo
// already had at construction cancel out.
int index_changed_receivers(const QComboBox* combo) { return Receivers::of(combo, SIGNAL(currentIndexChanged(int))); }

// Texts in index order, so a combo's whole contents can be compared with one QStringList.
QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        parent.show();  // so that visibility of the check boxes means something
    }
    QWidget parent;
    // Declared after parent so it is built with a live parent; the parent's destruction deletes
    // it, so the fixture never deletes it itself.
    Settings* s = new Settings(&parent);
};

// Before any system is picked, the combos are empty and the function slots are null.
TEST_F(Host, ConstructionGivesTheNeutralBox) {
    EXPECT_EQ(s->title(), "Settings");
    EXPECT_EQ(s->parentWidget(), &parent);
    const QStringList captions = {"SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s->label[i]->text(), captions[i]);
        EXPECT_EQ(s->combo[i]->count(), 0);
        EXPECT_EQ(s->label[i]->parentWidget(), s);
    }
    EXPECT_EQ(s->check[0]->text(), "Verify 1");
    EXPECT_EQ(s->check[1]->text(), "Verify 2");
    EXPECT_EQ(s->get_rom_size, nullptr);
    EXPECT_EQ(s->get_verify, nullptr);
    EXPECT_EQ(s->type_changed, nullptr);
}

TEST_F(Host, LayoutHasFourColumnsAboveTheCheckBoxes) {
    ASSERT_EQ(s->layout(), s->box_layout);
    ASSERT_EQ(s->box_layout->count(), 2);
    EXPECT_EQ(s->box_layout->itemAt(0)->layout(), s->columns_row);
    EXPECT_EQ(s->box_layout->itemAt(1)->layout(), s->checks_row);
    // Column c holds want[c]: labels sit in columns 0 and 2 and combos in 1 and 3, so each label
    // is on the same row as its combo (label 0 beside combo 0, label 1 beside combo 1).
    const QWidget* want[4][2] = {
        {s->label[0], s->label[1]}, {s->combo[0], s->combo[1]}, {s->label[2], s->label[3]}, {s->combo[2], s->combo[3]}};
    ASSERT_EQ(s->columns_row->count(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s->columns_row->itemAt(c)->layout(), s->column[c]);
        ASSERT_EQ(s->column[c]->count(), 2);
        EXPECT_EQ(s->column[c]->itemAt(0)->widget(), want[c][0]) << c;
        EXPECT_EQ(s->column[c]->itemAt(1)->widget(), want[c][1]) << c;
    }
    EXPECT_EQ(s->checks_row->itemAt(0)->widget(), s->check[0]);
    EXPECT_EQ(s->checks_row->itemAt(1)->widget(), s->check[1]);
}

// SFC fills every slot except get_ram_type, set_mode and type_changed, and hands the box's own
// widgets to sfc_widgets, with no option check box.
TEST_F(Host, SfcInstallsItsFunctionsAndHidesTheSecondCheckBox) {
    s->set_system(kKindSfc);
    EXPECT_EQ(s->get_rom_size, &sfc_get_rom_size);
    EXPECT_EQ(s->get_mmc_type, &sfc_get_mmc_type);
    EXPECT_EQ(s->get_ram_type, nullptr);
    EXPECT_EQ(s->get_ram_size, &sfc_get_ram_size);
    EXPECT_EQ(s->get_verify, &sfc_get_verify);
    EXPECT_EQ(s->set_rom_size, &sfc_set_rom_size);
    EXPECT_EQ(s->set_mode, nullptr);
    EXPECT_EQ(s->set_type, &sfc_set_mmc_type);
    EXPECT_EQ(s->set_ram_size, &sfc_set_ram_size);
    EXPECT_EQ(s->type_changed, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sfc_widgets.label[i], s->label[i]);
        EXPECT_EQ(sfc_widgets.combo[i], s->combo[i]);
    }
    EXPECT_EQ(sfc_widgets.verify, s->check[0]);
    EXPECT_EQ(sfc_widgets.option, nullptr);
    EXPECT_FALSE(s->check[1]->isVisible());
    EXPECT_TRUE(s->check[0]->isVisible());
    EXPECT_EQ(s->check[1]->text(), "Verify.");
    EXPECT_EQ(s->check[0]->text(), "Verify the data after writing.");
}

TEST_F(Host, SfcTwiceLeavesOneCopyOfEachTableAndOneConnection) {
    const int baseline = index_changed_receivers(s->combo[1]);
    s->set_system(kKindSfc);
    // User changes between the two calls show that the second call resets them.
    s->combo[3]->setCurrentIndex(4);
    s->check[0]->setChecked(true);
    s->set_system(kKindSfc);
    // A second set_system replaces rather than appends: combo 1 holds 7 items, not 14.
    EXPECT_EQ(items(s->combo[0]), QStringList{"SFC/SNES"});
    EXPECT_EQ(s->combo[1]->count(), 7);
    EXPECT_EQ(s->combo[2]->count(), 14);
    EXPECT_EQ(s->combo[3]->count(), 7);
    EXPECT_EQ(s->combo[3]->currentIndex(), 0);
    EXPECT_FALSE(s->check[0]->isChecked());
    // The second call must not add a second tracker to the one the first call connected.
    EXPECT_EQ(index_changed_receivers(s->combo[1]), baseline + 1) << "only the mapping-type tracker";
    for (int i : {0, 2, 3}) EXPECT_EQ(index_changed_receivers(s->combo[i]), baseline) << i;
}

TEST_F(Host, AKindWithoutAPanelGetsTheEmptyBox) {
    s->set_system(kKindSfc);
    // Includes a negative kind and ones past the listed kinds; each must clear what SFC installed.
    for (SystemKind kind : {0, 11, -1, 99}) {
        s->set_system(kind);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s->label[i]->text(), "XXX XXXX:") << kind;
            EXPECT_EQ(s->combo[i]->count(), 0) << kind;
        }
        EXPECT_EQ(s->check[0]->text(), "Verify.");
        EXPECT_EQ(s->check[1]->text(), "Verify.");
        EXPECT_TRUE(s->check[1]->isVisible()) << "shown again";
        // All ten slots, type_changed among the setters, must be null after each switch.
        PanelGetter getters[] = {s->get_rom_size, s->get_mmc_type, s->get_ram_type, s->get_ram_size, s->get_verify};
        for (PanelGetter g : getters) EXPECT_EQ(g, nullptr);
        PanelSetter setters[] = {s->set_rom_size, s->set_mode, s->set_type, s->set_ram_size, s->type_changed};
        for (PanelSetter f : setters) EXPECT_EQ(f, nullptr);
    }
}

// type_changed is a plain function pointer, so what it receives is collected in a global; tests
// that use it clear it first.
std::vector<int> forwarded;
void record_position(int position) { forwarded.push_back(position); }

TEST_F(Host, SetCb3ForwardsToTypeChangedOnlyWhenInstalled) {
    forwarded.clear();
    s->set_cb3(3);
    EXPECT_TRUE(forwarded.empty());
    s->type_changed = record_position;
    s->set_cb3(3);
    // Values are passed on unchanged, -1 included.
    s->set_cb3(-1);
    EXPECT_EQ(forwarded, (std::vector<int>{3, -1}));
}

// A kind that forwards combo 1 (as the N64, WS/WSC and MD panels do) hands
// over to SFC: its type_changed sees -1 once while combo 1 empties, then
// nothing more reaches it.
TEST_F(Host, SwitchingAwayFromAForwardingKindCutsItsConnection) {
    // Taken before the hand-made connection that stands in for a forwarding kind's.
    const int baseline = index_changed_receivers(s->combo[1]);
    s->combo[1]->addItems({"a", "b", "c"});
    s->type_changed = record_position;
    QObject::connect(s->combo[1], QOverload<int>::of(&QComboBox::currentIndexChanged), s, &Settings::set_cb3);
    forwarded.clear();
    // Emptying combo 1 emits currentIndexChanged(-1) while set_cb3 is still connected, which is
    // the single -1 recorded.
    s->set_system(kKindSfc);
    EXPECT_EQ(forwarded, (std::vector<int>{-1}));
    EXPECT_EQ(index_changed_receivers(s->combo[1]), baseline + 1) << "set_cb3 cut, the tracker added";
    // Index 3 of the SFC combo 1 makes the tracker's value 4, while forwarded gains nothing.
    s->combo[1]->setCurrentIndex(3);
    s->set_cb3(5);  // the slot itself reaches nothing now: type_changed is empty
    EXPECT_EQ(forwarded, (std::vector<int>{-1}));
    EXPECT_EQ(sfc_get_mmc_type(), 4) << "the SFC tracker still follows combo 1";
}

TEST_F(Host, DestroyingTheBoxAfterSwitchesIsClean) {
    // Switching cuts connections from combo 1 but must leave the toolkit's
    // own watch on its destruction alone.
    const int watchers = Receivers::of(s->combo[1], SIGNAL(destroyed(QObject*)));
    // Kinds go SFC, 99, SFC, so both clearing and installing cut connections.
    for (int i = 0; i < 3; ++i) s->set_system(i % 2 ? 99 : kKindSfc);
    EXPECT_EQ(Receivers::of(s->combo[1], SIGNAL(destroyed(QObject*))), watchers);
    // Qt removes a deleted child from its parent, so the parent's destruction later does not
    // delete it again.
    delete s;
    s = nullptr;
}

}  // namespace
