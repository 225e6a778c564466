// The main window: the list of systems, the settings panel, the log pane, the
// progress bar with Cancel, and the buttons in four groups.
#pragma once

#include <QString>
#include <QWidget>

#include "app/file_dialogs.h"
#include "systems/common/job_protocol.h"
#include "systems/system_table.h"

class Console;
class DumpThread;
class FlashThread;
class QGroupBox;
class QHBoxLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class ReadThread;
class SRAMThread;
class Settings;
class ThreadNES;
class UpdateThread;

class MainTab : public QWidget {
    Q_OBJECT

public:
    explicit MainTab(QWidget* parent = nullptr);
    // Waits for a running job, as closing the window does.
    ~MainTab() override;

    // Opens the device and logs what it reports; false when nothing was
    // shown. A device in its bootloader is accepted only for an update.
    bool device_info(bool for_update);

    QListWidget* system_list;
    Settings* settings;
    Console* console;
    QProgressBar* progress;
    QPushButton* cancel_button;
    QGroupBox* init_box;
    QGroupBox* rom_box;
    QGroupBox* save_box;
    QGroupBox* misc_box;
    QPushButton* info_button;
    QPushButton* dump_button;
    QPushButton* flash_button;
    QPushButton* read_button;
    QPushButton* write_button;
    QPushButton* update_button;
    QPushButton* about_button;
    QVBoxLayout* init_layout;
    QVBoxLayout* rom_layout;
    QVBoxLayout* save_layout;
    QVBoxLayout* misc_layout;
    QVBoxLayout* box_column;
    QHBoxLayout* settings_row;
    QHBoxLayout* console_row;
    QHBoxLayout* progress_row;
    QVBoxLayout* middle_column;
    QHBoxLayout* main_layout;
    DumpThread* dump_thread;
    ReadThread* read_thread;
    FlashThread* flash_thread;
    SRAMThread* sram_thread;
    UpdateThread* update_thread;
    ThreadNES* nes_thread;
    InfoEntry info;
    int current_row;

public slots:
    void set_new_dumper(int item);
    void push_info();
    void push_read_rom();
    void push_flash_rom();
    void push_read_sram();
    void push_write_sram();
    void push_update();
    void push_about();
    void msg(QString text);
    void ok(QString text);
    void err(QString text);
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    void print_error(int err);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class Thread>
    void wire(Thread* thread);
    SystemJobs* own_jobs(const SystemRow& row) const;
    QString ask_job(JobKind job, FileDialog dialog, const char* caption, const char* filter);
    void stop_jobs();
};
