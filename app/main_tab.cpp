/*
 * Builds the main window and routes every job. Picking a row of system_table installs that row's
 * settings panel and info entry. Each job button asks for a file through the replaceable dialog
 * hooks and disables the buttons. It then either hands the job to a system's own worker, or copies
 * the row's entries and the panel's values into one of the thread objects and starts it. The
 * threads report back through signals wired to the log pane and the progress bar. Their error
 * signal ends the job in print_error, which re-enables the buttons; closing or destroying the
 * window waits for running jobs.
 */
#include "app/main_tab.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/settings.h"
#include "app/tab_about.h"
#include "app/threads.h"
#include "device/device_info.h"
#include "systems/unlisted/nes/nes_thread.h"

namespace {

// The device writes its labels.
QString label_text(const std::u16string& label) { return outside_text(QString::fromStdU16String(label)); }

// One group of the button column: the box and its buttons one under another.
QGroupBox* button_group(QWidget* parent, const QString& title, QVBoxLayout*& layout,
                        std::initializer_list<std::pair<QPushButton**, QString>> buttons) {
    auto* box = new QGroupBox(title, parent);
    // Each new button is written through its pointer, so the caller's fields are set when this
    // returns.
    for (const auto& b : buttons) *b.first = new QPushButton(b.second, box);
    layout = new QVBoxLayout;
    for (const auto& b : buttons) layout->addWidget(*b.first);
    box->setLayout(layout);
    return box;
}

}  // namespace

MainTab::MainTab(QWidget* parent) : QWidget(parent) {
    setWindowIcon(QIcon(QStringLiteral(":/images/dump.png")));

    system_list = new QListWidget(this);
    auto* list_row = new QHBoxLayout;
    system_list->setMaximumWidth(96);
    system_list->setIconSize(QSize(36, 36));
    // There is one list item per system_table row, in table order, so a list row number doubles as
    // the table index kept in current_row.
    for (std::size_t i = 0; i < system_table_size; ++i) {
        const SystemRow& row = system_table[i];
        auto* item = new QListWidgetItem(QIcon(QString::fromUtf8(row.icon)), QString::fromUtf8(row.name));
        item->setToolTip(QString::fromUtf8(row.tooltip));
        system_list->addItem(item);
    }
    connect(system_list, &QListWidget::currentRowChanged, this, &MainTab::set_new_dumper);
    list_row->addWidget(system_list);

    settings = new Settings(this);

    console = new Console(this);

    progress = new QProgressBar(this);
    cancel_button = new QPushButton(tr("Cancel"), this);

    init_box = button_group(this, tr("Init"), init_layout, {{&info_button, tr("Info")}});
    rom_box = button_group(this, tr("ROM"), rom_layout, {{&dump_button, tr("Dump")}, {&flash_button, tr("Flash")}});
    save_box = button_group(this, tr("SAVE"), save_layout, {{&read_button, tr("Read")}, {&write_button, tr("Write")}});
    misc_box =
        button_group(this, tr("MISC"), misc_layout, {{&update_button, tr("Update")}, {&about_button, tr("About")}});

    box_column = new QVBoxLayout;
    box_column->addWidget(init_box);
    box_column->addWidget(rom_box);
    box_column->addWidget(save_box);
    box_column->addWidget(misc_box);

    settings_row = new QHBoxLayout;
    settings_row->addWidget(settings);
    console_row = new QHBoxLayout;
    console_row->addWidget(console);
    progress_row = new QHBoxLayout;
    progress_row->addWidget(progress);
    progress_row->addWidget(cancel_button);

    middle_column = new QVBoxLayout;
    middle_column->addLayout(settings_row);
    middle_column->addLayout(console_row);
    middle_column->addLayout(progress_row);

    main_layout = new QHBoxLayout;
    main_layout->addLayout(list_row);
    main_layout->addLayout(middle_column);
    main_layout->addLayout(box_column);
    setLayout(main_layout);

    // A range of 0..1 at value 0 shows an empty bar between jobs; print_error restores this state.
    progress->setRange(0, 1);
    progress->setValue(0);
    // Idle state: the job buttons are on and Cancel is off.
    setEnabledButtons(true);

    connect(info_button, &QPushButton::clicked, this, &MainTab::push_info);
    connect(dump_button, &QPushButton::clicked, this, &MainTab::push_read_rom);
    connect(flash_button, &QPushButton::clicked, this, &MainTab::push_flash_rom);
    connect(read_button, &QPushButton::clicked, this, &MainTab::push_read_sram);
    connect(write_button, &QPushButton::clicked, this, &MainTab::push_write_sram);
    connect(update_button, &QPushButton::clicked, this, &MainTab::push_update);
    connect(about_button, &QPushButton::clicked, this, &MainTab::push_about);

    // The thread objects are created on the GUI thread, so signals emitted from their run() are
    // queued to these slots and handled on the GUI thread.
    dump_thread = new DumpThread;
    wire(dump_thread);
    read_thread = new ReadThread;
    wire(read_thread);
    flash_thread = new FlashThread;
    wire(flash_thread);
    sram_thread = new SRAMThread;
    wire(sram_thread);
    update_thread = new UpdateThread;
    wire(update_thread);
    nes_thread = new ThreadNES;
    wire(nes_thread);

    // From here on, code outside the window logs into this pane.
    set_log_console(console);

    info = nullptr;
    current_row = 0;

    // This is called directly because setCurrentRow emits currentRowChanged only on an actual
    // change; if row 0 were already current, no panel would be installed otherwise.
    set_new_dumper(0);
    system_list->setCurrentRow(0);
}

