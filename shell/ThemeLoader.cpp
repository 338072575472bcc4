#include "ThemeLoader.h"

#include "ComboListFit.h"
#include "FadedIconStyle.h"
#include "FirstOpening.h"
#include "SharedDefs.h"

#include <QApplication>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <map>
#include <memory>

namespace {

std::unique_ptr<std::map<QByteArray, QByteArray>>& themeTable() {
    static std::unique_ptr<std::map<QByteArray, QByteArray>> table;
    if (!table)
        table = std::make_unique<std::map<QByteArray, QByteArray>>();
    return table;
}

} // namespace

QByteArray loadThemeDir(const QByteArray& folder) {
    const QString path = QString::fromLocal8Bit(folder);
    if (!QDir(path).exists())
        return QByteArray();

    QStringList files;
    QDirIterator it(path, QStringList() << QStringLiteral("*.qss"), QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.fileInfo().absoluteFilePath();
    }
    files.sort();

    QByteArray sheet;
    for (const QString& file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QByteArray text = in.readAll();
        const int nul = text.indexOf('\0');
        sheet += nul < 0 ? text : text.left(nul);
    }
    return sheet;
}

bool registerTheme(const QByteArray& name, const QByteArray& text) {
    if (!themeByName(name).isEmpty())
        return false;
    (*themeTable())[name] = text;
    return true;
}

QByteArray themeByName(const QByteArray& name) {
    const auto& table = *themeTable();
    const auto it = table.find(name);
    return it == table.end() ? QByteArray() : it->second;
}

void clearThemes() {
    themeTable().reset();
}

void applyProgramLook(QApplication& app, const QByteArray& themeName) {
    // The style sheet draws over the application's style: the style goes first.
    QApplication::setStyle(new FadedIconStyle);
    registerTheme(themeName, loadThemeDir(QByteArray::fromStdString(ThemeFolder) + themeName));
    app.setStyleSheet(QString::fromLocal8Bit(themeByName(themeName)));
    // The theme's lists draw their rows wider than a combo box measures them.
    fitComboLists(app);
    // A closed dialog's keys go back to the window it stood over, with or without a window manager.
    returnFocusToOwners(app);
}
