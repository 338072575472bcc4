#pragma once
// The program's theme as its run folder gives it: every style sheet under the theme's folder, in
// path order. Tests of forms apply it, so that fonts and paddings are those the user sees.

#include "SharedDefs.h"

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

inline QString appThemeStyleSheet() {
    QString folder = QString::fromStdString(ThemeFolder + ThemeName);
    if (folder.startsWith(QLatin1String("./")))
        folder.remove(0, 2);
    QStringList files;
    QDirIterator found(qEnvironmentVariable("BW_SOURCE_DIR") + "/" + folder, {"*.qss"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    files.sort();
    QString css;
    for (const QString& name : files) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            css += QString::fromUtf8(file.readAll()) + "\n";
    }
    return css;
}
