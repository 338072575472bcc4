#include "customFrame.h"
#include "LaidLines.h"
#include "TypedInput.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Parts {
    QLineEdit* edit;
    QPushButton* confirm;
    QPushButton* cancel;
};

Parts partsOf(customFrame& dialog) {
    return {dialog.findChild<QLineEdit*>("lineEdit"), dialog.findChild<QPushButton*>("_confirmBtn"),
            dialog.findChild<QPushButton*>("_cancleBtn")};
}

} // namespace

TEST(customFrame, FormAsTheTimeLineExpectsIt) {
    // The window icon is read from the working folder when the form is built.
    ASSERT_TRUE(QDir().mkpath("Resources/Images"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Images/BrindlewaveLogo.png",
                            "Resources/Images/BrindlewaveLogo.png"));
    customFrame dialog;
    EXPECT_EQ(dialog.parent(), nullptr);
    EXPECT_EQ(dialog.value, 0.0f);
    EXPECT_EQ(dialog.windowTitle(), QString("设置帧频率"));
    EXPECT_EQ(dialog.minimumSize(), QSize(320, 160));
    EXPECT_EQ(dialog.maximumSize(), QSize(320, 160));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowIcon().isNull());

    const auto* label = dialog.findChild<QLabel*>("insertLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString("请 输 入 新 数 据"));
    const Parts parts = partsOf(dialog);
    ASSERT_NE(parts.edit, nullptr);
    ASSERT_NE(parts.confirm, nullptr);
    ASSERT_NE(parts.cancel, nullptr);
    EXPECT_EQ(parts.edit->text(), QString());
    EXPECT_EQ(parts.confirm->text(), QString("确  定"));
    EXPECT_EQ(parts.cancel->text(), QString("取  消"));
    for (const QPushButton* button : {parts.confirm, parts.cancel}) {
        EXPECT_EQ(button->minimumHeight(), 30);
        EXPECT_EQ(button->maximumHeight(), 30);
    }
}

TEST(customFrame, FieldTakesTwoToNineDigitsWithoutLeadingZero) {
    const struct {
        const char* typed;
        const char* kept;
        bool complete;
    } cases[] = {
        {"0", "", false},                  // a leading zero is refused
        {"075", "75", true},               // ... and the digits after it are taken
        {"5", "5", false},                 // one digit may still grow, so it stays
        {"10", "10", true},                // the smallest complete number
        {"999999999", "999999999", true},  // nine digits
        {"1234567890", "123456789", true}, // a tenth digit is refused
        {"1a2.3-4 ", "1234", true},        // anything but digits is refused
    };
    customFrame dialog;
    dialog.show();
    QLineEdit* edit = partsOf(dialog).edit;
    ASSERT_NE(edit, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), QString(c.kept));
        EXPECT_EQ(edit->hasAcceptableInput(), c.complete);
    }
}

// Only the confirm button ends the run as confirmed and sets the value; the cancel button, Escape
// and the window's close end it unconfirmed and leave the value as it was.
TEST(customFrame, ButtonsSetValueAndEndTheModalRun) {
    enum Button { Confirm, Cancel, Escape, CloseWindow };
    // One dialog reused throughout, as the time line does: hiding keeps the field's text.
    const struct {
        bool clear;
        const char* typed;
        Button button;
        float value;
        const char* textAfter;
    } steps[] = {
        {false, "75", Confirm, 75, "75"},    {true, "80", Cancel, 75, "80"},  {true, "81", Escape, 75, "81"},
        {true, "82", CloseWindow, 75, "82"}, {true, "75", Confirm, 75, "75"}, {true, "5", Confirm, 5, "5"},
        {true, "", Confirm, 0, ""},          {true, "", Cancel, 0, ""},
    };
    customFrame dialog;
    const Parts parts = partsOf(dialog);
    ASSERT_NE(parts.edit, nullptr);
    ASSERT_NE(parts.confirm, nullptr);
    ASSERT_NE(parts.cancel, nullptr);
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        bool hiddenByButton = false;
        // Runs inside the modal run; ends it by force only when the button did not.
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                if (s.clear)
                    parts.edit->clear();
                QTest::keyClicks(parts.edit, s.typed);
                if (s.button == Escape)
                    QTest::keyClick(parts.edit, Qt::Key_Escape);
                else if (s.button == CloseWindow)
                    dialog.close();
                else
                    QTest::mouseClick(s.button == Confirm ? parts.confirm : parts.cancel, Qt::LeftButton);
                hiddenByButton = !dialog.isVisible();
                if (!hiddenByButton)
                    dialog.done(-1);
            },
            Qt::QueuedConnection);
        const int result = dialog.exec();
        EXPECT_TRUE(hiddenByButton);
        EXPECT_EQ(result, s.button == Confirm ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.value, s.value);
        EXPECT_EQ(parts.edit->text(), QString(s.textAfter));
    }
}

