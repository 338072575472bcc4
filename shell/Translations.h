#pragma once
// The program speaks Chinese whatever the machine's locale: its own texts and those of Qt's own
// widgets (file dialogs, message-box buttons, edit menus) are installed together at start-up.

#include <QLibraryInfo>
#include <QString>
#include <QStringList>

class QCoreApplication;

// The program's language.
extern const char* const ProgramLocale; // "zh_CN"

// Makes the program's language the default locale and installs on app Qt's translation of its own
// widgets (qtbase, from qtFolder) and then the program's "Tarnwick_zh.qm" from the working folder,
// so that the program's own words win where both translate a text. The program's translator is
// installed even when its file is missing, as the start-up has always done. The translators are
// children of app. Returns the files that loaded, Qt's first; nothing is reported for a file that
// did not.
QStringList
installTranslations(QCoreApplication& app,
                    const QString& qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath));
