#include "TestHook.h"

#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "DisabledReason.h"
#include "GlobalObjectManage.h"
#include "ItemViewRows.h"
#include "LCDNumber.h"
#include "MainView.h"
#include "ReaderLines.h"
#include "StatusBarWidget.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "UdpSocket.h"
#include "UpdateNodeDialog.h"
#include "ViewerWidget.h"
#include "frameDataBuffer.h"
#include "tvusbRecords.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDockWidget>
#include <QFont>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleHints>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <functional>
#include <memory>

// QtGui's entries into the window system's event path, as QtTest declares them.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

std::unique_ptr<TestHook> TestHook::fromEnvironment() {
    const QString name = qEnvironmentVariable("BW_TEST_HOOK");
    if (name.isEmpty())
        return nullptr;
    return std::make_unique<TestHook>(name);
}

TestHook::TestHook(const QString& serverName) : server(new QLocalServer(this)) {
    QLocalServer::removeServer(serverName);
    if (!server->listen(serverName))
        qWarning() << "test hook: cannot listen on" << serverName << server->errorString();
    connect(server, &QLocalServer::newConnection, this, &TestHook::onConnection);
}

void TestHook::attach(Tarnwick* w) {
    window = w;
    if (window->frameBuffer)
        connect(window->frameBuffer, &frameDataBuffer::FrameSendAnimStatus, this,
                [this](QVector<uint> reported) { packages = reported; });
}

TestHook::~TestHook() = default;

void TestHook::onConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onCommand(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

namespace {

// Input goes the way the window system's events go (QtTest feeds the same path): Qt finds the
// widget under the pointer, applies modality, popups, focus and shortcuts, and a widget that a
// user cannot reach gets nothing.
int eventTime = 0;

QWindow* handleOf(QWidget* w) {
    return w && w->isVisible() ? w->window()->windowHandle() : nullptr;
}

// Whether a user's pointer at that point of the widget reaches it: shown and enabled, inside
// every parent's rectangle, under no other widget, and its window not blocked by a modal one.
bool reachable(QWidget* w, const QPoint& at) {
    if (!w || !w->isVisible() || !w->isEnabled() || !w->rect().contains(at) || !handleOf(w))
        return false;
    QWidget* top = w->window();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != top && !modal->isAncestorOf(top))
        return false;
    QWidget* hit = top->childAt(w->mapTo(top, at));
    if (!hit)
        hit = top;
    return hit == w || w->isAncestorOf(hit);
}

// A click as the mouse makes it: moved there, pressed, released. Two clicks count as a double
// click only when asked for.
void clickAt(QWidget* w, const QPoint& at, Qt::MouseButton button, bool twice = false) {
    const QPointer<QWindow> window = handleOf(w);
    if (!window)
        return;
    const QPointF local(w->mapTo(w->window(), at));
    const QPointF global(w->mapToGlobal(at));
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        ++eventTime);
    for (int i = 0; i < (twice ? 2 : 1) && window; ++i) {
        // A right press may run a context menu to its end, and a press may close the window.
        qt_handleMouseEvent(window, local, global, button, button, QEvent::MouseButtonPress, Qt::NoModifier,
                            ++eventTime);
        if (window)
            qt_handleMouseEvent(window, local, global, Qt::NoButton, button, QEvent::MouseButtonRelease,
                                Qt::NoModifier, ++eventTime);
    }
    eventTime += QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1;
}

// A key of portable text ("Ctrl+K", "F3") pressed and released in the widget's window: it goes
// to the window's shortcuts first, then to its focus widget.
bool pressKey(QWidget* target, const QString& keys) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    QWindow* window = handleOf(target);
    if (!window || sequence.isEmpty())
        return false;
    const int combined = sequence[0];
    const int key = combined & ~int(Qt::KeyboardModifierMask);
    const auto modifiers = Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask));
    QString text;
    if (key >= 0x20 && key < 0x7f && !(modifiers & ~Qt::ShiftModifier))
        text = QChar(key).toLower();
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    if (QWindow* still = handleOf(target))
        qt_handleKeyEvent(still, QEvent::KeyRelease, key, modifiers, text);
    return true;
}

