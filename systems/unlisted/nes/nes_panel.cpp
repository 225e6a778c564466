/*
 * Builds the NES settings panel and reads its choices back. The fill sets the captions and check
 * boxes, lists the .nut files of the mapper folder into a heap array of rows that combo 0 mirrors
 * position for position, and fills the three size combos from the fixed tables. The getters map
 * each combo's current position to a row's value or name. mapper_scripts is freed and rebuilt at
 * every fill, so the text nes_get_script returns lasts only until the next fill.
 */
#include "systems/unlisted/nes/nes_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstring>

#include "systems/common/choice_rows.h"

PanelWidgets nes_widgets;

// Rows are {position, size in bytes, shown text}; the NONE row carries size 0.
const ComboRow nes_ram_sizes[4] = {
    {0, 0, "NONE"},
    {1, 8192, "8 KB"},
    {2, 16384, "16 KB"},
    {3, 32768, "32 KB"},
};

const ComboRow nes_prg_sizes[8] = {
    {0, 16384, "16 KB"},   {1, 32768, "32 KB"},   {2, 65536, "64 KB"},     {3, 131072, "128 KB"},
    {4, 262144, "256 KB"}, {5, 524288, "512 KB"}, {6, 1048576, "1024 KB"}, {7, 2097152, "2048 KB"},
};

// Position 0 with size 0 stands both for no CHR ROM and for CHR-RAM.
const ComboRow nes_chr_sizes[9] = {
    {0, 0, "NONE/CHR-RAM"}, {1, 8192, "8 KB"},     {2, 16384, "16 KB"},   {3, 32768, "32 KB"},     {4, 65536, "64 KB"},
    {5, 131072, "128 KB"},  {6, 262144, "256 KB"}, {7, 524288, "512 KB"}, {8, 1048576, "1024 KB"},
};

ComboRow* mapper_scripts = nullptr;
std::int32_t mapper_script_count = 0;

namespace {

constexpr int kScriptCombo = 0;
constexpr int kRamCombo = 1;
constexpr int kPrgCombo = 2;
constexpr int kChrCombo = 3;
// Shown names are cut to this many UTF-16 units of the file name, extension included if it fits.
constexpr int kShownLength = 14;
constexpr std::size_t kNameBytes = 30;  // of the 32-byte field, room for the zero

const ComboRow* current_script() {
    const QComboBox* combo = nes_widgets.combo[kScriptCombo];
    if (combo == nullptr) return nullptr;
    const int pos = combo->currentIndex();
    // A combo with no selection reports -1; that case and a position past the rows both give the
    // callers' empty name or mapper 0.
    if (pos < 0 || pos >= mapper_script_count) return nullptr;
    return &mapper_scripts[pos];
}

// Cut on a character boundary, so that the launcher reads back whole
// characters: a name of several-byte characters may exceed the field.
void copy_name(char (&field)[32], const QString& shown) {
    const QByteArray utf8 = shown.toUtf8();
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(utf8.size()), kNameBytes);
    // Only when the name was cut: step n back while the byte at n is a continuation byte
    // (10xxxxxx), so the cut falls before a lead byte. With 29 ASCII bytes and then a 3-byte
    // character, n starts at 30, byte 30 is a continuation, and n drops to 29, so the whole
    // character is left out.
    if (n < static_cast<std::size_t>(utf8.size())) {
        while (n > 0 && (static_cast<unsigned char>(utf8[static_cast<int>(n)]) & 0xC0) == 0x80) --n;
    }
    // Zeroing the whole field first leaves at least two zero bytes at its end, since n never
    // exceeds 30.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, utf8.constData(), n);
}

void release_scripts() {
    // delete[] on a null pointer does nothing, so this also runs safely before the first fill.
    delete[] mapper_scripts;
    mapper_scripts = nullptr;
    mapper_script_count = 0;
}

}  // namespace

QString nes_mapper_folder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/"); }

bool script_name_less(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

QString script_shown_name(const QString& file_name) { return file_name.left(kShownLength); }

int script_mapper_number(const QString& shown_name) {
    int i = 0;
    const int size = shown_name.size();
    while (i < size && shown_name[i].isSpace()) ++i;
    // One optional sign after leading white space, so "-5abc" gives -5 and "+7" gives 7.
    bool negative = false;
    if (i < size && (shown_name[i] == QLatin1Char('+') || shown_name[i] == QLatin1Char('-'))) {
        negative = shown_name[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < size && shown_name[i] >= QLatin1Char('0') && shown_name[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (shown_name[i].unicode() - u'0');
        if (value > INT_MAX) break;  // the conversion saturates, as a 32-bit long does
    }
    // A value past INT_MAX saturates: "-99999999999" gives INT_MIN and "99999999999" gives
    // INT_MAX. A name without digits leaves value 0.
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void nes_fill_panel() {
    const PanelWidgets& w = nes_widgets;
    static const char* const captions[4] = {"MMC TYPE:", "RAM SIZE:", "PRG SIZE:", "CHR SIZE:"};
    w.verify->setText(QStringLiteral("Verify the data after writing."));
    w.verify->show();
    w.verify->setChecked(false);
    w.option->setText(QStringLiteral("Synchronize phi2 dump."));
    w.option->show();
    w.option->setChecked(false);
    for (int i = 0; i < 4; ++i) w.label[i]->setText(QString::fromUtf8(captions[i]));

    release_scripts();
    QStringList names = QDir(nes_mapper_folder()).entryList(QStringList{QStringLiteral("*.nut")});
    // The () zero-initialises every row, names included. An empty folder gives a zero-length array
    // and a count of 0.
    mapper_scripts = new ComboRow[static_cast<std::size_t>(names.size())]();
    mapper_script_count = names.size();
    // The array is sized before sorting and filled after it, so row i matches combo position i in
    // sorted order.
    std::sort(names.begin(), names.end(), script_name_less);
    for (int i = 0; i < names.size(); ++i) {
        const QString shown = script_shown_name(names[i]);
        ComboRow& row = mapper_scripts[i];
        row.index = i;
        // The row's value is the number the shown name starts with, 0 when it has none.
        row.value = script_mapper_number(shown);
        copy_name(row.name, shown);
        w.combo[kScriptCombo]->insertItem(i, shown);
    }

    add_choice_rows(w.combo[kRamCombo], nes_ram_sizes);
    add_choice_rows(w.combo[kPrgCombo], nes_prg_sizes);
    add_choice_rows(w.combo[kChrCombo], nes_chr_sizes);
}

int nes_get_verify() { return verify_value(nes_widgets); }

// Without an option box the phi2 flag reads as 0.
int nes_get_sync_phi2() { return nes_widgets.option != nullptr && nes_widgets.option->isChecked() ? 1 : 0; }

const char* nes_get_script() {
    const ComboRow* row = current_script();
    return row != nullptr ? row->name : "";
}

int nes_get_mapper() {
    const ComboRow* row = current_script();
    return row != nullptr ? row->value : 0;
}

int nes_get_ram_size() { return current_choice_value(nes_widgets.combo[kRamCombo], nes_ram_sizes); }
int nes_get_prg_size() { return current_choice_value(nes_widgets.combo[kPrgCombo], nes_prg_sizes); }
int nes_get_chr_size() { return current_choice_value(nes_widgets.combo[kChrCombo], nes_chr_sizes); }