// The notice's rule, as the field's refusal says it; empty when nothing was refused.
QString ruleOf(const QString& notice) {
    return notice.section(QString::fromUtf8("："), 1);
}

// A refused keystroke, input method text or paste is said under the field in red at once, naming
// what that edit brought in and was refused (nothing of an earlier edit) and the rule; the next
// accepted edit takes it back, and so does the end of the dialog's run.
TEST(customFrame, RefusedTypingIsSaidUnderTheField) {
    using namespace TypedInput;
    customFrame dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    auto* notice = dialog.findChild<QLabel*>("noticeLabel");
    ASSERT_NE(notice, nullptr);
    const Parts parts = partsOf(dialog);
    parts.edit->setFocus();
    QTest::keyClick(parts.edit, Qt::Key_A);
    const QString rule = ruleOf(unbroken(notice));
    ASSERT_FALSE(rule.isEmpty()) << "a letter is refused with the rule";
    QTest::keyClick(parts.edit, Qt::Key_Backspace);
    const auto refused = [&rule](const char* what) {
        return QString::fromUtf8("不能输入%1：%2").arg(QString::fromUtf8(what), rule);
    };
    using F = QLineEdit*;
    const std::vector<Step> steps = {
        {"a leading zero", [](F f) { QTest::keyClick(f, Qt::Key_0); }, "", refused("“0”")},
        {"a letter", [](F f) { QTest::keyClicks(f, "w"); }, "", refused("“w”")},
        {"digits take it back", [](F f) { QTest::keyClicks(f, "12"); }, "12", ""},
        {"a point", [](F f) { QTest::keyClick(f, Qt::Key_Period); }, "12", refused("“.”")},
        {"a Chinese numeral from the input method", [](F f) { commit(f, "五"); }, "12", refused("“五”")},
        {"a pasted negative number", [](F f) { paste(f, "-30"); }, "12", refused("“-”")},
        {"a pasted number with a thousands separator", [](F f) { paste(f, "1,000"); }, "12", refused("“,”")},
        {"digits pasted", [](F f) { paste(f, "3456789"); }, "123456789", ""},
        {"a tenth digit", [](F f) { QTest::keyClick(f, Qt::Key_1); }, "123456789", refused("“1”")},
        {"a deletion takes it back", [](F f) { QTest::keyClick(f, Qt::Key_Backspace); }, "12345678", ""},
    };
    run(parts.edit, steps, [&] {
        if (!notice->text().isEmpty()) {
            EXPECT_TRUE(notice->isVisible());
            EXPECT_EQ(notice->styleSheet(), "color: red;");
            EXPECT_LE(notice->heightForWidth(notice->width()), notice->height()) << "the notice is cut";
            EXPECT_LE(notice->minimumSizeHint().width(), notice->width()) << "the notice is cut";
            const QStringList lines = laidLines(notice);
            EXPECT_TRUE(wordsSplit(lines).isEmpty())
                << "a line ends inside a word: " << wordsSplit(lines).join(' ').toStdString();
        }
        return unbroken(notice);
    });
    QTest::keyClick(parts.edit, Qt::Key_A);
    ASSERT_FALSE(notice->text().isEmpty());
    QTest::mouseClick(parts.cancel, Qt::LeftButton);
    EXPECT_TRUE(notice->text().isEmpty()) << "the notice stays for the next run";
}

