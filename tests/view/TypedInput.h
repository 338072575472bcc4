#pragma once
// What a user types, composes and pastes into a field whose rule refuses some input, one step
// after another, with the field's text and the field's notice expected after each step. The steps
// are real key events and input method events on the field, the pastes the clipboard's text with
// Ctrl+V.

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace TypedInput {

struct Step {
    const char* what;
    std::function<void(QLineEdit*)> act;
    QString field;  // the field's text afterwards
    QString notice; // the notice afterwards; empty: none shows
};

// A key with no key code of its own, as an input method or xdotool delivers a Chinese character.
inline void typeCharacter(QLineEdit* field, const char* utf8) {
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUtf8(utf8), Qt::NoModifier);
}

inline void compose(QLineEdit* field, const char* preedit) {
    QInputMethodEvent event(QString::fromUtf8(preedit), {});
    QApplication::sendEvent(field, &event);
}

inline void commit(QLineEdit* field, const char* text) {
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(text));
    QApplication::sendEvent(field, &event);
}

inline void paste(QLineEdit* field, const char* text) {
    QApplication::clipboard()->setText(QString::fromUtf8(text));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// A notice compared as text, printed as text when it differs: the notices are Chinese.
inline ::testing::AssertionResult says(const QString& said, const QString& wanted) {
    if (said == wanted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the notice says:  " << said.toStdString() << "\nit should say:    " << wanted.toStdString();
}

// Runs the steps on the field; notice() reads the dialog's notice as it shows.
inline void run(QLineEdit* field, const std::vector<Step>& steps, const std::function<QString()>& notice) {
    field->setFocus();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(field);
        EXPECT_EQ(field->text().toStdString(), step.field.toStdString());
        EXPECT_TRUE(says(notice(), step.notice));
    }
}

} // namespace TypedInput
