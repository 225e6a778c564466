#include "app/main_tab.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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

}  // namespace

MainTab::MainTab(QWidget* parent) : QWidget(parent) {
    setWindowIcon(QIcon(QStringLiteral(":/images/dump.png")));

    system_list = new QListWidget(this);
    auto* list_row = new QHBoxLayout;
    system_list->setMaximumWidth(96);
    system_list->setIconSize(QSize(36, 36));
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

    init_box = new QGroupBox(tr("Init"), this);
    info_button = new QPushButton(tr("Info"), init_box);
    init_layout = new QVBoxLayout;
    init_layout->addWidget(info_button);
    init_box->setLayout(init_layout);

    rom_box = new QGroupBox(tr("ROM"), this);
    dump_button = new QPushButton(tr("Dump"), rom_box);
    flash_button = new QPushButton(tr("Flash"), rom_box);
    rom_layout = new QVBoxLayout;
    rom_layout->addWidget(dump_button);
    rom_layout->addWidget(flash_button);
    rom_box->setLayout(rom_layout);

    save_box = new QGroupBox(tr("SAVE"), this);
    read_button = new QPushButton(tr("Read"), save_box);
    write_button = new QPushButton(tr("Write"), save_box);
    save_layout = new QVBoxLayout;
    save_layout->addWidget(read_button);
    save_layout->addWidget(write_button);
    save_box->setLayout(save_layout);

    misc_box = new QGroupBox(tr("MISC"), this);
    update_button = new QPushButton(tr("Update"), misc_box);
    about_button = new QPushButton(tr("About"), misc_box);
    misc_layout = new QVBoxLayout;
    misc_layout->addWidget(update_button);
    misc_layout->addWidget(about_button);
    misc_box->setLayout(misc_layout);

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

    progress->setRange(0, 1);
    progress->setValue(0);
    setEnabledButtons(true);

    connect(info_button, &QPushButton::clicked, this, &MainTab::push_info);
    connect(dump_button, &QPushButton::clicked, this, &MainTab::push_read_rom);
    connect(flash_button, &QPushButton::clicked, this, &MainTab::push_flash_rom);
    connect(read_button, &QPushButton::clicked, this, &MainTab::push_read_sram);
    connect(write_button, &QPushButton::clicked, this, &MainTab::push_write_sram);
    connect(update_button, &QPushButton::clicked, this, &MainTab::push_update);
    connect(about_button, &QPushButton::clicked, this, &MainTab::push_about);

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

    set_log_console(console);

    info = nullptr;
    current_row = 0;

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
    connect(cancel_button, &QPushButton::clicked, thread, &Thread::canceled);
}

void MainTab::set_new_dumper(int item) {
    if (item < 0 || static_cast<std::size_t>(item) >= system_table_size) return;
    const SystemRow& row = system_table[item];
    settings->set_system(row.kind);
    setWindowIcon(QIcon(QString::fromUtf8(row.icon)));
    info = row.info;
    current_row = item;
    console->clear();
    ok(QStringLiteral("Changed to ") + QString::fromUtf8(row.name));
}

void MainTab::push_info() {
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
    if (device_build != 0) msg(QStringLiteral("Build: %1").arg(device_build));
    return true;
}

namespace {

int slot_value(PanelGetter getter) { return getter != nullptr ? getter() : -1; }

}  // namespace

// Asks for the job's file; on a name, switches to busy. Empty: cancelled.
QString MainTab::ask_job_file(FileDialog dialog, const char* caption, const char* filter) {
    const QString name = dialog(this, tr(caption), QStringLiteral("."), QString::fromUtf8(filter));
    if (!name.isEmpty()) setEnabledButtons(false);
    return name;
}

// The worker of the row's system if that system runs its jobs itself; null
// when the row's entries run them.
SystemJobs* MainTab::own_jobs(const SystemRow& row) const {
    SystemJobs* const workers[] = {nes_thread};
    for (SystemJobs* worker : workers) {
        if (worker->jobs_kind() == row.kind) return worker;
    }
    return nullptr;
}

void MainTab::push_read_rom() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job_file(save_file_dialog, "Read ROM to...", row.rom_filter);
    if (name.isEmpty()) return;
    if (SystemJobs* jobs = own_jobs(row)) return jobs->launch(kJobDump, name, slot_value(settings->get_verify));
    dump_thread->file_name = name;
    dump_thread->size = slot_value(settings->get_rom_size);
    dump_thread->init = row.rom_init;
    dump_thread->read = row.rom_read;
    dump_thread->start(QThread::NormalPriority);
}

void MainTab::push_flash_rom() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job_file(open_file_dialog, "Flash ROM from...", row.rom_filter);
    if (name.isEmpty()) return;
    if (SystemJobs* jobs = own_jobs(row)) return jobs->launch(kJobFlash, name, slot_value(settings->get_verify));
    flash_thread->file_name = name;
    flash_thread->verify = slot_value(settings->get_verify);
    flash_thread->init = row.flash_init;
    flash_thread->read = row.rom_read;
    flash_thread->write = row.flash_write;
    flash_thread->start(QThread::NormalPriority);
}

void MainTab::push_read_sram() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job_file(save_file_dialog, "Read SAVE to...", row.save_filter);
    if (name.isEmpty()) return;
    if (SystemJobs* jobs = own_jobs(row)) return jobs->launch(kJobReadSave, name, slot_value(settings->get_verify));
    read_thread->file_name = name;
    read_thread->size = slot_value(settings->get_ram_size);
    read_thread->init = row.save_init;
    read_thread->read = row.save_read;
    read_thread->start(QThread::NormalPriority);
}

void MainTab::push_write_sram() {
    const SystemRow& row = system_table[current_row];
    const QString name = ask_job_file(open_file_dialog, "Write SAVE from...", row.save_filter);
    if (name.isEmpty()) return;
    if (SystemJobs* jobs = own_jobs(row)) return jobs->launch(kJobWriteSave, name, slot_value(settings->get_verify));
    sram_thread->file_name = name;
    sram_thread->size = slot_value(settings->get_ram_size);
    sram_thread->verify = slot_value(settings->get_verify);
    sram_thread->init = row.save_init;
    sram_thread->read = row.save_read;
    sram_thread->write = row.save_write;
    sram_thread->start(QThread::NormalPriority);
}

void MainTab::push_update() {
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

MainTab::~MainTab() { stop_jobs(); }

void MainTab::push_about() {
    TabAbout about(this);
    about.exec();
}

void MainTab::msg(QString text) { console->append_msg(text); }
void MainTab::ok(QString text) { console->append_ok(text); }
void MainTab::err(QString text) { console->append_err(text); }

void MainTab::setProgress(int ile, int max) {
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
    system_list->setEnabled(stan);
    cancel_button->setEnabled(!stan);
}

void MainTab::print_error(int err) {
    if (err == 0) {
        this->err(tr(">Operation failure."));
    } else if (err == 1) {
        ok(tr(">Success!"));
    }
    msg(QStringLiteral("<hr><br>"));
    progress->setRange(0, 1);
    progress->setValue(0);
    setEnabledButtons(true);
}
