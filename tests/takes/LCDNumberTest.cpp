// The current-frame display and its two editors.
#include "LCDNumber.h"

#include "LcdDigits.h"
#include "ProgramTheme.h"

#include <QLCDNumber>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture: the display is shown and made the active window before any test, because the double
// clicks and typed keys have to reach it and its editors. The spy catches each value report. The
// start value is 12.40, set straight on the two part displays. The last test expects a single
// report after one edit, so these direct settings add none to the spy.
struct LCDNumberTest : ::testing::Test {
    std::unique_ptr<LCDNumber> lcd = std::make_unique<LCDNumber>();
    std::unique_ptr<QSignalSpy> typed;
    void SetUp() override {
        lcd->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(lcd.get()));
        lcd->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(lcd.get()));
        typed = std::make_unique<QSignalSpy>(lcd.get(), &LCDNumber::LCDvalueChange);
        lcd->wholeDisplay->display(12);
        lcd->hundredthsDisplay->display(40);
    }
    // Double-clicks at x on the row y = 10, which opens the editor of the part under x. It then
    // edits whichever editor became visible. Selecting all makes the typed text replace the shown
    // digits, and Return finishes the edit.
    void type(int x, const QString& text) {
        QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
        CLDLineEdit* editor = lcd->wholeEditor->isVisible() ? lcd->wholeEditor : lcd->hundredthsEditor;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

} // namespace

TEST_F(LCDNumberTest, ADoubleClickEditsThePartUnderIt) {
    // The split between the parts is pinned by pixel: at this width, x = 82 still lies over the
    // whole part and x = 83 lies over the hundredths.
    ASSERT_EQ(lcd->width(), 130);
    // Each editor opens holding the digits its part shows. Opening one part's editor hides the
    // other's.
    QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(82, 10));
    EXPECT_TRUE(lcd->wholeEditor->isVisible());
    EXPECT_EQ(lcd->wholeEditor->text(), "12");
    EXPECT_FALSE(lcd->hundredthsEditor->isVisible());
    QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(83, 10));
    EXPECT_TRUE(lcd->hundredthsEditor->isVisible());
    EXPECT_EQ(lcd->hundredthsEditor->text(), "40");
    EXPECT_FALSE(lcd->wholeEditor->isVisible());
}

// Traced from 12.40. "15" in the whole part gives 15.40. A single "7" in the hundredths counts as
// tenths, giving 15.70. "123" keeps its first two digits, giving 15.12, and "05" gives 15.05. "-3"
// in the whole part leaves 15.05. "x" there makes the whole part 0, giving 0.05. "-1" in the
// hundredths leaves 0.05. Every case, even an unchanged value, is reported exactly once and closes
// its editor.
TEST_F(LCDNumberTest, TypedPartsAreReportedOnce) {
    const struct {
        int x;
        const char* text;
        float reported;
    } cases[] = {
        {20, "15", 15.40f}, {100, "7", 15.70f}, {100, "123", 15.12f}, {100, "05", 15.05f},
        {20, "-3", 15.05f}, {20, "x", 0.05f},   {100, "-1", 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        typed->clear();
        type(c.x, QString::fromLatin1(c.text));
        ASSERT_EQ(typed->count(), 1);
        EXPECT_NEAR(typed->at(0).at(0).toFloat(), c.reported, 1e-4);
        EXPECT_NEAR(lcd->frame(), c.reported, 1e-4);
        EXPECT_FALSE(lcd->wholeEditor->isVisible());
        EXPECT_FALSE(lcd->hundredthsEditor->isVisible());
    }
}

TEST_F(LCDNumberTest, APressOutsideTheEditorFinishesIt) {
    QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    lcd->hundredthsEditor->selectAll();
    QTest::keyClicks(lcd->hundredthsEditor, "5");
    // The press lands 60 pixels left of the hundredths editor, outside it. It ends the edit just
    // as Return would, so the typed "5" yields 12.50.
    QTest::mousePress(lcd->hundredthsEditor, Qt::LeftButton, Qt::NoModifier, QPoint(-60, 5));
    EXPECT_FALSE(lcd->hundredthsEditor->isVisible());
    ASSERT_EQ(typed->count(), 1);
    EXPECT_NEAR(typed->at(0).at(0).toFloat(), 12.50f, 1e-4);
}

// The measure other checks use: how far a display's digits keep from the edges of its room. A
// framed display of the time line's height draws its digits onto its frame; the same display
// without the frame keeps them inside; the number shown survives the measure.
TEST(LCDNumberDigits, TheClearanceMeasureSeesDigitsRunOntoTheFrame) {
    // The theme stays applied until this object goes. ok is false when no style sheet was found
    // below the theme folder.
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    // Framed displays at the time line's sizes (73x24 with 6 digits, 70x23 with 5) put digits on
    // the frame. The same sizes without a frame keep them whole. A large framed display with 3
    // digits is whole too.
    const struct {
        QFrame::Shape shape;
        int width, height, digits;
        bool whole;
    } cases[] = {
        {QFrame::Box, 73, 24, 6, false},    {QFrame::Box, 70, 23, 5, false},
        {QFrame::NoFrame, 73, 24, 6, true}, {QFrame::NoFrame, 70, 23, 5, true},
        {QFrame::Box, 100, 60, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shape << " " << c.width << "x" << c.height);
        QLCDNumber display(c.digits);
        display.setFrameShape(c.shape);
        display.setFixedSize(c.width, c.height);
        display.display(37);
        display.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
        // A clearance of at least one pixel counts as whole. The measured clearance is printed
        // when a case fails.
        EXPECT_EQ(LCDNumber::digitClearance(&display) >= 1, c.whole) << LCDNumber::digitClearance(&display);
        EXPECT_EQ(display.intValue(), 37);
    }
    // A display that draws nothing (no room at all) is no whole display either.
    QLCDNumber tiny(2);
    // A 4x4 display has no room to draw digits, so its clearance falls below one.
    tiny.setFixedSize(4, 4);
    EXPECT_LT(LCDNumber::digitClearance(&tiny), 1);
}

// The frame display's two parts at the time line's height, under the program's theme.
TEST(LCDNumberDigits, BothPartsShowTheirDigitsWhole) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    LCDNumber lcd;
    // Each part display must take the full 23-pixel height, with the widest values shown: five
    // whole digits and 99.
    lcd.setFixedHeight(23);
    lcd.wholeDisplay->display(12345);
    lcd.hundredthsDisplay->display(99);
    lcd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lcd));
    for (QLCDNumber* display : {lcd.wholeDisplay, lcd.hundredthsDisplay}) {
        SCOPED_TRACE(display == lcd.wholeDisplay ? "whole" : "hundredths");
        EXPECT_EQ(display->height(), 23);
        EXPECT_GE(LCDNumber::digitClearance(display), 1);
    }
}