// One character typed into the window's focus widget.
void typeCharacter(QWidget* target, QChar c) {
    QWindow* window = handleOf(target);
    if (!window)
        return;
    const int key = c.unicode() >= 0x20 && c.unicode() < 0x7f ? c.toUpper().unicode() : 0;
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
}

// Where a user clicks a widget: a check box or radio button on its box, the rest in the middle.
QPoint clickPoint(QWidget* w) {
    if (!w)
        return QPoint();
    QStyleOptionButton option;
    option.initFrom(w);
    if (qobject_cast<QCheckBox*>(w))
        return w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w).center();
    if (qobject_cast<QRadioButton*>(w))
        return w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, w).center();
    return w->rect().center();
}

// The keyboard's way into a widget: its window active and the widget focused, as a click or Tab
// would leave them. False for a widget the user cannot reach or focus.
bool focusLikeAUser(QWidget* w) {
    if (!reachable(w, w ? w->rect().center() : QPoint()) || !(w->focusPolicy() & Qt::ClickFocus))
        return false;
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::MouseFocusReason);
    return w->hasFocus();
}

// The rectangle of a view's row (and column) in its viewport, scrolled into sight; empty when
// there is no such row. The row is named by its path ("1/0": the first child of a tree's row 1)
// or by the text it shows in that column.
QRect itemRect(QAbstractItemView* view, const QString& row, int column) {
    const QModelIndex index = ItemViewRows::find(view, row, column);
    if (!index.isValid())
        return QRect();
    if (auto* tree = qobject_cast<QTreeView*>(view))
        tree->expand(index.parent());
    view->scrollTo(index);
    return view->visualRect(index);
}

// Runs what a command does once its reply is on the way: a button or key that opens a modal
// dialog must not hold the reply back while the dialog waits for the test's next command.
void later(QObject* target, std::function<void()> work) {
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        target,
        [guard, work] {
            if (guard)
                work();
        },
        Qt::QueuedConnection);
}

// Frames the viewer has drawn: what it shows once this has grown by two was drawn after an update
// that followed the reading (each draw is asked for by the update tick before it).
double frameCount(ViewerWidget* viewer) {
    return double(viewer->framesDrawn());
}

QString widgetText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return readerText(label); // as read, not as broken into lines
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* edit = qobject_cast<QTextEdit*>(w))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return spin->text();
    if (auto* box = qobject_cast<QMessageBox*>(w))
        return box->text().remove(QChar::LineSeparator); // as read
    if (auto* dock = qobject_cast<QDockWidget*>(w))
        return dock->windowTitle();
    if (w->isWindow())
        return w->windowTitle();
    return QString();
}

} // namespace

QWidget* TestHook::findWidget(const QString& name) const {
    if (name == QLatin1String("-"))
        return window;
    // "outer/inner" names a widget inside another where the inner name alone is not unique.
    const QStringList path = name.split(QLatin1Char('/'));
    auto within = [&path](QWidget* top) -> QWidget* {
        QWidget* w = top;
        for (const QString& step : path) {
            QWidget* next = w->objectName() == step && w == top ? w : w->findChild<QWidget*>(step);
            if (!next)
                return nullptr;
            w = next;
        }
        return w;
    };
    if (window)
        if (QWidget* w = within(window))
            return w;
    // Dialogs without a parent are windows of their own.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QWidget* w = within(top))
            return w;
    return nullptr;
}