template <class Thread>
void MainTab::wire(Thread* thread) {
    connect(thread, &Thread::set_progress, this, &MainTab::setProgress);
    connect(thread, &Thread::error, this, &MainTab::print_error);
    connect(thread, &Thread::msg, this, &MainTab::msg);
    connect(thread, &Thread::ok, this, &MainTab::ok);
    connect(thread, &Thread::err, this, &MainTab::err);
    // Each Cancel click reaches every wired thread, not only the one that is running.
    connect(cancel_button, &QPushButton::clicked, thread, &Thread::canceled);
}

void MainTab::set_new_dumper(int item) {
    // This rejects -1, which the list sends when it has no current item, and any index past the
    // table.
    if (item < 0 || static_cast<std::size_t>(item) >= system_table_size) return;
    const SystemRow& row = system_table[item];
    settings->set_system(row.kind);
    setWindowIcon(QIcon(QString::fromUtf8(row.icon)));
    info = row.info;
    current_row = item;
    // The log is cleared on each switch, so the "Changed to" line opens the new system's log.
    console->clear();
    ok(QStringLiteral("Changed to ") + QString::fromUtf8(row.name));
}

void MainTab::push_info() {
    // device_info has already logged why it failed.
    if (!device_info(false)) return;
    if (info != nullptr) {
        info();
    } else {
        err(QStringLiteral("Not support."));
    }
}

bool MainTab::device_info(bool for_update) {
    if (!open_device()) {
        err(QStringLiteral("Open device error.\n"));
        return false;
    }
    // compare(0, 4, ...) matches labels that start with BOOT; a label shorter than four characters
    // never matches.
    if (!for_update && device_label.compare(0, 4, u"BOOT") == 0) {
        err(QStringLiteral("Device in BOOT mode: ") + label_text(device_label));
        return false;
    }
    ok(QStringLiteral("--Device information--"));
    if (!driver_label.empty()) msg(QStringLiteral("Driver label: ") + label_text(driver_label));
    if (!device_label.empty()) msg(QStringLiteral("Device: ") + label_text(device_label));
    if (for_update && !bootloader_label.empty()) {
        msg(QStringLiteral("Bootloader: ") + label_text(bootloader_label));
    }
    // A build number of 0 is treated as not reported.
    if (device_build != 0) msg(QStringLiteral("Build: %1").arg(device_build));
    return true;
}

namespace {

// -1 stands for a panel without that getter; for example, the NES row binds no get_rom_size.
int slot_value(PanelGetter getter) { return getter != nullptr ? getter() : -1; }

}  // namespace

// The worker of the row's system if that system runs its jobs itself; null
// when the row's entries run them.
SystemJobs* MainTab::own_jobs(const SystemRow& row) const {
    // Only nes_thread runs its own jobs, and a row matches it by its kind.
    SystemJobs* const workers[] = {nes_thread};
    for (SystemJobs* worker : workers) {
        if (worker->jobs_kind() == row.kind) return worker;
    }
    return nullptr;
}

// Asks for the job's file; on a name, switches to busy and hands the job to
// the worker of the row's system if it has one. The name when the window's
// own thread is to run the job; empty when cancelled or handed on.
QString MainTab::ask_job(JobKind job, FileDialog dialog, const char* caption, const char* filter) {
    // The caption goes through tr as a literal, and the dialog starts in the working directory.
    const QString name = dialog(this, tr(caption), QStringLiteral("."), QString::fromUtf8(filter));
    if (name.isEmpty()) return name;
    // The buttons go off before the job is handed on, so a second job cannot start. The worker's
    // error signal, wired like the threads', brings them back through print_error.
    setEnabledButtons(false);
    SystemJobs* jobs = own_jobs(system_table[current_row]);
    if (jobs == nullptr) return name;
    jobs->launch(job, name, slot_value(settings->get_verify));
    // An empty name tells the caller not to start a thread of its own.
    return QString();
}

