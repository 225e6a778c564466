/*
 * Points both dialog hooks at the toolkit's static file dialogs.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>

namespace {

// A wrapper is needed because the toolkit function takes further defaulted parameters and cannot
// be assigned to the four-parameter hook.
QString toolkit_save(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString toolkit_open(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

}  // namespace

FileDialog save_file_dialog = toolkit_save;
FileDialog open_file_dialog = toolkit_open;
