// The NES settings panel as the Settings host installs it for kind 14, with
// the mapper folder beside this test binary.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/settings.h"
#include "systems/unlisted/nes/nes_panel.h"

// Gives gtest a readable, quoted form of QString values, so a failed comparison of labels or lists
// shows the text itself.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Collects every entry text of the combo in order, so a whole choice list can be checked with one
// EXPECT_EQ against a QStringList.
QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

class NesPanel : public ::testing::Test {
protected:
    // The panel lists the mapper folder beside the test binary, so each test starts with that
    // folder gone and gets a fresh Settings; a test that wants scripts must call make_folder
    // first.
    void SetUp() override {
        folder_ = QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/");
        QDir(folder_).removeRecursively();
        settings_ = std::make_unique<Settings>();
    }
    // Removing the folder again keeps scripts made here from showing up in a later test or run.
    void TearDown() override { QDir(folder_).removeRecursively(); }

    // Recreates the folder holding only the given names, each an empty file made by opening it for
    // writing; the panel only looks at the names.
    void make_folder(const QStringList& names) {
        QDir(folder_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder_));
        for (const QString& n : names) {
            QFile f(folder_ + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
        }
    }
    // The mapper numbers and script names at every position of combo 0.
    std::vector<int> mappers() {
        std::vector<int> out;
        for (int i = 0; i < settings_->combo[0]->count(); ++i) {
            // The getter takes no argument and reads whichever row is current, so every row is
            // selected in turn; the walk leaves the last row current.
            settings_->combo[0]->setCurrentIndex(i);
            out.push_back(nes_get_mapper());
        }
        return out;
    }
    // The same walk as mappers(), reading each row's script name as UTF-8.
    QStringList scripts() {
        QStringList out;
        for (int i = 0; i < settings_->combo[0]->count(); ++i) {
            settings_->combo[0]->setCurrentIndex(i);
            out << QString::fromUtf8(nes_get_script());
        }
        return out;
    }

    QString folder_;
    std::unique_ptr<Settings> settings_;
};

TEST_F(NesPanel, FillShowsTheNesChoicesAndOnlyTheVerifySlot) {
    make_folder({});
    // Kind 14 installs the NES panel: labels, check boxes, the three size lists and the script
    // list read from the folder.
    settings_->set_system(14);
    const Settings& s = *settings_;
    EXPECT_EQ(s.label[0]->text(), "MMC TYPE:");
    EXPECT_EQ(s.label[1]->text(), "RAM SIZE:");
    EXPECT_EQ(s.label[2]->text(), "PRG SIZE:");
    EXPECT_EQ(s.label[3]->text(), "CHR SIZE:");
    EXPECT_EQ(s.check[0]->text(), "Verify the data after writing.");
    EXPECT_EQ(s.check[1]->text(), "Synchronize phi2 dump.");
    for (QCheckBox* c : s.check) {
        EXPECT_FALSE(c->isHidden());
        EXPECT_FALSE(c->isChecked());
    }
    EXPECT_EQ(items(s.combo[1]), QStringList({"NONE", "8 KB", "16 KB", "32 KB"}));
    EXPECT_EQ(items(s.combo[2]),
              QStringList({"16 KB", "32 KB", "64 KB", "128 KB", "256 KB", "512 KB", "1024 KB", "2048 KB"}));
    EXPECT_EQ(items(s.combo[3]), QStringList({"NONE/CHR-RAM", "8 KB", "16 KB", "32 KB", "64 KB", "128 KB", "256 KB",
                                              "512 KB", "1024 KB"}));
    // Of the host's hooks only the verify getter is set; the size, type and RAM hooks stay null.
    EXPECT_EQ(s.get_verify, &nes_get_verify);
    EXPECT_EQ(s.get_rom_size, nullptr);
    EXPECT_EQ(s.get_ram_size, nullptr);
    EXPECT_EQ(s.get_mmc_type, nullptr);
    EXPECT_EQ(s.set_ram_size, nullptr);
    EXPECT_EQ(s.type_changed, nullptr);

    // The two boxes feed separate getters: checking box 0 turns verify on while the phi2 sync
    // still reads 0 until box 1 is checked.
    settings_->check[0]->setChecked(true);
    EXPECT_EQ(settings_->get_verify(), 1);
    EXPECT_EQ(nes_get_sync_phi2(), 0);
    settings_->check[1]->setChecked(true);
    EXPECT_EQ(nes_get_sync_phi2(), 1);
    // Another kind hides the option box again.
    settings_->set_system(15);
    // Switching to kind 15 hides the second check box, so the NES option does not carry over.
    EXPECT_TRUE(settings_->check[1]->isHidden());
}

