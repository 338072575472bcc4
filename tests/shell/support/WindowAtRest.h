#pragma once
// Waiting for a window to come to rest before it is judged. A busy machine delivers the X server's
// answers, the posted layout requests and the program's timers late: a window looked at after a
// fixed wait is whatever it was half way. These wait for the state itself, however long it takes,
// and say what did not come once the deadline passes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWidget>

#include <functional>

namespace rest {

// Long enough for a loaded two-core machine; a deadline costs time only when what it waits for
// does not come.
constexpr int Deadline = 60000;
// How long a window must stand still, over several passes of the event loop, to be at rest: longer
// than the short timers a program uses to put off a layout.
constexpr int Quiet = 250;
constexpr int QuietPasses = 3;

// A widget by the object names of its line (class names where it has none).
inline QString nameOf(const QWidget* w) {
    QStringList names;
    for (; w; w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    return names.join(QLatin1Char('/'));
}

// A layout whose widget was resized or whose contents changed since it last laid them out: Qt
// clears a layout's geometry when it invalidates it, and sets it to its widget's rectangle when it
// has done the work that the posted request asks for.
// Told by the layouts that keep the geometry they were given (boxes, grids, forms); the others (a
// dock's, a stack's) place their widgets without keeping it, and the boxes inside those tell. Empty
// when nothing is pending; else the layout, where it stands and where its widget would have it.
inline QString layoutPending(const QWidget* w) {
    const QLayout* layout = w->layout();
    if (!layout || !layout->isEnabled() || w->size().isEmpty() ||
        !(layout->inherits("QBoxLayout") || layout->inherits("QGridLayout") ||
          layout->inherits("QFormLayout")))
        return {};
    QRect want = w->testAttribute(Qt::WA_LayoutOnEntireRect) ? w->rect() : w->contentsRect();
    const QRect got = layout->geometry();
    // A menu bar of the layout's own stands above what it lays out.
    if (layout->menuBar())
        want.setTop(got.top());
    if (got == want)
        return {};
    return QStringLiteral("%1 (%2 at %3,%4 %5x%6, its widget's room %7,%8 %9x%10)")
        .arg(nameOf(w), QString::fromLatin1(layout->metaObject()->className()))
        .arg(got.x())
        .arg(got.y())
        .arg(got.width())
        .arg(got.height())
        .arg(want.x())
        .arg(want.y())
        .arg(want.width())
        .arg(want.height());
}

// Where everything of the window stands: the window itself, its least size, and each shown widget.
struct Look {
    QRect frame;
    QSize least;
    QVector<QPair<QPointer<QWidget>, QRect>> places;
    bool operator==(const Look& o) const {
        return frame == o.frame && least == o.least && places == o.places;
    }
};

inline Look lookOf(QWidget* window) {
    Look look;
    look.frame = window->frameGeometry();
    look.least = window->minimumSizeHint();
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->window() == window)
            look.places.append({w, w->geometry()});
    return look;
}

// What moved between two looks, for the message of a window that did not come to rest.
inline QString moved(const Look& a, const Look& b) {
    if (a.frame != b.frame)
        return QStringLiteral("the window went from %1,%2 %3x%4 to %5,%6 %7x%8")
            .arg(a.frame.x())
            .arg(a.frame.y())
            .arg(a.frame.width())
            .arg(a.frame.height())
            .arg(b.frame.x())
            .arg(b.frame.y())
            .arg(b.frame.width())
            .arg(b.frame.height());
    if (a.least != b.least)
        return QStringLiteral("its least size went from %1x%2 to %3x%4")
            .arg(a.least.width())
            .arg(a.least.height())
            .arg(b.least.width())
            .arg(b.least.height());
    if (a.places.size() != b.places.size())
        return QStringLiteral("%1 of its widgets showed, then %2").arg(a.places.size()).arg(b.places.size());
    for (int i = 0; i < a.places.size(); ++i)
        if (a.places[i] != b.places[i])
            return b.places[i].first ? QStringLiteral("%1 kept moving").arg(nameOf(b.places[i].first))
                                     : QStringLiteral("a widget went");
    return {};
}

// Waits until `window` is at rest: the X server has answered every request made so far (the
// window's configure delivered), no layout of it has work pending, and nothing of it moved for
// `Quiet` ms over at least `QuietPasses` passes of the event loop. Empty once it is; else, after
// `ms`, what kept it from rest.
inline QString waitForRest(QWidget* window, int ms = Deadline) {
    const QPointer<QWidget> held(window);
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    int passes = 0;
    Look last;
    QString restless = QStringLiteral("it was never looked at");
    while (clock.elapsed() <= ms) {
        // Every request so far answered by the server, and its answers handled.
        QGuiApplication::sync();
        if (!held)
            return QStringLiteral("the window went while it was waited for");
        if (!held->isVisible())
            return QStringLiteral("%1 is not shown").arg(nameOf(held));
        QString pending = layoutPending(held);
        for (QWidget* w : held->findChildren<QWidget*>())
            if (pending.isEmpty() && w->isVisible() && w->window() == held)
                pending = layoutPending(w);
        Look now = lookOf(held);
        if (!pending.isEmpty()) {
            restless = QStringLiteral("the layout of %1 had work pending").arg(pending);
            passes = 0;
            still.restart();
        } else if (!(now == last)) {
            restless = moved(last, now);
            passes = 0;
            still.restart();
        } else if (++passes >= QuietPasses && still.elapsed() >= Quiet) {
            return {};
        }
        last = std::move(now);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return QStringLiteral("%1 did not come to rest within %2 s: %3")
        .arg(held ? nameOf(held) : QStringLiteral("the window"))
        .arg(ms / 1000)
        .arg(restless);
}

// Runs the event loop until `done` holds; false once `ms` passed without it.
inline bool waitFor(const std::function<bool()>& done, int ms = Deadline) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace rest
