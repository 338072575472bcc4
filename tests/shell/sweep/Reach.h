#pragma once
// A control's reach: whether a user can bring it on the screen and meet it with the mouse. The
// layouts pass judges every control of every dock's page by it (Layouts.cpp).

#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace sweep {

// What a user reads or works with.
bool isControl(const QWidget* w);
// A control by its text and its path.
QString controlName(const QWidget* w);
// A widget by what a user sees of it: a tab bar by its tabs, a dock by its title, a control by its
// text.
QString named(const QWidget* w);
// What of a widget its window shows now: its rectangle cut by every ancestor's and by the screen,
// in its own coordinates.
QRect shownPart(const QWidget* w);
// What a window gives the mouse at a point of the screen: the child there that takes the mouse,
// or the window itself.
QWidget* hitAt(QWidget* top, const QPoint& global);
// Why a control cannot be brought on screen, or nothing: what of it lies out of what holds it must
// lie where a visible scroll bar of a scroll area in between can still move to, and from there on
// within each holder and the screen.
QString outOfReach(QWidget* w);
// What stands over a control where its window shows it, or nothing: every point of its text and
// icon (most of a control with neither) is where the mouse meets it.
QString coveredBy(QWidget* w);

} // namespace sweep
