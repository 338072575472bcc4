#pragma once
// What every part of the sweep shares: the program's window and devices, what shows of a widget,
// and the steps a user takes.

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AnimationManager;
class QLCDNumber;
class SimulatedReceiver;
class Tarnwick;

namespace sweep {

// ---- The program and its devices (Program.cpp).
Tarnwick* window();
// The take library of the operations dock.
AnimationManager* library();
// The receiver with both suits; a screen may stop its frames for a while.
extern std::shared_ptr<SimulatedReceiver> receiver;
// The file of a take in the take folder.
QString takePath(const QString& base);
// The charging dock's cable plugged in or pulled, as a user does; busy answers every status query
// busy, as the dock does while it flashes. The status queries it has answered so far.
void plugDock(bool plugged);
void setDockBusy(bool busy);
size_t dockStatusQueries();

// ---- Widgets the program owns, held across a wait. Anything that runs the event loop (a wait, a
// click, a key, a scroll into sight) lets the program delete what it owns: a tip, a popup, a menu,
// a dialog, a row's editor, a tab bar. The sweep holds every widget it did not make through a
// QPointer across such a point and looks at it after only while it is there.
template <class T> QList<QPointer<T>> held(const QList<T*>& widgets) {
    return QList<QPointer<T>>(widgets.begin(), widgets.end());
}

// ---- What shows of a widget, and its pixels (Widgets.cpp).
// A text as drawn: a mnemonic's ampersand left out.
QString shownText(QString text);
// A widget's path of object names (class names where it has none): how every fault names it.
QString where(const QWidget* w);
QRect visiblePart(const QWidget* w);
// The pixels of a rectangle of the widget as its window shows them, scrolled into sight first: the
// event loop runs meanwhile, and a widget the program deleted then gives a null picture.
QImage onScreen(QWidget* w, const QRect& rect);
int difference(QRgb a, QRgb b);
// The digits a counter draws, read from its lit segments as its window shows it (not its value(),
// which keeps the whole number however few digits it draws); leading places left blank dropped.
QString drawnDigits(QLCDNumber* counter);
QRgb background(const QImage& image);

// ---- A user's steps (Steps.cpp).
// The click a user gives: pressed and released in the middle of the widget (or at `at`).
void click(QWidget* w, QPoint at = QPoint(), Qt::MouseButton button = Qt::LeftButton);
// What went wrong on the way to a screen, each step by its name.
extern QStringList failedSteps;
bool step(bool done, const QString& what);
bool waitFor(const QString& what, const std::function<bool()>& done, int ms);
QStringList windowFits();
void pressOnWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
QWidget* modal();
bool showOperationsTab(int index);
bool clickTakeRow(const QString& base);
void typeOver(QWidget* edit, const QString& text);
bool clickMenuAction(const QString& name);

// The shown top-level window of that class, else null.
template <class T> T* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

} // namespace sweep
