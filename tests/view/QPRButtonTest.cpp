/*
 * Checks that QPRButton reports a left press and release as pressed, pressedBtn, releasedBtn,
 * released in that order. It also checks that the press event carries its button and position,
 * that the button is not down while held, and that clicked is never emitted.
 */
#include "QPRButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

TEST(QPRButton, PressAndReleaseReportInOrderWithoutClick) {
    QPRButton button;
    button.resize(60, 30);
    button.show();
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    QStringList order;
    QObject::connect(&button, &QPushButton::pressed, [&] { order << "pressed"; });
    QObject::connect(&button, &QPRButton::pressedBtn, [&](QMouseEvent* event) {
        order << "pressedBtn";
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->button(), Qt::LeftButton);
        EXPECT_EQ(event->pos(), QPoint(10, 12));
    });
    QObject::connect(&button, &QPRButton::releasedBtn, [&] { order << "releasedBtn"; });
    QObject::connect(&button, &QPushButton::released, [&] { order << "released"; });
    QSignalSpy clicked(&button, &QPushButton::clicked);

    // Press and release land on the same point inside the button, which on a plain QPushButton
    // would emit clicked; here the spy must stay at zero.
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_FALSE(button.isDown());
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_EQ(order, (QStringList{"pressed", "pressedBtn", "releasedBtn", "released"}));
    EXPECT_EQ(clicked.count(), 0);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