QJsonObject TestHook::widgetState(const QString& name) const {
    QJsonObject reply;
    QWidget* w = findWidget(name);
    reply[QStringLiteral("found")] = w != nullptr;
    if (!w)
        return reply;
    reply[QStringLiteral("class")] = QLatin1String(w->metaObject()->className());
    reply[QStringLiteral("visible")] = w->isVisible();
    reply[QStringLiteral("enabled")] = w->isEnabled();
    reply[QStringLiteral("text")] = widgetText(w);
    reply[QStringLiteral("toolTip")] = w->toolTip();
    // What a hover shows: a grey widget's reason in place of its own tip.
    reply[QStringLiteral("shownTip")] = shownToolTip(w);
    reply[QStringLiteral("styleSheet")] = w->styleSheet();
    // Where it is in a picture of its window.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    reply[QStringLiteral("rect")] = QJsonObject{{QStringLiteral("x"), at.x()},
                                                {QStringLiteral("y"), at.y()},
                                                {QStringLiteral("width"), w->width()},
                                                {QStringLiteral("height"), w->height()}};
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        reply[QStringLiteral("checkable")] = button->isCheckable();
        reply[QStringLiteral("checked")] = button->isChecked();
    }
    if (auto* group = qobject_cast<QGroupBox*>(w))
        reply[QStringLiteral("checked")] = group->isChecked();
    if (auto* lcd = qobject_cast<QLCDNumber*>(w))
        reply[QStringLiteral("value")] = lcd->value();
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        reply[QStringLiteral("value")] = bar->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        reply[QStringLiteral("value")] = slider->value();
        reply[QStringLiteral("minimum")] = slider->minimum();
        reply[QStringLiteral("maximum")] = slider->maximum();
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
        reply[QStringLiteral("value")] = tabs->currentIndex();
    if (auto* stack = qobject_cast<QStackedWidget*>(w))
        reply[QStringLiteral("value")] = stack->currentIndex();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        reply[QStringLiteral("value")] = combo->currentIndex();
        QJsonArray items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        reply[QStringLiteral("items")] = items;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        // Each row's texts, a tree's children right after their parent row, and each row's path
        // as click-item and menu name it.
        QJsonArray rows, paths;
        QAbstractItemModel* model = view->model();
        for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
            QJsonArray cells;
            for (int c = 0; c < model->columnCount(row.index.parent()); ++c) {
                // A cell that holds a widget shows the widget's text.
                const QModelIndex index = row.index.sibling(row.index.row(), c);
                QWidget* cell = view->indexWidget(index);
                cells.append(cell ? widgetText(cell) : index.data(Qt::DisplayRole).toString());
            }
            rows.append(cells);
            paths.append(row.path);
        }
        reply[QStringLiteral("paths")] = paths;
        reply[QStringLiteral("rows")] = rows;
        reply[QStringLiteral("currentRow")] = view->currentIndex().row();
    }
    return reply;
}

