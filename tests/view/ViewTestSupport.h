#pragma once
// Helpers of the rendering tests: run the event loop until something holds, read pixels of a view.

#include "GLWidget.h"
#include "ViewerWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <functional>

namespace viewtest {

// Runs the event loop (and so the 10 ms render timer) until the condition holds or 5 s passed.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Lets a few frames render.
inline void settle(int ms = 200) {
    QTest::qWait(ms);
}

// Runs the event loop until the viewer has drawn `count` more frames (bounded), so that a picture
// taken then shows what was changed before the call, however slowly the views draw: as in the
// journeys, two, since each draw follows the update tick that asked for it.
inline bool waitForFrames(const ViewerWidget& viewer, int count = 2, int timeoutMs = 30000) {
    const quint64 from = viewer.framesDrawn();
    return waitFor([&] { return viewer.framesDrawn() >= from + quint64(count); }, timeoutMs);
}

inline QImage picture(GLWidget* widget) {
    return widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// The clear colour (0.2, 0.2, 0.3) of every view, within rounding.
inline bool isClearColour(QRgb c) {
    return std::abs(qRed(c) - 51) <= 2 && std::abs(qGreen(c) - 51) <= 2 && std::abs(qBlue(c) - 77) <= 2;
}

// The floor surface (0.2, 0.21, 0.21) or its grid and axis lines: grey with no blue cast.
inline bool isFloor(QRgb c) {
    return qBlue(c) <= qRed(c) + 6 && qRed(c) >= 40 && qRed(c) <= 140;
}

inline bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixel(x, y)))
                return true;
    return false;
}

inline int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Puts our axes model where the viewer looks for it: Resources/ in the working directory.
inline void provideAxesModel() {
    QDir().mkpath(QStringLiteral("Resources"));
    const QString source = qEnvironmentVariable("BW_SOURCE_DIR") + QStringLiteral("/Resources/axes.osgt");
    QFile::remove(QStringLiteral("Resources/axes.osgt"));
    QFile::copy(source, QStringLiteral("Resources/axes.osgt"));
}

} // namespace viewtest
