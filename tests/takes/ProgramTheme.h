#pragma once
// The program's theme as its start-up applies it: every "*.qss" below the theme's folder of the
// source tree, in sorted path order, as the application's style sheet over the program's style.
// For checks of what the user sees: sizes and frames differ under the theme.
#include "FadedIconStyle.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

// The style the theme's sheet draws over; the application keeps it.
inline void useProgramStyle() {
    if (!qobject_cast<FadedIconStyle*>(QApplication::style()))
        QApplication::setStyle(new FadedIconStyle);
}

inline QString programTheme() {
    const QString folder =
        qEnvironmentVariable("BW_SOURCE_DIR") + QStringLiteral("/Resources/QSS/Theme/dark");
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.qss")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    QByteArray sheet;
    for (const QString& name : files) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            sheet += file.readAll() + '\n';
    }
    return QString::fromUtf8(sheet);
}

// Applies the theme for the life of the object.
struct ProgramThemeApplied {
    ProgramThemeApplied() {
        const QString sheet = programTheme();
        ok = !sheet.isEmpty();
        useProgramStyle();
        qApp->setStyleSheet(sheet);
    }
    ~ProgramThemeApplied() { qApp->setStyleSheet(QString()); }
    bool ok = false;
};
