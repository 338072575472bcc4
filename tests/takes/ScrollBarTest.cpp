// The range bar on a 600-pixel track (10 pixels per frame over 0..60).
#include "ScrollBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct ScrollBarTest : ::testing::Test {
    std::unique_ptr<ScrollBar> bar;
    std::unique_ptr<QSignalSpy> ranges;

    void SetUp() override {
        bar = std::make_unique<ScrollBar>();
        bar->resetRange();
        bar->resize(660, 24);
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        bar->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));
        ASSERT_EQ(bar->trackHandle->width(), 600);
        ranges = std::make_unique<QSignalSpy>(bar.get(), &ScrollBar::sendRange);
    }
    void setEnds(float l, float r) {
        bar->rightValue = r;
        bar->applyRightValue();
        bar->leftValue = l;
        bar->applyLeftValue();
    }
    QPair<float, float> lastRange() const {
        const QList<QVariant> args = ranges->last();
        return {args.at(0).toFloat(), args.at(1).toFloat()};
    }
    void type(MoveLabel* grip, ScrollLineEdit* edit, const QString& text) {
        QTest::mouseDClick(grip, Qt::LeftButton);
        ASSERT_TRUE(grip->isHidden());
        ASSERT_TRUE(edit->isEnabled());
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

} // namespace

TEST_F(ScrollBarTest, ArrowsStepTheBarUntilItMeetsTheTrackEnd) {
    setEnds(0, 10);
    ASSERT_EQ(bar->trackHandle->barLength, 100);
    bar->rightArrow->click();
    EXPECT_EQ(bar->trackHandle->barX, 8); // (600 - 100) / 60
    EXPECT_FLOAT_EQ(lastRange().first, 0.8f);
    EXPECT_FLOAT_EQ(lastRange().second, 10.8f);
    EXPECT_EQ(bar->leftEdit->text(), "1");
    for (int i = 0; i < 100; ++i)
        bar->rightArrow->click();
    EXPECT_EQ(bar->trackHandle->barX, 500);
    EXPECT_FLOAT_EQ(lastRange().second, 60.0f);
    for (int i = 0; i < 100; ++i)
        bar->leftArrow->click();
    EXPECT_EQ(bar->trackHandle->barX, 0);
    EXPECT_FLOAT_EQ(lastRange().first, 0.0f);

    bar->trackHandle->stepCount = 0; // no step: the arrows do nothing
    const int before = ranges->count();
    bar->rightArrow->click();
    EXPECT_EQ(ranges->count(), before);
}

TEST_F(ScrollBarTest, GripsSitOutsideAShortBarAndInsideALongOne) {
    const struct {
        float l, r;
        int leftX, rightX;
    } cases[] = {{10, 15, 99, 181}, {10, 16, 131, 159}, {0, 60, 31, 599}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << ".." << c.r);
        setEnds(c.l, c.r);
        EXPECT_EQ(bar->leftLabel->x(), c.leftX);
        EXPECT_EQ(bar->rightLabel->x(), c.rightX);
        EXPECT_EQ(bar->leftEdit->pos(), bar->leftLabel->pos());
        EXPECT_EQ(bar->leftPixel, int(c.l * 10));
        EXPECT_EQ(bar->rightPixel, int(c.r * 10));
    }
}

TEST_F(ScrollBarTest, TypedEndsStayInsideTheTrackAndAFrameApart) {
    const struct {
        bool left;
        const char* text;
        const char* shown;
        float l, r;
    } cases[] = {
        {false, "70", "60", 0, 60}, {true, "60", "59", 59, 60}, {true, "-5", "59", 59, 60},
        {true, "abc", "0", 0, 60},  {false, "0", "1", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.left)
            type(bar->leftLabel, bar->leftEdit, QString::fromLatin1(c.text));
        else
            type(bar->rightLabel, bar->rightEdit, QString::fromLatin1(c.text));
        ScrollLineEdit* edit = c.left ? bar->leftEdit : bar->rightEdit;
        if (QString::fromLatin1(c.text).toInt() < 0) {
            // Ignored: the end keeps editing until the user leaves the edit.
            QTest::mousePress(edit, Qt::LeftButton, Qt::NoModifier, QPoint(-100, 5));
        }
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        EXPECT_FLOAT_EQ(bar->leftValue, c.l);
        EXPECT_FLOAT_EQ(bar->rightValue, c.r);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE((c.left ? bar->leftLabel : bar->rightLabel)->isHidden());
    }
}