// The hundredths always show two digits, so that 16.03 does not read as 16.3: when set, when typed
// and at start.
TEST(LCDNumberDigits, TheHundredthsShowTwoDigits) {
    const ProgramThemeApplied theme;
    ASSERT_TRUE(theme.ok);
    LCDNumber lcd;
    lcd.setFixedHeight(23);
    lcd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lcd));
    // The reading tells the two apart on this display.
    ASSERT_NE(lcdPictureOf(lcd.hundredthsDisplay, QStringLiteral("3")),
              lcdPictureOf(lcd.hundredthsDisplay, QStringLiteral("03")));
    // Before any value is set, the display reads "0" and "00".
    EXPECT_EQ(lcdShownText(lcd.wholeDisplay), "0");
    EXPECT_EQ(lcdShownText(lcd.hundredthsDisplay), "00");
    // Values under ten in the hundredths get a leading zero ("03", "09", "01"), while 10 stays
    // "10". The frame reads whole + hundredths / 100, for example 16 + 3/100 = 16.03.
    const struct {
        int whole, hundredths;
        const char *wholeText, *hundredthsText;
    } cases[] = {
        {16, 3, "16", "03"}, {11, 65, "11", "65"},  {0, 0, "0", "00"},        {12, 5, "12", "05"},
        {7, 10, "7", "10"},  {962, 9, "962", "09"}, {1956, 99, "1956", "99"}, {3, 1, "3", "01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.whole << "." << c.hundredths);
        lcd.showParts(c.whole, c.hundredths);
        EXPECT_EQ(lcdShownText(lcd.wholeDisplay), c.wholeText);
        EXPECT_EQ(lcdShownText(lcd.hundredthsDisplay), c.hundredthsText);
        EXPECT_NEAR(lcd.frame(), c.whole + c.hundredths / 100.0f, 1e-3);
    }
    // Typed: "05" is five hundredths and shows so.
    lcd.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lcd));
    // x = 100 opens the hundredths editor.
    QTest::mouseDClick(&lcd, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    lcd.hundredthsEditor->selectAll();
    QTest::keyClicks(lcd.hundredthsEditor, QStringLiteral("05"));
    QTest::keyClick(lcd.hundredthsEditor, Qt::Key_Return);
    EXPECT_EQ(lcdShownText(lcd.hundredthsDisplay), "05");
}
