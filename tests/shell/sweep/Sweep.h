#pragma once
// What every part of the sweep shares: the program's window and devices, what shows of a widget,
// and the steps a user takes.

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AnimationManager;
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

// ---- What shows of a widget, and its pixels (Widgets.cpp).
// A text as drawn: a mnemonic's ampersand left out.
QString shownText(QString text);
// A widget's path of object names (class names where it has none): how every fault names it.
QString where(const QWidget* w);
QRect visiblePart(const QWidget* w);
QImage onScreen(QWidget* w, const QRect& rect);
int difference(QRgb a, QRgb b);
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
