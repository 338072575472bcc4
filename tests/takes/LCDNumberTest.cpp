// The current-frame display and its two editors.
#include "LCDNumber.h"

#include <QLCDNumber>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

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
    ASSERT_EQ(lcd->width(), 130);
    QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(82, 10));
    EXPECT_TRUE(lcd->wholeEditor->isVisible());
    EXPECT_EQ(lcd->wholeEditor->text(), "12");
    EXPECT_FALSE(lcd->hundredthsEditor->isVisible());
    QTest::mouseDClick(lcd.get(), Qt::LeftButton, Qt::NoModifier, QPoint(83, 10));
    EXPECT_TRUE(lcd->hundredthsEditor->isVisible());
    EXPECT_EQ(lcd->hundredthsEditor->text(), "40");
    EXPECT_FALSE(lcd->wholeEditor->isVisible());
}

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
    QTest::mousePress(lcd->hundredthsEditor, Qt::LeftButton, Qt::NoModifier, QPoint(-60, 5));
    EXPECT_FALSE(lcd->hundredthsEditor->isVisible());
    ASSERT_EQ(typed->count(), 1);
    EXPECT_NEAR(typed->at(0).at(0).toFloat(), 12.50f, 1e-4);
}
