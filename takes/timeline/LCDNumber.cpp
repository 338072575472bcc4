#include "LCDNumber.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLCDNumber>
#include <QMouseEvent>
#include <algorithm>
#include <climits>
#include <cmath>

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
    wholeDisplay->setFixedWidth(70);
    hundredthsDisplay->setFixedWidth(40);
    // QLCDNumber sizes its digits by its whole height, frame included: at the time line's 23 px a
    // frame cuts their top and bottom. Flat displays on a darker ground show them whole.
    for (QLCDNumber* display : {wholeDisplay, hundredthsDisplay}) {
        display->setFrameShape(QFrame::NoFrame);
        display->setStyleSheet(QStringLiteral("QLCDNumber{background:#303030;}"));
    }
    row->addWidget(wholeDisplay);
    row->addWidget(hundredthsDisplay);
    showParts(0, 0);
    setFixedWidth(130);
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

float LCDNumber::frame() const {
    return float(wholeDisplay->intValue()) + float(hundredthsDisplay->intValue()) / 100.0f;
}

void LCDNumber::showParts(int whole, int hundredths) {
    wholeDisplay->display(whole);
    hundredthsDisplay->display(QString::asprintf("%02d", hundredths));
}

void LCDNumber::openEditor(CLDLineEdit* editor, CLDLineEdit* other, int value) {
    other->hide();
    if (openedEditor == other)
        openedEditor = nullptr;
    QLCDNumber* display = editor == wholeEditor ? wholeDisplay : hundredthsDisplay;
    editor->setGeometry(display->geometry());
    editor->setText(QString::number(value, 'g', 6));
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
        openEditor(wholeEditor, hundredthsEditor, wholeDisplay->intValue());
    else
        openEditor(hundredthsEditor, wholeEditor, hundredthsDisplay->intValue());
}

void LCDNumber::onSetIntValue() {
    if (openedEditor != wholeEditor)
        return;
    const int typed = wholeEditor->text().toInt();
    const int a = typed >= 0 ? typed : wholeDisplay->intValue();
    wholeEditor->setText(QString::number(a));
    wholeDisplay->display(a);
    closeEditor(wholeEditor);
    emit LCDvalueChange(float(a) + float(hundredthsDisplay->intValue()) / 100.0f);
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
    showParts(wholeDisplay->intValue(), h);
    closeEditor(hundredthsEditor);
    emit LCDvalueChange(float(wholeDisplay->intValue()) + float(h) / 100.0f);
}
