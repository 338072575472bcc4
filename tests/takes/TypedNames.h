#pragma once
// What a user types, composes and pastes into a name field (the export name, the take rename): a
// refused keystroke, input method text or paste keeps the field as it was and names what it
// refused and the rule, that edit's characters alone (never those of an earlier edit); the next
// accepted edit takes the notice back.

#include "TypedInput.h"

namespace TypedNames {

using namespace TypedInput;

inline QString refused(const char* what) {
    return QString::fromUtf8("不能输入%1：只能用英文字母、数字和下划线").arg(QString::fromUtf8(what));
}

inline std::vector<Step> steps() {
    using F = QLineEdit*;
    return {
        {"a name set by the program is not told", [](F f) { f->setText("walk-01"); }, "walk-01", ""},
        {"cleared by the program", [](F f) { f->clear(); }, "", ""},
        {"a Chinese name from the input method", [](F f) { commit(f, "走路"); }, "", refused("“走”、“路”")},
        {"letters", [](F f) { QTest::keyClicks(f, "walk"); }, "walk", ""},
        {"space", [](F f) { QTest::keyClick(f, Qt::Key_Space); }, "walk", refused("空格")},
        {"digits", [](F f) { QTest::keyClicks(f, "01"); }, "walk01", ""},
        {"minus", [](F f) { QTest::keyClick(f, Qt::Key_Minus); }, "walk01", refused("“-”")},
        {"a Chinese key", [](F f) { typeCharacter(f, "走"); }, "walk01", refused("“走”")},
        {"each refused key is named alone", [](F f) { typeCharacter(f, "路"); }, "walk01", refused("“路”")},
        {"full stop", [](F f) { QTest::keyClick(f, Qt::Key_Period); }, "walk01", refused("“.”")},
        {"slash", [](F f) { QTest::keyClicks(f, "/"); }, "walk01", refused("“/”")},
        {"a letter takes the notice back", [](F f) { QTest::keyClick(f, Qt::Key_X); }, "walk01x", ""},
        {"composing says nothing yet", [](F f) { compose(f, "zou lu"); }, "walk01x", ""},
        {"the composed text committed", [](F f) { commit(f, "走路"); }, "walk01x", refused("“走”、“路”")},
        {"a name pasted", [](F f) { paste(f, "walk 01-走路.x"); }, "walk01x",
         refused("空格、“-”、“走”、“路”等")},
        {"a paste of one refused character", [](F f) { paste(f, "."); }, "walk01x", refused("“.”")},
        {"an underscore and a digit pasted", [](F f) { paste(f, "_2"); }, "walk01x_2", ""},
        {"a long refused paste names its first characters", [](F f) { paste(f, "a-b.c d/e\\f"); },
         "walk01x_2", refused("“-”、“.”、空格、“/”等")},
        {"letters from the input method", [](F f) { commit(f, "ab"); }, "walk01x_2ab", ""},
        {"a refused key over a selection keeps it",
         [](F f) {
             f->selectAll();
             typeCharacter(f, "名");
         },
         "walk01x_2ab", refused("“名”")},
        {"a deletion takes the notice back",
         [](F f) {
             f->end(false);
             QTest::keyClick(f, Qt::Key_Backspace);
         },
         "walk01x_2a", ""},
    };
}

inline void run(QLineEdit* field, const std::function<QString()>& notice) {
    TypedInput::run(field, steps(), notice);
}

} // namespace TypedNames