TEST_F(ScrollBarTest, ClickingElsewhereAppliesTheTypedValue) {
    QTest::mouseDClick(bar->rightLabel, Qt::LeftButton);
    bar->rightEdit->selectAll();
    QTest::keyClicks(bar->rightEdit, "45");
    QTest::mousePress(bar->rightEdit, Qt::LeftButton, Qt::NoModifier, QPoint(-300, 5));
    EXPECT_FLOAT_EQ(bar->rightValue, 45.0f);
    EXPECT_EQ(lastRange(), qMakePair(0.0f, 45.0f));
    EXPECT_FALSE(bar->rightLabel->isHidden());
    EXPECT_FALSE(bar->rightEdit->isEnabled());
    EXPECT_EQ(bar->trackHandle->barLength, 450);
}

TEST_F(ScrollBarTest, NewLimitsPullInOnlyTheEndsTheyPass) {
    bar->setRangeMaximum(600);
    EXPECT_EQ(bar->leftEdit->text(), "0");
    EXPECT_EQ(bar->rightEdit->text(), "60");
    EXPECT_EQ(bar->trackHandle->barLength, 60); // one pixel per frame now
    EXPECT_EQ(lastRange(), qMakePair(0.0f, 60.0f));
    bar->setRangeMaximum(40);
    EXPECT_EQ(bar->rightEdit->text(), "40");
    EXPECT_EQ(lastRange(), qMakePair(0.0f, 40.0f));
    bar->setRangeMinimum(45);
    EXPECT_EQ(bar->rangeMinimum, 39); // never the whole track
    EXPECT_EQ(lastRange(), qMakePair(39.0f, 40.0f));
    bar->setRangeMinimum(0);
    bar->setRangeMaximum(0);
    EXPECT_EQ(bar->rangeMaximum, 1);
    EXPECT_GT(bar->pixelsPerUnit(), 0.0f);
    EXPECT_EQ(lastRange(), qMakePair(0.0f, 1.0f));
}

TEST_F(ScrollBarTest, DraggingTheBarSendsUnroundedEndsAndAGripWholeFrames) {
    setEnds(10, 20);
    const QPoint inBar(150, 10);
    QTest::mousePress(bar->trackHandle, Qt::LeftButton, Qt::NoModifier, inBar);
    QMouseEvent move(QEvent::MouseMove, inBar + QPoint(3, 0),
                     bar->trackHandle->mapToGlobal(inBar + QPoint(3, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar->trackHandle, &move);
    QTest::mouseRelease(bar->trackHandle, Qt::LeftButton, Qt::NoModifier, inBar + QPoint(3, 0));
    EXPECT_FLOAT_EQ(lastRange().first, 10.3f);
    EXPECT_FLOAT_EQ(lastRange().second, 20.3f);
    EXPECT_EQ(bar->leftEdit->text(), "10");

    const QPoint onGrip(5, 5);
    QTest::mousePress(bar->rightLabel, Qt::LeftButton, Qt::NoModifier, onGrip);
    QMouseEvent drag(QEvent::MouseMove, onGrip + QPoint(47, 0),
                     bar->rightLabel->mapToGlobal(onGrip + QPoint(47, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar->rightLabel, &drag);
    QTest::mouseRelease(bar->rightLabel, Qt::LeftButton, Qt::NoModifier, onGrip);
    EXPECT_EQ(lastRange(), qMakePair(10.0f, 25.0f)); // edits' whole frames
    EXPECT_EQ(bar->rightEdit->text(), "25");
}
