/*
 * Runs the settings group box: four captions and four combo boxes in columns, plus two check
 * boxes, all shared by every system's panel. set_system resets the widgets and the function slots,
 * cuts combo box 1's connections, then looks up the kind's PanelBinding. install lends the widgets
 * to that panel and copies its getters and setters into the slots the window calls. It optionally
 * routes combo box 1's index changes to the panel, then runs the panel's fill. A kind with no
 * binding keeps empty combo boxes and null slots.
 */
#include "app/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QVBoxLayout>

#include "systems/panel_table.h"

namespace {

// A linear search of panel_bindings; the first row of the kind wins, and null is returned when
// there is none.
const PanelBinding* find_binding(SystemKind kind) {
    for (std::size_t i = 0; i < panel_bindings_size; ++i) {
        if (panel_bindings[i].kind == kind) return &panel_bindings[i];
    }
    return nullptr;
}

// Drops every connection from the combo box's signals, whoever made it,
// except destroyed(): the toolkit's own objects watch that one to clean up
// after the combo box, and cutting it would leave them dangling.
void disconnect_all_but_destroyed(QComboBox* combo) {
    const QMetaObject* meta = combo->metaObject();
    // methodCount includes inherited methods, so the loop starts at 0 to reach the base classes'
    // signals as well.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        if (method.name() == "destroyed") continue;
        // A null receiver with an invalid method cuts every receiver of this one signal.
        QObject::disconnect(combo, method, nullptr, QMetaMethod());
    }
}

}  // namespace

Settings::Settings(QWidget* parent) : QGroupBox(parent) {
    setTitle(QStringLiteral("Settings"));

    for (auto& c : column) c = new QVBoxLayout;
    columns_row = new QHBoxLayout;
    checks_row = new QHBoxLayout;
    box_layout = new QVBoxLayout;

    static const char* const captions[4] = {"SYS TYPE:", "MMC TYPE:", "ROM SIZE:", "RAM SIZE:"};
    for (int i = 0; i < 4; ++i) label[i] = new QLabel(QString::fromUtf8(captions[i]), this);
    for (auto& c : combo) c = new QComboBox(this);
    check[0] = new QCheckBox(QStringLiteral("Verify 1"), this);
    check[1] = new QCheckBox(QStringLiteral("Verify 2"), this);

    column[0]->addWidget(label[0]);
    column[0]->addWidget(label[1]);
    column[1]->addWidget(combo[0]);
    column[1]->addWidget(combo[1]);
    column[2]->addWidget(label[2]);
    column[2]->addWidget(label[3]);
    column[3]->addWidget(combo[2]);
    column[3]->addWidget(combo[3]);
    for (auto* c : column) columns_row->addLayout(c);
    checks_row->addWidget(check[0]);
    checks_row->addWidget(check[1]);
    box_layout->addLayout(columns_row);
    box_layout->addLayout(checks_row);
    setLayout(box_layout);

    // Every slot is null until a kind is installed.
    clear_slots();
}

void Settings::clear_slots() {
    get_rom_size = nullptr;
    get_mmc_type = nullptr;
    get_ram_type = nullptr;
    get_ram_size = nullptr;
    get_verify = nullptr;
    set_rom_size = nullptr;
    set_mode = nullptr;
    set_type = nullptr;
    set_ram_size = nullptr;
    type_changed = nullptr;
}

void Settings::set_system(SystemKind kind) {
    // Combo 1 empties while the previous kind's slots and connection still
    // stand, so its type_changed may see position -1 once.
    for (int i = 0; i < 4; ++i) {
        if (combo[i]->count() > 0) combo[i]->clear();
        label[i]->setText(QStringLiteral("XXX XXXX:"));
    }
    clear_slots();
    check[0]->setText(QStringLiteral("Verify."));
    check[1]->setText(QStringLiteral("Verify."));
    // Without this cut, each switch to a kind with connect_cb3 would add another connection, and
    // set_cb3 would then run once per connection.
    disconnect_all_but_destroyed(combo[1]);

    const PanelBinding* binding = find_binding(kind);
    if (binding == nullptr) {
        // check[1] is shown again for a kind without a binding; install hides it unless the panel
        // borrows it.
        check[1]->show();
        return;
    }
    install(*binding);
}

void Settings::install(const PanelBinding& b) {
    // The panel's widget struct is given pointers to these shared widgets.
    PanelWidgets& w = *b.widgets;
    for (int i = 0; i < 4; ++i) {
        w.label[i] = label[i];
        w.combo[i] = combo[i];
    }
    w.verify = check[0];
    if (b.lends_option) {
        w.option = check[1];
    } else {
        check[1]->hide();
    }

    get_rom_size = b.get_rom_size;
    get_mmc_type = b.get_mmc_type;
    get_ram_type = b.get_ram_type;
    get_ram_size = b.get_ram_size;
    get_verify = b.get_verify;
    set_rom_size = b.set_rom_size;
    set_mode = b.set_mode;
    set_type = b.set_type;
    set_ram_size = b.set_ram_size;
    type_changed = b.type_changed;

    // Connected before the fill, so the fill's own index changes reach it.
    if (b.connect_cb3) {
        connect(combo[1], QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Settings::set_cb3);
    }
    if (b.fill != nullptr) b.fill();
}

void Settings::set_cb3(int index) {
    // A null handler drops the index change.
    if (type_changed != nullptr) type_changed(index);
}