void TestHook::onCommand(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        const QString first = argument.section(QLatin1Char(' '), 0, 0);
        const QString rest = argument.section(QLatin1Char(' '), 1);
        QJsonObject reply;
        if (command == QLatin1String("state")) {
            reply = state();
        } else if (command == QLatin1String("widget")) {
            reply = widgetState(argument);
        } else if (command == QLatin1String("answer")) {
            // The modal dialog in front, as the user answers it.
            QWidget* modal = QApplication::activeModalWidget();
            QAbstractButton* button = nullptr;
            if (modal) {
                for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
                    if (b->isVisible() && (argument.isEmpty() ? false : b->text().remove('&') == argument))
                        button = b;
                // A message box's standard buttons also by role, whatever the translation says.
                static const QMap<QString, QMessageBox::StandardButton> roles{
                    {QStringLiteral("yes"), QMessageBox::Yes},
                    {QStringLiteral("no"), QMessageBox::No},
                    {QStringLiteral("ok"), QMessageBox::Ok},
                    {QStringLiteral("cancel"), QMessageBox::Cancel}};
                if (auto* box = qobject_cast<QMessageBox*>(modal); box && !button)
                    button = argument.isEmpty() ? box->defaultButton()
                                                : box->button(roles.value(argument, QMessageBox::NoButton));
            }
            const bool ok = button && reachable(button, clickPoint(button));
            reply[QStringLiteral("ok")] = ok;
            if (ok)
                later(button, [button] { clickAt(button, clickPoint(button), Qt::LeftButton); });
        } else if (!window) {
            reply[QStringLiteral("error")] = QStringLiteral("no window yet");
        } else if (command == QLatin1String("trigger")) {
            auto* action = window->findChild<QAction*>(argument);
            reply[QStringLiteral("ok")] = action != nullptr;
            if (action)
                QMetaObject::invokeMethod(action, "trigger", Qt::QueuedConnection);
        } else if (command == QLatin1String("click") || command == QLatin1String("double-click")) {
            // A widget by its object name, clicked in its middle as the mouse would: what lies on
            // top of it there (a dialog, another widget) would get the click instead, and the reply
            // says so. "click" names a button, "double-click" any widget.
            QWidget* target = findWidget(argument);
            const bool twice = command == QLatin1String("double-click");
            const bool ok =
                (twice || qobject_cast<QAbstractButton*>(target)) && reachable(target, clickPoint(target));
            reply[QStringLiteral("ok")] = ok;
            if (ok)
                later(target,
                      [target, twice] { clickAt(target, clickPoint(target), Qt::LeftButton, twice); });
        } else if (command == QLatin1String("key")) {
            // Keys reach the focus widget of the active window; a named widget is focused first,
            // as a click or Tab into it would. "-" leaves the main window's focus where it is.
            QWidget* target = findWidget(first);
            bool valid = target && !QKeySequence::fromString(rest, QKeySequence::PortableText).isEmpty();
            if (valid && target == window)
                QApplication::setActiveWindow(window);
            else if (valid)
                valid = focusLikeAUser(target);
            reply[QStringLiteral("ok")] = valid;
            if (valid)
                later(target, [target, rest] { pressKey(target, rest); });
        } else if (command == QLatin1String("type")) {
            // Into the field, all of its text selected and erased, then the text key by key.
            auto* edit = qobject_cast<QLineEdit*>(findWidget(first));
            const bool ok = edit && !edit->isReadOnly() && focusLikeAUser(edit);
            reply[QStringLiteral("ok")] = ok;
            if (ok) {
                pressKey(edit, QStringLiteral("Ctrl+A"));
                pressKey(edit, QStringLiteral("Backspace"));
                for (const QChar c : rest)
                    typeCharacter(edit, c);
            }
        } else if (command == QLatin1String("click-item") || command == QLatin1String("menu")) {
            auto* view = qobject_cast<QAbstractItemView*>(findWidget(first));
            const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int column = args.value(1, QStringLiteral("0")).toInt();
            const QString row = args.value(0);
            const QRect rect = view ? itemRect(view, row, column) : QRect();
            // The row's middle must be the list's to click: not under a widget shown in a row.
            if (rect.isEmpty() || !reachable(view->viewport(), rect.center())) {
                reply[QStringLiteral("ok")] = false;
            } else if (command == QLatin1String("click-item")) {
                // Where the row is when the click comes: the list may have changed meanwhile.
                QWidget* viewport = view->viewport();
                later(viewport, [view, viewport, row, column] {
                    const QModelIndex index = ItemViewRows::find(view, row, column);
                    if (index.isValid())
                        clickAt(viewport, view->visualRect(index).center(), Qt::LeftButton);
                });
                reply[QStringLiteral("ok")] = true;
            } else {
                // The menu opens in a loop of its own: the action is chosen from there.
                const QString actionName = args.value(2);
                auto chosen = std::make_shared<bool>(false);
                QTimer::singleShot(0, this, [actionName, chosen] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu)
                        return;
                    QAction* pick = nullptr;
                    for (QAction* a : menu->actions())
                        if (a->objectName() == actionName && a->isEnabled())
                            pick = a;
                    menu->close();
                    if (pick) {
                        *chosen = true;
                        pick->trigger();
                    }
                });
                clickAt(view->viewport(), rect.center(), Qt::RightButton);
                // A view without a menu for that row leaves the timer waiting for none.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                reply[QStringLiteral("ok")] = *chosen;
            }
        } else if (command == QLatin1String("choose")) {
            // By the keyboard: the box focused, then the arrow keys up or down to the entry, each
            // step taken (and announced) as the box takes it from a user.
            auto* combo = qobject_cast<QComboBox*>(findWidget(first));
            const int index = combo ? combo->findText(rest) : -1;
            const bool ok = index >= 0 && focusLikeAUser(combo);
            reply[QStringLiteral("ok")] = ok;
            if (ok) {
                if (combo->currentIndex() < 0)
                    pressKey(combo, QStringLiteral("Down"));
                for (int guard = combo->count(); guard > 0 && combo->currentIndex() != index; --guard)
                    pressKey(combo,
                             index > combo->currentIndex() ? QStringLiteral("Down") : QStringLiteral("Up"));
                reply[QStringLiteral("ok")] = combo->currentIndex() == index;
            }
        } else if (command == QLatin1String("tab")) {
            // A click on the tab's title; a tab widget without a tab bar has none to click.
            auto* tabs = qobject_cast<QTabWidget*>(findWidget(first));
            const int index = rest.toInt();
            QTabBar* bar = tabs ? tabs->tabBar() : nullptr;
            const QPoint at =
                bar && index >= 0 && index < tabs->count() ? bar->tabRect(index).center() : QPoint();
            const bool ok = bar && index >= 0 && index < tabs->count() && reachable(bar, at);
            reply[QStringLiteral("ok")] = ok;
            if (ok)
                clickAt(bar, at, Qt::LeftButton);
        } else if (command == QLatin1String("record-urls")) {
            // Documents the program would hand to the desktop are noted instead of opened.
            window->openUrl = [this](const QUrl& url) {
                openedUrls.append(url.toString());
                return true;
            };
            reply[QStringLiteral("ok")] = true;
        } else if (command == QLatin1String("grab")) {
            reply[QStringLiteral("ok")] = window->grab().save(argument, "PNG");
        } else if (command == QLatin1String("grab-dialog")) {
            // A dialog of the window by its object name: "grab-dialog <name> <file>".
            auto* dialog = window->findChild<QDialog*>(first);
            reply[QStringLiteral("ok")] =
                dialog != nullptr && dialog->isVisible() && dialog->grab().save(rest, "PNG");
        } else if (command == QLatin1String("close")) {
            reply[QStringLiteral("ok")] = true;
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        } else {
            reply[QStringLiteral("error")] = QStringLiteral("unknown command");
        }
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

