// The file dialogs of the job launchers, replaceable so that tests can answer
// them without a person. Each returns the chosen name, empty when cancelled.
#pragma once

#include <QString>

class QWidget;

using FileDialog = QString (*)(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

// Default to the toolkit's static save-file and open-file dialogs. Set before
// the window opens (tests set their own), called by the launchers: GUI thread.
extern FileDialog save_file_dialog;
extern FileDialog open_file_dialog;
