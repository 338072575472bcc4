#include "InputRuleValidator.h"

#include <QLineEdit>
#include <QStringList>
#include <QVector>

namespace {
// Distinct characters named in one notice; a long paste is named by its first few.
constexpr int MostNamed = 4;

QString nameOf(uint c) {
    switch (c) {
    case ' ':
        return QString::fromUtf8("空格");
    case '\t':
        return QString::fromUtf8("制表符");
    case '\n':
    case '\r':
        return QString::fromUtf8("换行");
    case 0x3000:
        return QString::fromUtf8("全角空格");
    default:
        break;
    }
    const QString text = QString::fromUcs4(&c, 1);
    if (!text.at(0).isPrint() && !QChar::isSurrogate(text.at(0).unicode()))
        return QStringLiteral("U+%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
    return QString::fromUtf8("“%1”").arg(text);
}
} // namespace

InputRuleValidator::InputRuleValidator(QLineEdit* field, const QString& pattern,
                                       const QString& allowedCharacter, const QString& rule)
    : QRegularExpressionValidator(QRegularExpression(pattern), field), field(field),
      allowed(allowedCharacter.isEmpty()
                  ? QRegularExpression()
                  : QRegularExpression(QRegularExpression::anchoredPattern(allowedCharacter))),
      ruleText(rule), accepted(field->text()) {
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { accepted = text; });
}

void InputRuleValidator::setLongest(int longest, const QString& lengthRule) {
    longestText = qMax(0, longest);
    lengthRuleText = lengthRule;
}

QValidator::State InputRuleValidator::validate(QString& input, int& pos) const {
    State state = QRegularExpressionValidator::validate(input, pos);
    // A limit kept here rather than as the field's maximum length, which would cut a keystroke
    // or paste without a word.
    const bool overLong = longestText > 0 && input.size() > longestText;
    if (overLong)
        state = Invalid;
    // The line edit validates its text also when the program sets it (its undo history is then
    // empty) and when it asks whether the text is complete (the text is the one shown): neither
    // is the user's edit.
    if (state != Invalid || !field->isUndoAvailable() || input == accepted)
        return state;
    // What the edit brought in: the text between what it kept of the old text's start and end.
    int head = 0;
    const int shorter = qMin(input.size(), accepted.size());
    while (head < shorter && input.at(head) == accepted.at(head))
        ++head;
    int tail = 0;
    while (tail < shorter - head &&
           input.at(input.size() - 1 - tail) == accepted.at(accepted.size() - 1 - tail))
        ++tail;
    const QString inserted = input.mid(head, input.size() - head - tail);
    // Characters the rule refuses are named first: taking them out is what the user must do first.
    emit refused(overLong && outsideRule(inserted).isEmpty() ? overLongText(inserted)
                                                             : refusalText(inserted));
    return state;
}

QString InputRuleValidator::outsideRule(const QString& text) const {
    QString outside;
    const QVector<uint> characters = text.toUcs4();
    for (uint c : characters) {
        const QString one = QString::fromUcs4(&c, 1);
        if (allowed.pattern().isEmpty() || !allowed.match(one).hasMatch())
            outside += one;
    }
    return outside;
}

QString InputRuleValidator::overLongText(const QString& refused) const {
    if (refused.size() == 1)
        return QString::fromUtf8("不能输入“%1”：%2").arg(refused, lengthRuleText);
    if (refused.isEmpty())
        return QString::fromUtf8("不能这样修改：%1").arg(lengthRuleText);
    return QString::fromUtf8("不能输入这%1个字符：%2").arg(refused.size()).arg(lengthRuleText);
}

QString InputRuleValidator::refusalText(const QString& refused) const {
    const QString outside = outsideRule(refused);
    QVector<uint> named;
    const QVector<uint> characters = outside.toUcs4();
    for (uint c : characters)
        if (!named.contains(c))
            named.append(c);
    // Every character may stand in the field, only not there: the text itself is what is refused.
    if (named.isEmpty() && !refused.isEmpty()) {
        if (refused.size() <= 12 && !refused.contains(QLatin1Char(' ')))
            return QString::fromUtf8("不能输入“%1”：%2").arg(refused, ruleText);
        return QString::fromUtf8("不能这样输入：%1").arg(ruleText);
    }
    if (named.isEmpty())
        return QString::fromUtf8("不能这样修改：%1").arg(ruleText);
    QStringList names;
    for (int i = 0; i < named.size() && i < MostNamed; ++i)
        names.append(nameOf(named[i]));
    const QString more = named.size() > MostNamed ? QString::fromUtf8("等") : QString();
    return QString::fromUtf8("不能输入%1%2：%3").arg(names.join(QString::fromUtf8("、")), more, ruleText);
}