namespace {

QString areaName(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return QStringLiteral("left");
    case Qt::RightDockWidgetArea:
        return QStringLiteral("right");
    case Qt::TopDockWidgetArea:
        return QStringLiteral("top");
    case Qt::BottomDockWidgetArea:
        return QStringLiteral("bottom");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

QJsonObject TestHook::state() const {
    QJsonObject s;
    // The modal dialog in front, if any: what it says and its buttons.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        QJsonObject m;
        m[QStringLiteral("name")] = modal->objectName();
        m[QStringLiteral("class")] = QLatin1String(modal->metaObject()->className());
        m[QStringLiteral("title")] = modal->windowTitle();
        m[QStringLiteral("text")] = widgetText(modal);
        QJsonArray buttons;
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->isVisible())
                buttons.append(b->text());
        m[QStringLiteral("buttons")] = buttons;
        s[QStringLiteral("modal")] = m;
    }
    if (!window) {
        s[QStringLiteral("visible")] = false;
        return s;
    }
    s[QStringLiteral("title")] = window->windowTitle();
    s[QStringLiteral("maximized")] = window->isMaximized();
    s[QStringLiteral("visible")] = window->isVisible();
    s[QStringLiteral("styleSheetLength")] = qApp->styleSheet().size();

    // The translation in force, and what the forms' Windows fonts resolve to.
    s[QStringLiteral("translatedOk")] = QCoreApplication::translate("QPlatformTheme", "OK");
    QJsonObject fonts;
    for (const char* family : {"Aharoni", "Andalus", "SimSun"})
        fonts[QLatin1String(family)] = QFontInfo(QFont(QLatin1String(family))).family();
    s[QStringLiteral("fonts")] = fonts;

