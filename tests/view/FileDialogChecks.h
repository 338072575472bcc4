#pragma once
// Qt's file dialog as the user sees it, for the tests of the windows that open one: what it says,
// where it starts, and whether its file list shows every title and cell whole, without a sideways
// scroll, with sizes and dates in the program's language, on the screen. GUI thread.

#include "HeaderFit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <functional>

// Qt's Chinese for its own widgets and the program's locale, as the program's start-up sets them
// (the windows below the shell are tested without the shell's start-up).
inline void speakAsTheProgram(QApplication& app) {
    const QLocale chinese(QStringLiteral("zh_CN"));
    QLocale::setDefault(chinese);
    auto* qt = new QTranslator(&app);
    if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
}

// Runs act on the file dialog once it is the active modal window: the click that opens it runs
// the dialog's own event loop.
inline void whenFileDialog(std::function<void(QFileDialog*)> act, int tries = 3000) {
    QTimer::singleShot(10, [act, tries] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(dialog);
        else if (tries > 0)
            whenFileDialog(act, tries - 1);
    });
}

struct FileDialogSight {
    bool listed = false;   // the folder's rows came
    QStringList cut;       // titles and cells drawn narrower than the style needs for them
    QStringList foreign;   // sizes and dates not written by the program's locale
    int dates = 0;         // date cells read
    bool scrolls = true;   // the list has a sideways scroll bar
    bool onScreen = false; // the whole dialog lies on its screen
    QRect frame;
};

namespace fileDialogChecks {
// The list's own options for its cells, as it hands them to its delegate.
struct ViewProbe : QTreeView {
    static QStyleOptionViewItem options(const QTreeView* list) { return (list->*&ViewProbe::viewOptions)(); }
};
} // namespace fileDialogChecks

// Waits until the dialog's list holds at least `rows` rows of the folder it shows, then reads it.
inline FileDialogSight lookAt(QFileDialog* dialog, int rows) {
    FileDialogSight sight;
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return sight;
    // The folder is read in the background: its rows come a moment after the dialog.
    sight.listed = QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= rows; }, 10000);
    // Laid out now, not at the view's next turn, so that the scroll bar says what the rows need.
    list->doItemsLayout();
    QCoreApplication::processEvents();
    QHeaderView* header = list->header();
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column) &&
            header->sectionSize(column) < headerSectionNeed(header, column))
            sight.cut << QStringLiteral("title ") +
                             list->model()->headerData(column, Qt::Horizontal).toString();
    const QStyleOptionViewItem options = fileDialogChecks::ViewProbe::options(list);
    const QDir folder = dialog->directory();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QFileInfo file(folder.filePath(list->model()->index(row, 0, root).data().toString()));
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QModelIndex cell = list->model()->index(row, column, root);
            const QString text = cell.data().toString();
            const int need = list->itemDelegate(cell)->sizeHint(options, cell).width();
            if (need > list->visualRect(cell).width())
                sight.cut << text;
            if (column == 1 && file.isFile() && text != QLocale().formattedDataSize(file.size()))
                sight.foreign << text;
            if (column == 3) {
                ++sight.dates;
                if (text != QLocale().toString(file.lastModified(), QLocale::ShortFormat))
                    sight.foreign << text;
            }
        }
    }
    sight.scrolls = list->horizontalScrollBar()->isVisible();
    sight.frame = dialog->frameGeometry();
    sight.onScreen = dialog->screen()->availableGeometry().contains(sight.frame);
    return sight;
}

// Whether one of the dialog's filters takes the file name, matched case-sensitively as on Linux.
inline bool offered(const QStringList& filters, const QString& fileName) {
    for (const QString& filter : filters)
        for (const QString& pattern : filter.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                    .match(fileName)
                    .hasMatch())
                return true;
    return false;
}
