// The range bar on a 600-pixel track (10 pixels per frame over 0..60).
#include "ScrollBar.h"

#include "ProgramTheme.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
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

// A short bar at either end of the track: its grips stay over the track, side by side, and leave
// the arrows free to click.
TEST_F(ScrollBarTest, GripsOfAShortBarAtTheTracksEndsLeaveTheArrowsFree) {
    const qint64 ends[][2] = {{bar->rangeMinimum, bar->rangeMinimum + 1},
                              {bar->rangeMaximum - 1, bar->rangeMaximum}};
    for (const auto& e : ends) {
        // Typed as a user moves the range there: the far end first.
        const bool atStart = e[0] == bar->rangeMinimum;
        type(atStart ? bar->leftLabel : bar->rightLabel, atStart ? bar->leftEdit : bar->rightEdit,
             QString::number(atStart ? e[0] : e[1]));
        type(atStart ? bar->rightLabel : bar->leftLabel, atStart ? bar->rightEdit : bar->leftEdit,
             QString::number(atStart ? e[1] : e[0]));
        ASSERT_EQ(bar->leftEdit->text() + ".." + bar->rightEdit->text(),
                  QString::number(e[0]) + ".." + QString::number(e[1]));
        ASSERT_LT(bar->trackHandle->barLength, 60);
        for (MoveLabel* grip : {bar->leftLabel, bar->rightLabel}) {
            SCOPED_TRACE(testing::Message()
                         << e[0] << ".." << e[1] << ", " << grip->objectName().toStdString());
            const QRect g = grip->geometry();
            EXPECT_TRUE(bar->trackHandle->geometry().contains(g))
                << "grip at x " << g.x() << ".." << g.right() << ", track at " << bar->trackHandle->x()
                << ".." << bar->trackHandle->geometry().right();
            for (QPushButton* arrow : {bar->leftArrow, bar->rightArrow})
                EXPECT_FALSE(arrow->geometry().intersects(g)) << "covers an arrow";
        }
        EXPECT_FALSE(bar->leftLabel->geometry().intersects(bar->rightLabel->geometry()));
        EXPECT_EQ(bar->childAt(bar->rightArrow->geometry().center()), bar->rightArrow);
        EXPECT_EQ(bar->childAt(bar->leftArrow->geometry().center()), bar->leftArrow);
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

namespace {

// Where the text an edit draws lies, from its pixels: inside the theme's one-pixel border, what is
// brighter than the theme's dark ground.
QRect inkOf(QLineEdit* edit) {
    QImage image(edit->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    edit->render(&image);
    QRect ink;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (qGray(image.pixel(x, y)) > 80)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

// Double-clicking a grip and typing, with the mouse and the keys, under the program's theme: the
// edit shows the end's number whole while it is typed into (two digits of "183" showed before),
// up to five digits, and stays inside the bar; it closes back to the grip's size.
TEST(ScrollBarEditor, ShowsTheWholeNumberWhileItIsTyped) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    const struct {
        int maximum;
        bool left;
        const char* typed;
        float l, r;
    } cases[] = {
        {183, false, "120", 0, 120},          {183, true, "30", 30, 183}, {99999, false, "12345", 0, 12345},
        {99999, true, "99998", 99998, 99999}, {60, false, "7", 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maximum << (c.left ? " left " : " right ") << c.typed);
        ScrollBar bar;
        bar.resetRange();
        bar.resize(900, 24);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        bar.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
        bar.setRangeMaximum(c.maximum);
        bar.rightValue = float(c.maximum);
        bar.applyRightValue();
        QSignalSpy ranges(&bar, &ScrollBar::sendRange);
        MoveLabel* grip = c.left ? bar.leftLabel : bar.rightLabel;
        ScrollLineEdit* edit = c.left ? bar.leftEdit : bar.rightEdit;

        QTest::mouseDClick(grip, Qt::LeftButton, Qt::NoModifier, grip->rect().center());
        ASSERT_TRUE(edit->isEnabled());
        ASSERT_TRUE(edit->isVisible());
        for (const QString& text : {edit->text(), QString::fromLatin1(c.typed)}) {
            SCOPED_TRACE(text.toStdString());
            if (text != edit->text()) {
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, text);
            }
            ASSERT_EQ(edit->text(), text);
            EXPECT_TRUE(bar.rect().contains(edit->geometry())) << "the edit leaves the bar";
            // As QLineEdit's size hint adds up margins and frame, for this text.
            const QFontMetrics fm = edit->fontMetrics();
            const int need = edit->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x')) +
                             fm.horizontalAdvance(text);
            EXPECT_GE(edit->width(), need);
            // What is drawn, the cursor at the start: every digit, top to bottom.
            QTest::keyClick(edit, Qt::Key_Home);
            const QRect ink = inkOf(edit);
            const QRect digits = fm.tightBoundingRect(text);
            // The glyphs' faint antialiased edge may stay below the threshold: one pixel of slack.
            EXPECT_GE(ink.width(), digits.width() - 1)
                << "the number is cut: " << ink.width() << " of " << digits.width() << " px";
            EXPECT_GE(ink.height(), digits.height() - 1) << "the digits are cut at top or bottom";
            QTest::keyClick(edit, Qt::Key_End);
        }
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE(grip->isHidden());
        EXPECT_EQ(edit->width(), 30);
        EXPECT_EQ(edit->pos(), grip->pos());
        ASSERT_FALSE(ranges.isEmpty());
        EXPECT_EQ(qMakePair(ranges.last().at(0).toFloat(), ranges.last().at(1).toFloat()),
                  qMakePair(c.l, c.r));
    }
}

// An edit closed from outside, as the time line does when a take is loaded while an end is typed,
// goes back under its grip at the grip's size: the next double-click reaches the grip, and no
// wide disabled edit swallows the presses meant for the bar.
TEST(ScrollBarEditor, AnEditClosedFromOutsideLeavesTheGripOnTop) {
    ScrollBar bar;
    bar.resetRange();
    bar.resize(900, 24);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.setRangeMaximum(183);
    bar.rightValue = 183;
    bar.applyRightValue();
    QTest::mouseDClick(bar.rightLabel, Qt::LeftButton, Qt::NoModifier, bar.rightLabel->rect().center());
    ASSERT_TRUE(bar.rightEdit->isEnabled());
    ASSERT_GT(bar.rightEdit->width(), 30);
    bar.rightLabel->show();
    bar.rightEdit->setEnabled(false);
    bar.rightEdit->releaseMouse();
    EXPECT_EQ(bar.rightEdit->width(), 30);
    EXPECT_EQ(bar.childAt(bar.rightLabel->geometry().center()), bar.rightLabel);
    const QPoint besideGrip = bar.rightLabel->geometry().center() - QPoint(30, 0);
    EXPECT_EQ(bar.childAt(besideGrip), bar.trackHandle);
}

// A double-click on one grip while the other end is typed: its first press closes the other edit
// and applies its number, which can move both grips before the second click comes. The
// double-click still opens the grip it began on (it reopened the other end's edit, or the track
// took it, and no editor opened where the user clicked). Through the bar's window, as on screen.
TEST_F(ScrollBarTest, ADoubleClickOpensTheGripItBeganOnWhileTheOtherEndIsTyped) {
    const struct {
        const char* typedLeft;
        float left; // the left end once applied
    } cases[] = {{"39", 39}, {"25", 25}, {"2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typedLeft);
        setEnds(0, 40);
        QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier, QPoint(15, 5));
        ASSERT_TRUE(bar->leftEdit->isEnabled());
        QTest::keyClick(bar->leftEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(bar->leftEdit, c.typedLeft);
        const QPoint onRightGrip = bar->rightLabel->geometry().center();
        ASSERT_EQ(bar->childAt(onRightGrip), bar->rightLabel) << "the left edit covers the right grip";
        QTest::mouseDClick(bar->windowHandle(), Qt::LeftButton, Qt::NoModifier, onRightGrip);
        EXPECT_FLOAT_EQ(bar->leftValue, c.left);
        EXPECT_FALSE(bar->leftEdit->isEnabled());
        EXPECT_FALSE(bar->leftLabel->isHidden());
        EXPECT_TRUE(bar->rightEdit->isEnabled()) << "no editor opened on the right grip";
        EXPECT_TRUE(bar->rightLabel->isHidden());
        QTest::keyClick(bar->rightEdit, Qt::Key_Return);
        ASSERT_FALSE(bar->rightEdit->isEnabled());
    }
}