// However a run ends (Escape, the window's close, the buttons), the next starts with no notice, and
// its first refusal names only what it refused: the dialog is kept and reused by the time line.
TEST(customFrame, EachRunStartsWithNoNotice) {
    using namespace TypedInput;
    customFrame dialog;
    const Parts parts = partsOf(dialog);
    auto* notice = dialog.findChild<QLabel*>("noticeLabel");
    ASSERT_NE(notice, nullptr);
    const struct {
        const char* how;
        std::function<void()> end;
    } ends[] = {
        {"Escape", [&] { QTest::keyClick(parts.edit, Qt::Key_Escape); }},
        {"the window's close", [&] { dialog.close(); }},
        {"confirm", [&] { QTest::mouseClick(parts.confirm, Qt::LeftButton); }},
        {"cancel", [&] { QTest::mouseClick(parts.cancel, Qt::LeftButton); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.how);
        QString left;        // the notice as the run ended
        QString atStart;     // the next run's notice as it opened
        QString nextRefusal; // the next run's first refusal
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                QApplication::setActiveWindow(&dialog);
                parts.edit->setFocus();
                QTest::keyClicks(parts.edit, "w");
                left = unbroken(notice);
                end.end();
            },
            Qt::QueuedConnection);
        dialog.exec();
        ASSERT_FALSE(dialog.isVisible());
        ASSERT_FALSE(left.isEmpty()) << "the typed letter was not refused";
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                atStart = unbroken(notice);
                QApplication::setActiveWindow(&dialog);
                parts.edit->setFocus();
                paste(parts.edit, "1,000");
                nextRefusal = unbroken(notice);
                dialog.done(0);
            },
            Qt::QueuedConnection);
        dialog.exec();
        EXPECT_TRUE(says(atStart, QString())) << "the last run's notice at the start of the next";
        EXPECT_TRUE(says(nextRefusal, QString::fromUtf8("不能输入“,”：%1").arg(ruleOf(left))));
    }
}

// The notice's rule says what the field takes: every whole number typed and confirmed becomes the
// value exactly when the rule's range holds it, and a fraction is refused, as "整数" says.
TEST(customFrame, TheRuleSaysWhatConfirmingTakes) {
    customFrame dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    const Parts parts = partsOf(dialog);
    auto* notice = dialog.findChild<QLabel*>("noticeLabel");
    parts.edit->setFocus();
    QTest::keyClick(parts.edit, Qt::Key_A);
    const QString rule = ruleOf(unbroken(notice));
    const QRegularExpressionMatch said =
        QRegularExpression(QString::fromUtf8("^须为 (\\d+)–(\\d+) 的整数$")).match(rule);
    ASSERT_TRUE(said.hasMatch()) << "the rule names no range of whole numbers: " << rule.toStdString();
    const qint64 least = said.captured(1).toLongLong(), most = said.captured(2).toLongLong();
    QList<qint64> numbers;
    for (qint64 n = 0; n <= 20; ++n)
        numbers << n;
    for (qint64 edge : {least, most})
        numbers << edge - 1 << edge << edge + 1;
    numbers << 99 << 100 << 123456789 << 10 * most;
    for (qint64 n : numbers) {
        SCOPED_TRACE(n);
        parts.edit->clear();
        QTest::keyClicks(parts.edit, QByteArray::number(n).constData());
        dialog.onConfirm();
        const bool taken = dialog.value == double(n) && parts.edit->text() == QString::number(n);
        EXPECT_EQ(taken, n >= least && n <= most) << "typed and confirmed " << n << ": value " << dialog.value
                                                  << ", the rule says " << rule.toStdString();
        dialog.show();
    }
    parts.edit->clear();
    QTest::keyClicks(parts.edit, "1.");
    EXPECT_EQ(parts.edit->text(), "1") << "a fraction is taken";
    EXPECT_TRUE(TypedInput::says(unbroken(notice), QString::fromUtf8("不能输入“.”：%1").arg(rule)));
}