namespace {

// The dump and the save read: a size, and the row's entries that read it.
template <class Thread>
void start_read(Thread* thread, const QString& file_name, int size, InitEntry init, TransferEntry read) {
    // All fields are set before start() because run() reads them on the new thread.
    thread->file_name = file_name;
    thread->size = size;
    thread->init = init;
    thread->read = read;
    thread->start(QThread::NormalPriority);
}

// The flash and the save write: the verify box, and the row's entries that
// write the image and read it back.
template <class Thread>
void start_write(Thread* thread, const QString& file_name, int verify, InitEntry init, TransferEntry read,
                 TransferEntry write) {
    thread->file_name = file_name;
    thread->verify = verify;
    thread->init = init;
    thread->read = read;
    thread->write = write;
    thread->start(QThread::NormalPriority);
}

}  // namespace

void MainTab::push_read_rom() {
    const SystemRow& row = system_table[current_row];
    // The size comes from the panel's ROM size getter, or is -1 when the panel has none.
    const QString name = ask_job(kJobDump, save_file_dialog, "Read ROM to...", row.rom_filter);
    if (!name.isEmpty()) start_read(dump_thread, name, slot_value(settings->get_rom_size), row.rom_init, row.rom_read);
}

void MainTab::push_flash_rom() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job(kJobFlash, open_file_dialog, "Flash ROM from...", row.rom_filter);
    if (name.isEmpty()) return;
    // The flash uses its own init and write entries but reads back through the ROM read entry.
    start_write(flash_thread, name, slot_value(settings->get_verify), row.flash_init, row.rom_read, row.flash_write);
}

void MainTab::push_read_sram() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job(kJobReadSave, save_file_dialog, "Read SAVE to...", row.save_filter);
    if (!name.isEmpty())
        start_read(read_thread, name, slot_value(settings->get_ram_size), row.save_init, row.save_read);
}

void MainTab::push_write_sram() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job(kJobWriteSave, open_file_dialog, "Write SAVE from...", row.save_filter);
    if (name.isEmpty()) return;
    // start_write sets no size, so the save size is set here before the thread starts.
    sram_thread->size = slot_value(settings->get_ram_size);
    start_write(sram_thread, name, slot_value(settings->get_verify), row.save_init, row.save_read, row.save_write);
}

void MainTab::push_update() {
    // A device in its bootloader is accepted here, and no file is asked for; the row's firmware
    // entries do the work.
    if (!device_info(true)) return;
    setEnabledButtons(false);
    const SystemRow& row = system_table[current_row];
    update_thread->prepare = row.firmware_prepare;
    update_thread->step = row.firmware_step;
    update_thread->start(QThread::NormalPriority);
}

// Closing mid-job must not end the program under a running thread: ask the
// job to stop at its next chunk and wait for it. A save Write is not asked:
// stopped midway it would leave the save RAM part new, part old, so it runs
// on through its check, as an update (which ignores Cancel) does.
void MainTab::stop_jobs() {
    // wait() returns at once for a thread that is not running, so idle threads cost nothing here.
    QThread* const threads[] = {dump_thread, read_thread, flash_thread, sram_thread, update_thread, nes_thread};
    dump_thread->canceled();
    read_thread->canceled();
    flash_thread->canceled();
    update_thread->canceled();
    nes_thread->canceled();
    for (QThread* thread : threads) thread->wait();
}

void MainTab::closeEvent(QCloseEvent* event) {
    stop_jobs();
    QWidget::closeEvent(event);
}

// This also covers destruction without a close; a second pass finds the threads already finished.
MainTab::~MainTab() { stop_jobs(); }

void MainTab::push_about() {
    // The dialog is modal: exec() returns when the About dialog closes.
    TabAbout about(this);
    about.exec();
}

void MainTab::msg(QString text) { console->append_msg(text); }
void MainTab::ok(QString text) { console->append_ok(text); }
void MainTab::err(QString text) { console->append_err(text); }

void MainTab::setProgress(int ile, int max) {
    // The range is set on every report because a job may change its maximum between reports.
    progress->setMinimum(0);
    progress->setMaximum(max);
    progress->setValue(ile);
}

void MainTab::setEnabledButtons(bool stan) {
    info_button->setEnabled(stan);
    dump_button->setEnabled(stan);
    flash_button->setEnabled(stan);
    read_button->setEnabled(stan);
    write_button->setEnabled(stan);
    update_button->setEnabled(stan);
    about_button->setEnabled(stan);
    // The system list is locked too, so current_row and the installed panel stay fixed while a job
    // runs.
    system_list->setEnabled(stan);
    // Cancel is enabled exactly while the job buttons are not.
    cancel_button->setEnabled(!stan);
}

void MainTab::print_error(int err) {
    // 0 logs failure and 1 logs success; any other value logs neither but still ends the job.
    if (err == 0) {
        this->err(tr(">Operation failure."));
    } else if (err == 1) {
        ok(tr(">Success!"));
    }
    // A horizontal rule separates this job's lines from the next job's.
    msg(QStringLiteral("<hr><br>"));
    progress->setRange(0, 1);
    progress->setValue(0);
    setEnabledButtons(true);
}
