#include "LCDNumber.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLCDNumber>
#include <QMouseEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// The design's whole part: 70 pixels for QLCDNumber's default five digits, beside 40 for the
// hundredths, in a widget 130 wide.
constexpr int WholeWidth = 70;
constexpr int WholeDigits = 5;
constexpr int HundredthsWidth = 40;
constexpr int DisplayWidth = 130;
// What each digit past five adds: QLCDNumber advances a digit by 6/5 of its segment, which at the
// time line's 23 pixels of height is 5/12 of that, so about 11.5 pixels.
constexpr int DigitAdvance = 12;
} // namespace

CLDLineEdit::CLDLineEdit(QWidget* parent) : QLineEdit(parent) {}

void CLDLineEdit::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->pos())) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    // A press elsewhere while this editor holds the grab: hiding it takes its focus, which
    // finishes the editing.
    hide();
    releaseMouse();
    // With nothing else to take the focus, hiding leaves it here: let it go explicitly.
    if (hasFocus())
        clearFocus();
}

LCDNumber::LCDNumber(QWidget* parent)
    : QWidget(parent), wholeDisplay(new QLCDNumber(this)), hundredthsDisplay(new QLCDNumber(this)),
      wholeEditor(new CLDLineEdit(this)), hundredthsEditor(new CLDLineEdit(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    wholeDisplay->setFixedWidth(WholeWidth);
    hundredthsDisplay->setFixedWidth(HundredthsWidth);
    // QLCDNumber sizes its digits by its whole height, frame included: at the time line's 23 px a
    // frame cuts their top and bottom. Flat displays on a darker ground show them whole.
    for (QLCDNumber* display : {wholeDisplay, hundredthsDisplay}) {
        display->setFrameShape(QFrame::NoFrame);
        display->setStyleSheet(QStringLiteral("QLCDNumber{background:#303030;}"));
    }
    row->addWidget(wholeDisplay);
    row->addWidget(hundredthsDisplay);
    showParts(0, 0);
    setFixedWidth(DisplayWidth);
    wholeEditor->hide();
    hundredthsEditor->hide();
    connect(wholeEditor, &CLDLineEdit::editingFinished, this, &LCDNumber::onSetIntValue);
    connect(hundredthsEditor, &CLDLineEdit::editingFinished, this, &LCDNumber::onSetFloatValue);
}

int LCDNumber::digitClearance(QLCDNumber* display) {
    const double shown = display->value();
    const auto drawn = [display](const QString& digits) {
        display->display(digits);
        QImage image(display->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        display->render(&image);
        return image;
    };
    const QImage lit = drawn(QString(display->digitCount(), QLatin1Char('8')));
    const QImage blank = drawn(QString());
    display->display(shown);
    const QRect room = display->contentsRect();
    int clearance = INT_MAX;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < lit.width(); ++x)
            if (lit.pixel(x, y) != blank.pixel(x, y))
                clearance = std::min(
                    {clearance, y - room.top(), room.bottom() - y, x - room.left(), room.right() - x});
    return clearance == INT_MAX ? -display->height() : clearance;
}

double LCDNumber::frame() const {
    // value(), not intValue(): a whole part past an int is kept exactly as a double.
    return wholeDisplay->value() + hundredthsDisplay->value() / 100.0;
}

void LCDNumber::showParts(qint64 whole, int hundredths) {
    // As text: display(int) cannot take a frame past an int, and a number longer than the digits
    // would show only its last digits, a wrong number.
    const QString digits = QString::number(whole);
    if (digits.size() > wholeDisplay->digitCount())
        fitWholeDigits(whole);
    wholeDisplay->display(digits);
    hundredthsDisplay->display(QString::asprintf("%02d", hundredths));
}

void LCDNumber::fitWholeDigits(qint64 largest) {
    const int digits = std::max(WholeDigits, int(QString::number(largest).size()));
    if (digits == wholeDisplay->digitCount())
        return;
    const QString shown = QString::number(qint64(wholeDisplay->value()));
    wholeDisplay->setDigitCount(digits);
    const int wider = (digits - WholeDigits) * DigitAdvance;
    wholeDisplay->setFixedWidth(WholeWidth + wider);
    setFixedWidth(DisplayWidth + wider);
    // setDigitCount draws the value again from a double: the text keeps it exact.
    wholeDisplay->display(shown);
}

void LCDNumber::openEditor(CLDLineEdit* editor, CLDLineEdit* other, qint64 value) {
    other->hide();
    if (openedEditor == other)
        openedEditor = nullptr;
    QLCDNumber* display = editor == wholeEditor ? wholeDisplay : hundredthsDisplay;
    editor->setGeometry(display->geometry());
    // Every digit of the number shown, never a rounded exponent form.
    editor->setText(QString::number(value));
    editor->show();
    editor->raise();
    editor->setFocus();
    editor->grabMouse();
    openedEditor = editor;
}

void LCDNumber::closeEditor(CLDLineEdit* editor) {
    openedEditor = nullptr;
    editor->hide();
    editor->releaseMouse();
}

void LCDNumber::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->pos().x() <= 0.6363636 * width())
        openEditor(wholeEditor, hundredthsEditor, qint64(wholeDisplay->value()));
    else
        openEditor(hundredthsEditor, wholeEditor, hundredthsDisplay->intValue());
}

void LCDNumber::onSetIntValue() {
    if (openedEditor != wholeEditor)
        return;
    const qint64 typed = wholeEditor->text().toLongLong();
    const qint64 a = typed >= 0 ? typed : qint64(wholeDisplay->value());
    wholeEditor->setText(QString::number(a));
    showParts(a, hundredthsDisplay->intValue());
    closeEditor(wholeEditor);
    emit LCDvalueChange(double(a) + hundredthsDisplay->value() / 100.0);
}

void LCDNumber::onSetFloatValue() {
    if (openedEditor != hundredthsEditor)
        return;
    const QString text = hundredthsEditor->text();
    const int n = text.toInt();
    int h = hundredthsDisplay->intValue();
    if (n >= 0) {
        // The digits are the first decimals: "5" is 50, "05" is 5, "123" is 12.
        h = int(n / std::pow(10.0, text.size() - 2));
        hundredthsEditor->setText(QString::number(h));
    }
    showParts(qint64(wholeDisplay->value()), h);
    closeEditor(hundredthsEditor);
    emit LCDvalueChange(wholeDisplay->value() + double(h) / 100.0);
}
