// The wait every screen check makes before it judges a window, on a real X server: it ends only once
// the window stands still, and says what kept it from rest when it never does.

#include "WindowAtRest.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// A window with a label in a box, shown and mapped by the server.
struct Window {
    QWidget top;
    QWidget* inner = new QWidget(&top);
    QLabel* label = new QLabel(QStringLiteral("short"), inner);
    Window() {
        top.setObjectName(QStringLiteral("top"));
        inner->setObjectName(QStringLiteral("inner"));
        auto* outer = new QVBoxLayout(&top);
        outer->addWidget(inner);
        auto* box = new QVBoxLayout(inner);
        box->addWidget(label);
        top.show();
    }
};

// Keeps the layout requests from a widget: its layout stays undone. The application's filter, as a
// widget's layout takes the request before the widget's own filters see it.
struct NoLayoutRequests : QObject {
    QObject* from = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == from && event->type() == QEvent::LayoutRequest;
    }
};

} // namespace

// The program lays a window out again a moment after a change (a text set from a timer): the wait
// ends after that, and the label then has the room its new text asks for.
TEST(WindowAtRest, EndsOnlyAfterALayoutThatComesAMomentLater) {
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
    const QString longText(120, QLatin1Char('x'));
    QTimer::singleShot(rest::Quiet / 2, w.label, [&] { w.label->setText(longText); });
    const QString restless = rest::waitForRest(&w.top);
    EXPECT_TRUE(restless.isEmpty()) << restless.toStdString();
    EXPECT_EQ(w.label->text(), longText) << "the wait ended before the text came";
    EXPECT_GE(w.label->width(), w.label->sizeHint().width())
        << "the wait ended before the label had its room";
    EXPECT_GE(w.top.width(), w.top.minimumSizeHint().width()) << "the wait ended before the window grew";
}

// A layout whose work never gets done (its request kept from it) is no rest, though nothing moves:
// the deadline passes and the message names the layout.
TEST(WindowAtRest, ALayoutWithWorkPendingIsNoRest) {
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
    ASSERT_TRUE(rest::waitForRest(&w.top).isEmpty());
    NoLayoutRequests keep;
    keep.from = w.inner;
    qApp->installEventFilter(&keep);
    w.label->setText(QString(120, QLatin1Char('y')));
    const QString restless = rest::waitForRest(&w.top, 1500);
    EXPECT_THAT(restless.toStdString(), HasSubstr("did not come to rest within 1 s"));
    EXPECT_THAT(restless.toStdString(), HasSubstr("the layout of top/inner (QVBoxLayout"));
    qApp->removeEventFilter(&keep);
}

// A widget that never stops moving: the deadline passes and the message names it.
TEST(WindowAtRest, AWidgetThatKeepsMovingIsNamed) {
    Window w;
    auto* mover = new QWidget(&w.top);
    mover->setObjectName(QStringLiteral("mover"));
    mover->setGeometry(0, 0, 10, 10);
    mover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.top));
    QTimer moving;
    QObject::connect(&moving, &QTimer::timeout, mover, [mover] { mover->move(10 - mover->x(), 0); });
    moving.start(rest::Quiet / 4);
    const QString restless = rest::waitForRest(&w.top, 1500);
    EXPECT_THAT(restless.toStdString(), HasSubstr("top/mover kept moving"));
}

// A window that was never shown is not waited for.
TEST(WindowAtRest, AHiddenWindowIsSaidToBeHidden) {
    QWidget hidden;
    hidden.setObjectName(QStringLiteral("hidden"));
    EXPECT_EQ(rest::waitForRest(&hidden, 1000), QStringLiteral("hidden is not shown"));
}
