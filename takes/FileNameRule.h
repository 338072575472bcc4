#pragma once
// The rule for names the user gives files (an export, a renamed take): ASCII letters, digits and
// underscores. One character class: a pattern of nested quantifiers would backtrack for ever on
// some inputs.

#include "InputRuleValidator.h"

#include <QLineEdit>
#include <QString>

namespace FileNameRule {

inline QString pattern() {
    return QStringLiteral("^[A-Za-z0-9_]*$");
}

inline QString ruleText() {
    return QString::fromUtf8("只能用英文字母、数字和下划线");
}

// The limit of a name's length, in the user's words.
inline QString lengthRuleText(int longest) {
    return QString::fromUtf8("名字最长%1个字符").arg(longest);
}

// Guards the field with the rule; its refusals are told through the validator's refused().
inline InputRuleValidator* guard(QLineEdit* field) {
    auto* validator = new InputRuleValidator(field, pattern(), QStringLiteral("[A-Za-z0-9_]"), ruleText());
    field->setValidator(validator);
    return validator;
}

} // namespace FileNameRule
