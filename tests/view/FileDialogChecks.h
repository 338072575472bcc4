#pragma once
// Qt's file dialog as the user sees it, for the tests of the windows that open one: what it says,
// where it starts, and whether its file list shows every title and cell whole, without a sideways
// scroll, with sizes and dates in the program's language, on the screen. GUI thread.

#include "DisabledReason.h"
#include "HeaderFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include <unistd.h>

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

// The tip that comes up as the mouse, moved by the window system, rests on the widget; empty when
// none does.
inline QString hoveredTip(QWidget* w) {
    const auto tipShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                return true;
        return false;
    };
    // A tip shows over the active window.
    w->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(w->window()))
        return QStringLiteral("<the window did not become active>");
    QToolTip::hideText();
    if (!QTest::qWaitFor([&] { return !tipShown(); }, 1000))
        return QStringLiteral("<an earlier tip stayed up>");
    QCursor::setPos(w->window()->mapToGlobal(QPoint(2, 2)));
    QTest::qWait(50);
    QCursor::setPos(w->mapToGlobal(QPoint(1, w->height() / 2)));
    QTest::qWait(10);
    QCursor::setPos(w->mapToGlobal(w->rect().center()));
    const QString shown = QTest::qWaitFor(tipShown, 3000) ? QToolTip::text() : QString();
    QToolTip::hideText();
    QCursor::setPos(w->window()->mapToGlobal(QPoint(2, 2)));
    return shown;
}

// Drives the open dialog, by keys typed into its file name field, through the states a user
// types it into: nothing, a name with no file, a folder, a file of its type, a file of another
// type, a hidden file and, where a file is written, a name longer than the disk takes. The type is
// the dialog's own filter, the mode its own. In each state its open, save or choose button must
// be grey exactly where the dialog cannot take what is typed, and hovered grey it must say why in
// that state. The states lie in a fresh folder `scratch`, shown by the dialog first. Returns what
// did not hold, one line per state.
inline QStringList falseAcceptReasons(QFileDialog* dialog, const QString& scratch) {
    QStringList faults;
    const bool folderWanted = dialog->fileMode() == QFileDialog::Directory;
    const bool saving = dialog->acceptMode() == QFileDialog::AcceptSave && !folderWanted;
    QString filter = dialog->selectedNameFilter();
    if (filter.contains(QLatin1Char('(')) && filter.endsWith(QLatin1Char(')')))
        filter = filter.mid(filter.lastIndexOf(QLatin1Char('(')) + 1).chopped(1);
    const QStringList patterns = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString pattern = patterns.value(0, QStringLiteral("*"));
    const QString suffix = pattern.startsWith(QLatin1String("*.")) ? pattern.mid(1) : QString();
    const QString own = QStringLiteral("take") + (suffix.isEmpty() ? QStringLiteral(".raw") : suffix);
    QString other = QStringLiteral("notes.txt");
    if (offered(patterns, other))
        other = QStringLiteral("notes.zq9");
    const QString hidden = QStringLiteral(".hidden") + (suffix.isEmpty() ? QStringLiteral(".raw") : suffix);
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/subfolder"));
    for (const QString& name : {own, other, hidden}) {
        QFile file(scratch + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    dialog->setDirectory(scratch);
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            accept = button;
    if (!list || !edit || !accept)
        return {QStringLiteral("the dialog has no file list, name field or accept button")};
    // Keys go to the field of the active dialog, as a user's do.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog))
        return {QStringLiteral("the dialog did not become the active window")};
    // The folder is read in the background: what the list shows of it comes a moment later.
    const int rows = folderWanted ? 1 : 2;
    if (!QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= rows; }, 10000))
        return {QStringLiteral("the folder's entries did not come into the list")};

    const QString typeText = patterns.join(QLatin1Char(' '));
    // The longest name the scratch folder's disk takes, as the system tells it.
    const long longest = ::pathconf(QFile::encodeName(scratch).constData(), _PC_NAME_MAX);
    const QString tooLong = QString(int(std::max(longest, 0L)) + 1, QLatin1Char('n')) + suffix;
    const struct {
        const char* state;
        QString typed;
        QString open, save, folder; // the reason hovering says; empty: not grey
    } states[] = {
        {"nothing typed", QString(), QString::fromUtf8("请先选择文件或输入文件名"),
         QString::fromUtf8("请先输入文件名"), QString()},
        {"a name with no file", QStringLiteral("zzz") + suffix,
         QString::fromUtf8("没有名为“zzz%1”的文件").arg(suffix), QString(),
         QString::fromUtf8("没有名为“zzz%1”的文件夹").arg(suffix)},
        {"a file of its type", own, QString(), QString(),
         QString::fromUtf8("“%1”是文件，不是文件夹").arg(own)},
        {"a file of another type", other, QString::fromUtf8("“%1”不是 %2 类型的文件").arg(other, typeText),
         QString(), QString::fromUtf8("“%1”是文件，不是文件夹").arg(other)},
        {"a hidden file", hidden, QString::fromUtf8("“%1”是隐藏文件，不在列表中").arg(hidden), QString(),
         QString::fromUtf8("“%1”是文件，不是文件夹").arg(hidden)},
        {"a name longer than the disk takes", tooLong, QString(),
         QString::fromUtf8("文件名过长，最多 %1 个字符").arg(longest), QString()},
        // Last: Qt's save dialog keeps a folder's row chosen through the next name typed.
        {"a folder", QStringLiteral("subfolder"), QString(), QString(), QString()},
    };
    for (const auto& s : states) {
        if ((!saving || longest < 0) &&
            QLatin1String(s.state) == QLatin1String("a name longer than the disk takes"))
            continue;
        const QString want = folderWanted ? s.folder : saving ? s.save : s.open;
        const QString where = QStringLiteral("%1 (\"%2\"): ").arg(QLatin1String(s.state), s.typed.left(40));
        // Typed as a user types: the field clicked, what it holds selected and replaced.
        QTest::mouseClick(edit, Qt::LeftButton);
        // The focus a click through the window system gives (QtTest's click is not one): the
        // dialog follows what is typed only into its focused field.
        edit->setFocus(Qt::MouseFocusReason);
        if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }, 3000)) {
            faults << where + QStringLiteral("the name field took no focus");
            continue;
        }
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, s.typed);
        // The name's completion list is put away as a click elsewhere would.
        if (edit->completer() && edit->completer()->popup()->isVisible())
            edit->completer()->popup()->hide();
        if (edit->text() != s.typed) {
            faults << where + QStringLiteral("the field holds \"%1\"").arg(edit->text());
            continue;
        }
        if (!QTest::qWaitFor([&] { return accept->isEnabled() == want.isEmpty(); }, 3000)) {
            faults << where + (want.isEmpty() ? QStringLiteral("the button stayed grey, saying \"%1\"")
                                                    .arg(shownToolTip(accept))
                                              : QStringLiteral("the button did not turn grey"));
            continue;
        }
        if (want.isEmpty())
            continue;
        const QString shown = hoveredTip(accept);
        if (shown != want)
            faults << where + QStringLiteral("hovered grey it says \"%1\", not \"%2\"").arg(shown, want);
    }
    return faults;
}
