#pragma once
// Qt's own file dialog as the program opens every one: the widget dialog, which the program's
// translation reaches and its theme draws; its file list's sizes and dates in the program's
// language, not the machine's; and, on its first show, as wide as its columns need so that the
// list never scrolls sideways, as far as the screen allows. Each call runs the dialog modally and
// gives what the user chose, or an empty text when cancelled. GUI thread.

#include <QFileDialog>
#include <QString>

namespace ProgramFileDialog {

// An existing file to open.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter);
// A file to write; it need not exist.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter);
// A folder, with the dialog's options (folders only, links left unresolved).
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);

} // namespace ProgramFileDialog
