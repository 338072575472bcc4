#include "customFrame.h"
#include "ui_customFrame.h"

#include "FirstOpening.h"
#include "InputRuleValidator.h"
#include "ReaderLines.h"

#include <QHideEvent>
#include <QRegularExpressionValidator>

customFrame::customFrame() : QDialog(nullptr), ui(new Ui::customFrame) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Its owner shows it before running it, and exec() cannot make a window that already shows
    // modal: without this the window behind still took clicks (another rate chosen in the middle
    // of the run) and could be raised over the dialog.
    setModal(true);
    connect(ui->_cancleBtn, &QPushButton::clicked, this, &customFrame::onCancle);
    connect(ui->_confirmBtn, &QPushButton::clicked, this, &customFrame::onConfirm);
    // Shorter text that can still become valid (empty, one digit) stays in the field while typing;
    // confirming takes the field as it is, so a single digit is a value too: the rule says what
    // can be confirmed, 1 to 999999999, not what the pattern calls complete. A refused keystroke
    // or paste is said under the field until the next accepted edit or the end of the run.
    auto* rule = new InputRuleValidator(ui->lineEdit, QStringLiteral("^[1-9][0-9]{1,8}$"),
                                        QStringLiteral("[0-9]"), ruleText());
    ui->lineEdit->setValidator(rule);
    connect(rule, &InputRuleValidator::refused, this,
            [this](const QString& notice) { setReaderText(ui->noticeLabel, notice); });
    connect(ui->lineEdit, &QLineEdit::textEdited, ui->noticeLabel, &QLabel::clear);
    // Kept and run again: each run starts in the field with the last value selected, and Return
    // confirms what was typed, whichever button ended the last run.
    openEachTimeAsFirst(this, ui->_confirmBtn);
}

customFrame::~customFrame() {
    delete ui;
}

QString customFrame::ruleText() {
    return QString::fromUtf8("须为 1–999999999 的整数");
}

double customFrame::largestValue() const {
    // Asked of a plain copy of the rule: the field's own would count a refusal as the user's.
    const auto* pattern = qobject_cast<const QRegularExpressionValidator*>(ui->lineEdit->validator());
    if (!pattern)
        return 0;
    const QRegularExpressionValidator copy(pattern->regularExpression());
    const QValidator* rule = &copy;
    QString nines;
    double largest = 0;
    // A validator of digits accepts no more than a few dozen of them.
    for (int digits = 1; digits <= 64; ++digits) {
        nines.append(QLatin1Char('9'));
        QString text = nines;
        int at = text.size();
        if (rule && rule->validate(text, at) == QValidator::Acceptable)
            largest = nines.toDouble();
    }
    return largest;
}

void customFrame::onConfirm() {
    value = ui->lineEdit->text().toDouble(); // 0 when the field holds no number
    accept();                                // hides, and ends the owner's modal run as confirmed
}

void customFrame::onCancle() {
    // A cancel changes nothing: the value confirmed last stays, and the run ends as Escape and the
    // window's close end it.
    reject();
}

void customFrame::hideEvent(QHideEvent* event) {
    // However the run ends (the buttons, Escape, the window's close), the next one starts with no
    // notice. Not when the system hides the dialog with a minimised window: the same run goes on.
    if (!event->spontaneous())
        ui->noticeLabel->clear();
    QDialog::hideEvent(event);
}