    QJsonArray menus;
    for (QAction* menuAction : window->menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu)
            continue;
        QJsonObject m;
        m[QStringLiteral("name")] = menu->objectName();
        m[QStringLiteral("title")] = menu->title();
        QJsonArray actions;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            QJsonObject a;
            a[QStringLiteral("name")] = action->objectName();
            a[QStringLiteral("text")] = action->text();
            a[QStringLiteral("shortcut")] = action->shortcut().toString(QKeySequence::PortableText);
            a[QStringLiteral("enabled")] = action->isEnabled();
            a[QStringLiteral("visible")] = action->isVisible();
            a[QStringLiteral("checkable")] = action->isCheckable();
            a[QStringLiteral("checked")] = action->isChecked();
            actions.append(a);
        }
        m[QStringLiteral("actions")] = actions;
        menus.append(m);
    }
    s[QStringLiteral("menus")] = menus;

    QJsonArray docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QJsonObject d;
        d[QStringLiteral("name")] = dock->objectName();
        d[QStringLiteral("title")] = dock->windowTitle();
        d[QStringLiteral("area")] = areaName(window->dockWidgetArea(dock));
        d[QStringLiteral("visible")] = dock->isVisible();
        d[QStringLiteral("floating")] = dock->isFloating();
        QJsonArray tabs;
        for (QDockWidget* other : window->tabifiedDockWidgets(dock))
            tabs.append(other->objectName());
        d[QStringLiteral("tabbedWith")] = tabs;
        docks.append(d);
    }
    s[QStringLiteral("docks")] = docks;

    if (StatusBarWidget* status = window->statusWidget) {
        QJsonObject st;
        auto* message = status->findChild<QLabel*>(QStringLiteral("MsgLable"));
        auto* dock = status->findChild<QCheckBox*>(QStringLiteral("chargeStatusCheck"));
        auto* receivers = status->findChild<QCheckBox*>(QStringLiteral("usbStatusCheck"));
        if (message && dock && receivers) {
            // The whole message; the label shows what fits of it.
            st[QStringLiteral("message")] = status->message();
            st[QStringLiteral("messageShown")] = message->text();
            st[QStringLiteral("dockLinked")] = dock->isChecked();
            st[QStringLiteral("receiversLinked")] = receivers->isChecked();
            st[QStringLiteral("receivers")] = receivers->text();
        }
        s[QStringLiteral("status")] = st;
    }

    QJsonArray actors;
    if (ActorListDock* list = window->actorListDock) {
        QTreeWidget* tree = list->actorTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QJsonObject a;
            a[QStringLiteral("name")] = tree->topLevelItem(i)->text(0);
            a[QStringLiteral("package")] = int(tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
            actors.append(a);
        }
    }
    s[QStringLiteral("actors")] = actors;
    if (ViewerWidget* viewer = window->mainViewer) {
        s[QStringLiteral("sceneActors")] = int(viewer->modelGroup()->getNumChildren());
        const QPoint at = viewer->mapTo(window, QPoint(0, 0));
        s[QStringLiteral("viewer")] = QJsonObject{{QStringLiteral("x"), at.x()},
                                                  {QStringLiteral("y"), at.y()},
                                                  {QStringLiteral("width"), viewer->width()},
                                                  {QStringLiteral("height"), viewer->height()},
                                                  {QStringLiteral("frames"), frameCount(viewer)}};
    }

    // Which registry entries hold the window's own components.
    const GlobalObjectManage* registry = GlobalObjectManage::instance();
    s[QStringLiteral("registry")] = QJsonObject{
        {QStringLiteral("mainWindow"), registry->mainWindow == window},
        {QStringLiteral("mainView"), registry->mainView != nullptr && registry->mainView == window->mainView},
        {QStringLiteral("mainViewer"),
         registry->mainViewer != nullptr && registry->mainViewer == window->mainViewer},
        {QStringLiteral("toolkitDraw"), registry->toolkitDraw != nullptr},
        {QStringLiteral("usbDevice"),
         registry->usbDevice != nullptr && registry->usbDevice == window->usbDevice},
        {QStringLiteral("frameBuffer"),
         registry->frameBuffer != nullptr && registry->frameBuffer == window->frameBuffer},
        {QStringLiteral("actorListDock"),
         registry->actorListDock != nullptr && registry->actorListDock == window->actorListDock},
        {QStringLiteral("statusBar"),
         registry->statusBar != nullptr && registry->statusBar == window->statusBar()},
        {QStringLiteral("udpSocket"),
         registry->udpSocket != nullptr && registry->udpSocket == window->udpSocket},
        {QStringLiteral("actorOperationsDock"),
         registry->actorOperationsDock != nullptr &&
             registry->actorOperationsDock == window->actorOperationsDock},
        {QStringLiteral("timeLineDock"),
         registry->timeLineDock != nullptr && registry->timeLineDock == window->timeLineDock},
    };

    QJsonArray dialogs;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible())
            dialogs.append(dialog->objectName());
    s[QStringLiteral("dialogs")] = dialogs;
    s[QStringLiteral("openedUrls")] = QJsonArray::fromStringList(openedUrls);
    if (ViewerWidget* viewer = window->mainViewer)
        s[QStringLiteral("gravityShown")] = viewer->gravityGroup()->getNodeMask() != 0;
    if (auto* frame = window->findChild<LCDNumber*>(QStringLiteral("lcdNumber")))
        s[QStringLiteral("timeLineFrame")] = frame->frame();

    // The firmware dialog: its status text, offered versions and the slots that show a node.
    if (UpdateNodeDialog* firmware = window->updateNodeDialog) {
        QJsonObject f;
        f[QStringLiteral("visible")] = firmware->isVisible();
        f[QStringLiteral("status")] = firmware->resultLabel()->toPlainText();
        f[QStringLiteral("updateEnabled")] = firmware->updateButton()->isEnabled();
        QJsonArray versions;
        for (int i = 0; i < firmware->versionBox()->count(); ++i)
            versions.append(firmware->versionBox()->itemText(i));
        f[QStringLiteral("versions")] = versions;
        QJsonArray docked;
        for (QTableWidget* table : {firmware->nodeSlotTable(), firmware->nodeSlotTable2()})
            for (int row = 0; row < table->rowCount(); ++row) {
                QTableWidgetItem* id = table->item(row, 1);
                if (id && !id->text().isEmpty())
                    docked.append(
                        QJsonArray{table->item(row, 0)->text(), id->text(), table->item(row, 2)->text()});
            }
        f[QStringLiteral("slots")] = docked;
        s[QStringLiteral("firmware")] = f;
    }

    QJsonArray reported;
    for (uint package : packages)
        reported.append(int(package));
    s[QStringLiteral("packages")] = reported;
    // The newest packet counter of the first reported suit: it moves while that suit streams.
    if (!packages.isEmpty() && window->frameBuffer) {
        SensorFrame frames[frameDataBuffer::MaxFramesPerPackage];
        uint count = 0;
        window->frameBuffer->copySuitFrames(packages.first(), frames, frameDataBuffer::MaxFramesPerPackage,
                                            count, false);
        if (count > 0)
            s[QStringLiteral("frameCounter")] = int(frames[0].packetCounter);
    }
    return s;
}