// The cases show the rules: names sort by length first, then by character code (' ' < '+' < '-',
// 'A' < 'B' < 'a'); only .nut files count, in any case; shown names are cut to 14 characters
// ("004_MMC3_TLROM.nut" becomes "004_MMC3_TLROM"); the mapper number is read from the leading
// digits with an optional space or sign ("66x" gives 66, "-3" gives -3), is 0 with no leading
// digit, and stops at 2147483647 when too large.
TEST_F(NesPanel, ScriptsAreOrderedByLengthThenUnitsWithTheirMapperNumbers) {
    struct Case {
        QStringList files;
        QStringList shown;
        std::vector<int> mappers;
    } cases[] = {
        {{"10.nut", "2.nut", "1.nut", "4.nut"}, {"1.nut", "2.nut", "4.nut", "10.nut"}, {1, 2, 4, 10}},
        {{"B.nut", "a.nut", "A.nut"}, {"A.nut", "B.nut", "a.nut"}, {0, 0, 0}},
        {{"004_MMC3_TLROM.nut", "MMC1.nut", "4.NUT", "readme.txt"}, {"4.NUT", "MMC1.nut", "004_MMC3_TLROM"}, {4, 0, 4}},
        {{" 7.nut", "-3.nut", "+5.nut", "66x.nut"}, {" 7.nut", "+5.nut", "-3.nut", "66x.nut"}, {7, 5, -3, 66}},
        {{"99999999999.nut"}, {"99999999999.nu"}, {2147483647}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.files.join(' ').toStdString());
        make_folder(k.files);
        settings_->set_system(14);
        EXPECT_EQ(items(settings_->combo[0]), k.shown);
        EXPECT_EQ(scripts(), k.shown);  // the row names are the shown names
        EXPECT_EQ(mappers(), k.mappers);
        EXPECT_EQ(mapper_script_count, k.shown.size());
        // Each row's index field equals its position in the list.
        for (int i = 0; i < mapper_script_count; ++i) EXPECT_EQ(mapper_scripts[i].index, i);
        // After a fill the first script is current.
        settings_->set_system(14);
        // mappers() left the last row current, so index 0 here shows that the fill resets the
        // selection.
        EXPECT_EQ(settings_->combo[0]->currentIndex(), 0);
    }
}

TEST_F(NesPanel, SelectingTwiceGivesOneCopyAndPicksUpNewScripts) {
    make_folder({"1.nut", "0.nut"});
    settings_->set_system(14);
    // A second fill replaces the lists rather than adding to them: two scripts and four RAM
    // entries, not doubled.
    settings_->set_system(14);
    EXPECT_EQ(items(settings_->combo[0]), QStringList({"0.nut", "1.nut"}));
    EXPECT_EQ(settings_->combo[1]->count(), 4);
    QFile f(folder_ + "3.nut");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(settings_->combo[0]->count(), 2);  // read only by the fill
    settings_->set_system(14);
    EXPECT_EQ(items(settings_->combo[0]), QStringList({"0.nut", "1.nut", "3.nut"}));
}

TEST_F(NesPanel, AnEmptyOrMissingFolderLeavesTheScriptChoiceEmpty) {
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "empty" : "missing");
        if (exists) {
            // A folder holding only a non-.nut file counts as empty.
            make_folder({"notes.txt"});
        } else {
            QDir(folder_).removeRecursively();
        }
        settings_->set_system(14);
        EXPECT_EQ(settings_->combo[0]->count(), 0);
        EXPECT_EQ(mapper_script_count, 0);
        // With no script the getters fall back: mapper 0, an empty name, and the sizes of the
        // first entry of each list (RAM none, PRG 16 KB, CHR none).
        EXPECT_EQ(nes_get_mapper(), 0);
        EXPECT_STREQ(nes_get_script(), "");
        EXPECT_EQ(nes_get_ram_size(), 0);
        EXPECT_EQ(nes_get_prg_size(), 16384);
        EXPECT_EQ(nes_get_chr_size(), 0);
    }
}

// RAM position p gives 8 KB << (p - 1), PRG p gives 16 KB << p, CHR p gives 8 KB << (p - 1), and
// position 0 of RAM and CHR gives 0; e.g. PRG 7 is 16384 * 128 = 2097152.
TEST_F(NesPanel, SizeGettersFollowTheChoices) {
    make_folder({});
    settings_->set_system(14);
    struct Case {
        int ram, prg, chr;  // positions
        int ram_bytes, prg_bytes, chr_bytes;
    } cases[] = {
        {3, 7, 8, 32768, 2097152, 1048576},
        {1, 0, 1, 8192, 16384, 8192},
        {2, 4, 5, 16384, 262144, 131072},
    };
    for (const Case& k : cases) {
        settings_->combo[1]->setCurrentIndex(k.ram);
        settings_->combo[2]->setCurrentIndex(k.prg);
        settings_->combo[3]->setCurrentIndex(k.chr);
        EXPECT_EQ(nes_get_ram_size(), k.ram_bytes);
        EXPECT_EQ(nes_get_prg_size(), k.prg_bytes);
        EXPECT_EQ(nes_get_chr_size(), k.chr_bytes);
    }
}

// A shown name of several-byte characters is longer than the 30 bytes of
// the row: it is cut before a whole character, so it reads back as text.
TEST_F(NesPanel, LongUtf8NamesAreCutOnACharacterBoundary) {
    // Twelve three-byte characters plus ".nut" make 16 characters: the list shows the first 14,
    // while the 30-byte row holds only the first 10 characters, exactly 30 bytes.
    const QString name = QString::fromUtf8("日本語日本語日本語日本語.nut");
    make_folder({name});
    settings_->set_system(14);
    EXPECT_EQ(settings_->combo[0]->itemText(0), name.left(14));
    EXPECT_EQ(QString::fromUtf8(nes_get_script()), name.left(10));
    EXPECT_LE(std::strlen(nes_get_script()), 30u);
}

}  // namespace
