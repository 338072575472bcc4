// The steps a user takes to reach a screen, as a user takes them: clicks, keys, typing, a menu's
// action; and what went wrong on the way, each step by its name.

#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>

namespace sweep {

// The click a user gives: pressed and released in the middle of the widget (or at `at`).
void click(QWidget* w, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(w, button, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

// What went wrong on the way to a screen (a row not found, a wait that ran out, a dialog that did
// not come up), each naming its step. A screen with any is not looked at: what is open then is not
// that screen.
QStringList failedSteps;

bool step(bool done, const QString& what) {
    if (!done)
        failedSteps << QStringLiteral("step \"%1\" failed").arg(what);
    return done;
}

bool waitFor(const QString& what, const std::function<bool()>& done, int ms) {
    return step(waitUntil(done, ms), what);
}

// The main window keeps to the screen.
QStringList windowFits() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window()->frameGeometry();
    if (frame.width() <= screen.width() && frame.height() <= screen.height())
        return {};
    return {QString("main window: %1 x %2 px, larger than the screen's %3 x %4")
                .arg(frame.width())
                .arg(frame.height())
                .arg(screen.width())
                .arg(screen.height())};
}

// A key pressed on the main window, with the window active as a user's click on it makes it.
void pressOnWindow(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QApplication::setActiveWindow(window());
    if (waitFor(
            QStringLiteral("make the main window active for the key %1")
                .arg(QKeySequence(int(key) | int(modifiers)).toString()),
            [] { return QApplication::activeWindow() == window(); }, rest::Deadline))
        QTest::keyClick(window(), key, modifiers);
}

QWidget* modal() {
    return QApplication::activeModalWidget();
}

// The operations dock's tab of that index, by a click on its title.
bool showOperationsTab(int index) {
    const QPointer<QTabWidget> tabs = window()->actorOperationsDock->actorModelTabs();
    QTabBar* bar = tabs->tabBar();
    const QString what =
        QStringLiteral("click the operations tab \"%1\"").arg(shownText(bar->tabText(index)));
    click(bar, bar->tabRect(index).center());
    return waitFor(
        what, [&] { return tabs && tabs->currentIndex() == index; }, rest::Deadline);
}

// A take's row in the library, clicked.
bool clickTakeRow(const QString& base) {
    if (!showOperationsTab(1))
        return false;
    const QPointer<QTreeWidget> tree = library()->takeTree();
    QTreeWidgetItem* row = library()->findRow(QFileInfo(takePath(base)).absoluteFilePath());
    const QString what = QStringLiteral("click the take row of %1").arg(base);
    if (!step(row != nullptr, what + QStringLiteral(": no such row")))
        return false;
    tree->scrollToItem(row);
    click(tree->viewport(), tree->visualItemRect(row).center());
    // The row itself is compared, not read: the list may have been rebuilt meanwhile.
    return waitFor(
        what + QStringLiteral(": the row is not the current one"),
        [&] { return tree && tree->currentItem() == row; }, rest::Deadline);
}

// Selects all of an edit's text and types over it, key by key.
void typeOver(QWidget* field, const QString& text) {
    const QPointer<QWidget> edit(field);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (edit)
        QTest::keyClicks(edit, text);
    settle(20);
}

// The popup menu's action of that object name or text, clicked.
bool clickMenuAction(const QString& name) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction* action : menu->actions())
        if (action->objectName() == name || shownText(action->text()) == name) {
            click(menu, menu->actionGeometry(action).center());
            return true;
        }
    return false;
}

} // namespace sweep
