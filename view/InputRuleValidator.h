#pragma once
// A field's input rule that says what it refuses. Qt's validators drop a refused keystroke, input
// method text or paste without a word; this one hands each refusal of the user's editing to its
// owner as a notice that names the refused characters and the rule, for the owner's own notice
// line. A notice speaks of one edit only: what that keystroke, input method text or paste brought
// in, never what an earlier one did. Text the program sets itself is never reported. One
// validator guards one field.

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QString>

class QLineEdit;

class InputRuleValidator : public QRegularExpressionValidator {
    Q_OBJECT
public:
    // pattern: the whole text, as QRegularExpressionValidator takes it. allowedCharacter: one
    // character the rule may take, to tell which typed characters are refused; empty when every
    // character may stand somewhere and only their order or number is wrong (a number's digits).
    // rule: the rule in the user's words, ending the notice.
    InputRuleValidator(QLineEdit* field, const QString& pattern, const QString& allowedCharacter,
                       const QString& rule);

    State validate(QString& input, int& pos) const override;

    QString rule() const { return ruleText; }
    // The field takes at most `longest` characters; an edit that would make it longer is refused
    // with a notice that ends with lengthRule. 0 (the default) sets no limit.
    void setLongest(int longest, const QString& lengthRule);
    int longest() const { return longestText; }
    // The notice for text one edit brought in and the rule refused: its characters outside the
    // rule named, then the rule.
    QString refusalText(const QString& refused) const;

signals:
    // The user's edit was refused and the field keeps its text; notice says what and why.
    void refused(const QString& notice) const;

private:
    QLineEdit* field;
    QRegularExpression allowed; // anchored single character; invalid when not given
    QString ruleText;
    int longestText = 0;
    QString lengthRuleText;
    QString accepted; // the field's text as last shown, to tell what an edit brought in
    QString outsideRule(const QString& text) const;
    // The notice for text one edit brought in that the rule takes but the limit does not.
    QString overLongText(const QString& refused) const;
};
