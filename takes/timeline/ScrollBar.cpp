#include "ScrollBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace {
constexpr int EndWidth = 30;
constexpr int EndY = 2;
// An end being typed shows numbers of at least this many digits whole.
constexpr int EditedDigits = 5;
// QLineEdit's own margin left and right of its text.
constexpr int LineMargin = 2;
} // namespace

Handle::Handle(QWidget* parent) : QFrame(parent) {
    setStyleSheet(QStringLiteral("QWidget{ background-color : rgb(52, 57, 63);}"));
}

void Handle::mousePressEvent(QMouseEvent* event) {
    lastGlobalPos = event->globalPos();
    const int x = event->pos().x();
    if (barX <= x && x <= barX + barLength)
        dragging = true;
}

void Handle::mouseReleaseEvent(QMouseEvent*) {
    dragging = false;
}

void Handle::mouseMoveEvent(QMouseEvent* event) {
    if (dragging) {
        int x = barX + (event->globalPos().x() - lastGlobalPos.x());
        if (x <= 0)
            x = 0;
        if (x + barLength >= width())
            x = width() - barLength;
        barY = 0;
        barX = x;
        emit currentPosition(QPoint(x, 0));
        lastGlobalPos = event->globalPos();
    }
    update();
    QFrame::mouseMoveEvent(event);
}

void Handle::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(45, 45, 48));
    painter.setBrush(QBrush(QColor(53, 53, 53), Qt::SolidPattern));
    painter.drawRect(barX, barY, barLength - 1, height() - 1);
}

MoveLabel::MoveLabel(QWidget* parent) : QLabel(parent) {}

void MoveLabel::mousePressEvent(QMouseEvent* event) {
    pressed = true;
    lastGlobalPos = event->globalPos();
}

void MoveLabel::mouseReleaseEvent(QMouseEvent*) {
    pressed = false;
}

void MoveLabel::mouseDoubleClickEvent(QMouseEvent*) {
    emit LabelDoubleClicked();
}

void MoveLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed)
        return;
    const int dx = event->globalPos().x() - lastGlobalPos.x();
    lastGlobalPos = event->globalPos();
    emit movePosition(dx);
}

ScrollLineEdit::ScrollLineEdit(QWidget* parent) : QLineEdit(parent) {}

int ScrollLineEdit::widthFor(const QString& text) const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QFontMetrics fm = fontMetrics();
    const QMargins tm = textMargins();
    const QMargins cm = contentsMargins();
    // The line edit scrolls its text once the text, one pixel and the glyphs' overhang no longer
    // fit between its margins; the cursor stands after the last digit.
    const int inner = fm.horizontalAdvance(text) + 1 + std::max(0, -fm.minLeftBearing()) +
                      std::max(0, -fm.minRightBearing()) +
                      style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this) + 2 * LineMargin +
                      tm.left() + tm.right() + cm.left() + cm.right();
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, height()), this).width();
}

void ScrollLineEdit::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->pos())) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    // A press elsewhere while this edit holds the grab ends the editing and takes what was typed,
    // also when the edit never had the keyboard focus to lose; disabling it then takes the focus
    // it has.
    emit pressedOutside(event->globalPos());
    releaseMouse();
    emit editingFinished();
    setEnabled(false);
    emit showMoveLabel();
}

ScrollBar::ScrollBar(QWidget* parent)
    : QWidget(parent), leftArrow(new QPushButton(this)), trackHandle(new Handle(this)),
      rightArrow(new QPushButton(this)), leftEdit(new ScrollLineEdit(this)),
      rightEdit(new ScrollLineEdit(this)), leftLabel(new MoveLabel(this)), rightLabel(new MoveLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(leftArrow);
    layout->addWidget(trackHandle);
    layout->addWidget(rightArrow);

    leftArrow->setAutoRepeat(true);
    leftArrow->setFixedWidth(EndWidth);
    leftArrow->setStyleSheet(QStringLiteral("QPushButton{ image: url(./Resources/Images/left_lArrow.png);}"));
    rightArrow->setAutoRepeat(true);
    rightArrow->setFixedWidth(EndWidth);
    rightArrow->setStyleSheet(
        QStringLiteral("QPushButton{ image: url(./Resources/Images/right_lArrow.png);}"));
    // Named, so tests find each end as the user does.
    leftEdit->setObjectName(QStringLiteral("leftEdit"));
    rightEdit->setObjectName(QStringLiteral("rightEdit"));
    leftLabel->setObjectName(QStringLiteral("leftLabel"));
    rightLabel->setObjectName(QStringLiteral("rightLabel"));
    for (ScrollLineEdit* edit : {leftEdit, rightEdit}) {
        edit->setFixedWidth(EndWidth);
        edit->setEnabled(false);
        edit->installEventFilter(this);
    }
    for (MoveLabel* label : {leftLabel, rightLabel}) {
        label->setFixedWidth(EndWidth);
        label->setStyleSheet(QStringLiteral("QLabel { background: #454545;}"));
        label->raise();
    }

    connect(leftArrow, &QPushButton::clicked, this, &ScrollBar::onReduceValue);
    connect(rightArrow, &QPushButton::clicked, this, &ScrollBar::onAddValue);
    connect(trackHandle, &Handle::currentPosition, this, &ScrollBar::setLineEditPosition);
    connect(leftEdit, &ScrollLineEdit::editingFinished, this, &ScrollBar::onChangeHandle);
    connect(rightEdit, &ScrollLineEdit::editingFinished, this, &ScrollBar::onChangeHandle);
    connect(leftLabel, &MoveLabel::LabelDoubleClicked, this, &ScrollBar::onLabelClicked);
    connect(rightLabel, &MoveLabel::LabelDoubleClicked, this, &ScrollBar::onLabelClicked);
    connect(leftLabel, &MoveLabel::movePosition, this, &ScrollBar::onMoveLabel);
    connect(rightLabel, &MoveLabel::movePosition, this, &ScrollBar::onMoveLabel);
    connect(leftEdit, &ScrollLineEdit::showMoveLabel, this, &ScrollBar::onShowMoveLabel);
    connect(leftEdit, &ScrollLineEdit::pressedOutside, this, &ScrollBar::onEditPressedOutside);
    connect(rightEdit, &ScrollLineEdit::pressedOutside, this, &ScrollBar::onEditPressedOutside);
    trackHandle->installEventFilter(this);
    connect(rightEdit, &ScrollLineEdit::showMoveLabel, this, &ScrollBar::onShowMoveLabel);
}

double ScrollBar::pixelsPerUnit() const {
    const qint64 span = rangeMaximum - rangeMinimum;
    return span > 0 ? double(trackHandle->width()) / double(span) : 0.0;
}

int ScrollBar::editingWidth(const ScrollLineEdit* edit) const {
    const int digits = std::max<int>(EditedDigits, QString::number(rangeMaximum).size());
    // The widest run of one digit: 8 is not the widest digit in every font.
    int widest = EndWidth;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, edit->widthFor(QString(digits, QLatin1Char(d))));
    return widest;
}

void ScrollBar::placeEdit(ScrollLineEdit* edit, int gripX) {
    // Only while it is typed into: a closed edit keeps the grip's size under the grip.
    const bool editing = edit->isEnabled();
    const int w = editing ? editingWidth(edit) : EndWidth;
    // The left end's edit grows to the right of its grip's place, the right end's to the left, so
    // each stays over its own end; both stay inside the bar.
    int x = edit == leftEdit ? gripX : gripX + EndWidth - w;
    x = std::max(trackHandle->x(), std::min(x, trackHandle->x() + trackHandle->width() - w));
    edit->setFixedWidth(w);
    edit->move(x, EndY);
    // A closed edit lies under its grip: disabled, it would swallow the presses meant for the grip.
    if (!editing)
        edit->stackUnder(edit == leftEdit ? leftLabel : rightLabel);
}

bool ScrollBar::eventFilter(QObject* watched, QEvent* event) {
    // The second click of a double-click begun on a grip that has moved away meanwhile.
    if (watched == trackHandle && event->type() == QEvent::MouseButtonDblClick) {
        if (MoveLabel* armed = takeArmedGrip()) {
            openEdit(armed);
            return true;
        }
    }
    // However an edit is closed (here, or by the time line when a take is loaded), it goes back to
    // the grip's size and place.
    if (event->type() == QEvent::EnabledChange && (watched == leftEdit || watched == rightEdit))
        placeEndWidgets();
    return QWidget::eventFilter(watched, event);
}

void ScrollBar::placeEndWidgets() {
    const int b = trackHandle->barX;
    const int l = trackHandle->barLength;
    int left = b - 1;
    int right = b + l + EndWidth + 1;
    if (l >= 60) {
        left = b + EndWidth + 1;
        right = b + l - 1;
    } else {
        // Outside a short bar, but never past the track's ends, where they would cover the arrows:
        // a bar at an end has both grips side by side on the track's last (or first) pixels.
        const int trackLeft = trackHandle->x();
        const int trackRight = trackHandle->x() + trackHandle->width();
        left = std::max(left, trackLeft);
        right = std::min(std::max(right, left + EndWidth), trackRight - EndWidth);
        left = std::min(left, right - EndWidth);
    }
    placeEdit(leftEdit, left);
    leftLabel->move(left, EndY);
    placeEdit(rightEdit, right);
    rightLabel->move(right, EndY);
    leftPixel = b;
    rightPixel = b + l;
}

void ScrollBar::applyLeftValue() {
    if (leftValue <= double(rangeMinimum))
        leftValue = double(rangeMinimum);
    if (leftValue >= rightValue)
        leftValue = rightValue - 1;
    leftEdit->setText(QString::number(qint64(leftValue)));
    const double p = pixelsPerUnit();
    trackHandle->barLength = int((rightValue - leftValue) * p);
    trackHandle->barX = int((leftValue - rangeMinimum) * p);
    trackHandle->update();
    placeEndWidgets();
}

void ScrollBar::applyRightValue() {
    if (rightValue >= double(rangeMaximum))
        rightValue = double(rangeMaximum);
    if (leftValue >= rightValue)
        rightValue = leftValue + 1;
    rightEdit->setText(QString::number(qint64(rightValue)));
    const double p = pixelsPerUnit();
    trackHandle->barX = int((leftValue - rangeMinimum) * p);
    trackHandle->barLength = int((rightValue - leftValue) * p + 0.5);
    trackHandle->update();
    placeEndWidgets();
}

void ScrollBar::emitEditedRange() {
    emit sendRange(double(leftEdit->text().toLongLong()), double(rightEdit->text().toLongLong()));
}

void ScrollBar::resetRange() {
    rangeMinimum = 0;
    rangeMaximum = 60;
    leftValue = 0;
    rightValue = 60;
    leftEdit->setText(QStringLiteral("0"));
    rightEdit->setText(QStringLiteral("60"));
    trackHandle->stepCount = 60;
    emit sendRange(0, 60);
}

void ScrollBar::setRangeMinimum(qint64 a) {
    // The track never collapses: a zero span has no pixels per frame.
    if (a >= rangeMaximum)
        a = rangeMaximum - 1;
    rangeMinimum = a;
    if (a >= leftEdit->text().toLongLong()) {
        leftEdit->setText(QString::number(a));
        leftValue = double(a);
    }
    if (a >= rightEdit->text().toLongLong()) {
        rightEdit->setText(QString::number(a + 1));
        rightValue = double(a + 1);
        trackHandle->stepCount = a + 1;
    }
    applyLeftValue();
    emitEditedRange();
}

void ScrollBar::setRangeMaximum(qint64 a) {
    if (a <= rangeMinimum)
        a = rangeMinimum + 1;
    rangeMaximum = a;
    if (a <= rightEdit->text().toLongLong()) {
        rightEdit->setText(QString::number(a));
        rightValue = double(a);
        trackHandle->stepCount = a;
    }
    if (a <= leftEdit->text().toLongLong()) {
        leftEdit->setText(QString::number(a - 1));
        leftValue = double(a - 1);
        trackHandle->stepCount = a - 1;
    }
    applyRightValue();
    emitEditedRange();
}

void ScrollBar::setLineEditPosition(const QPoint& pt) {
    const double p = pixelsPerUnit();
    if (p <= 0)
        return;
    const int x = pt.x();
    const double r = double(x + trackHandle->barLength) / p;
    leftValue = double(x) / p + double(rangeMinimum);
    rightValue = double(rangeMinimum) + r;
    // A bar of fewer pixels than one frame takes still spans a frame, within the track: the ends
    // stay a frame apart however the bar moved.
    if (rightValue - leftValue < 1) {
        rightValue = std::min(leftValue + 1, double(rangeMaximum));
        leftValue = rightValue - 1;
    }
    leftEdit->setText(QString::number(qint64(leftValue + 0.5)));
    rightEdit->setText(QString::number(qint64(rightValue + 0.5)));
    emit sendRange(leftValue, rightValue);
    placeEndWidgets();
}

int ScrollBar::arrowStep() const {
    const qint64 step = (trackHandle->width() - trackHandle->barLength) / trackHandle->stepCount;
    if (step > 0)
        return int(step);
    // More frames than the track has pixels to spare: a click still moves the range, by a pixel's
    // worth of frames and never by less than one frame.
    return std::max(1, int(std::ceil(pixelsPerUnit())));
}

void ScrollBar::onAddValue() {
    if (trackHandle->stepCount <= 0)
        return;
    const int w = trackHandle->width();
    trackHandle->barX += arrowStep();
    if (trackHandle->barX + trackHandle->barLength >= w)
        trackHandle->barX = w - trackHandle->barLength;
    trackHandle->update();
    setLineEditPosition(QPoint(trackHandle->barX, 0));
}

void ScrollBar::onReduceValue() {
    if (trackHandle->stepCount <= 0)
        return;
    trackHandle->barX -= arrowStep();
    if (trackHandle->barX <= 0)
        trackHandle->barX = 0;
    trackHandle->update();
    setLineEditPosition(QPoint(trackHandle->barX, 0));
}

void ScrollBar::onLabelClicked() {
    MoveLabel* label = qobject_cast<MoveLabel*>(sender());
    if (MoveLabel* armed = takeArmedGrip())
        label = armed;
    openEdit(label);
}

void ScrollBar::openEdit(MoveLabel* label) {
    ScrollLineEdit* edit = label == leftLabel ? leftEdit : label == rightLabel ? rightEdit : nullptr;
    if (!edit)
        return;
    label->hide();
    edit->show();
    edit->grabMouse();
    edit->setEnabled(true);
    // Wide enough for the whole number, over the other grip if need be.
    placeEndWidgets();
    edit->raise();
    edit->setFocus();
}

void ScrollBar::onEditPressedOutside(const QPoint& globalPos) {
    armedGrip = qobject_cast<MoveLabel*>(childAt(mapFromGlobal(globalPos)));
    armedAt.start();
}

MoveLabel* ScrollBar::takeArmedGrip() {
    MoveLabel* armed = armedGrip;
    const bool inTime =
        armed && armedAt.isValid() && armedAt.elapsed() <= QApplication::doubleClickInterval();
    armedGrip = nullptr;
    return inTime ? armed : nullptr;
}

void ScrollBar::onChangeHandle() {
    auto* edit = qobject_cast<ScrollLineEdit*>(sender());
    const bool left = edit == leftEdit;
    if (!edit || (!left && edit != rightEdit))
        return;
    // Only an end being edited takes its text: a second finish of the same edit (its focus lost
    // after Return) changes nothing.
    MoveLabel* label = left ? leftLabel : rightLabel;
    if (!label->isHidden())
        return;
    // A negative number changes nothing, the shown end included; the edit stays open.
    if (edit->text().toLongLong() < 0) {
        edit->setText(QString::number(qint64(left ? leftValue : rightValue)));
        return;
    }
    // Text that is not a finite number reads as 0, then is held within the track like any end.
    bool number = false;
    double typed = edit->text().toDouble(&number);
    if (!number || !std::isfinite(typed))
        typed = 0;
    if (left) {
        leftValue = typed;
        applyLeftValue();
    } else {
        rightValue = typed;
        applyRightValue();
    }
    closeEdit(edit, label);
    emitEditedRange();
}

void ScrollBar::closeEdit(ScrollLineEdit* edit, MoveLabel* label) {
    label->show();
    edit->setEnabled(false);
    edit->releaseMouse();
}

void ScrollBar::onMoveLabel(int dx) {
    const double p = pixelsPerUnit();
    if (p <= 0)
        return;
    const int w = trackHandle->width();
    if (sender() == leftLabel) {
        leftPixel = qBound(0, leftPixel + dx, w);
        leftValue = double(leftPixel) / p + double(rangeMinimum);
        leftEdit->setText(QString::number(qint64(leftValue + 0.5)));
        applyLeftValue();
    } else if (sender() == rightLabel) {
        rightPixel = qBound(0, rightPixel + dx, w);
        rightValue = double(rightPixel) / p + double(rangeMinimum);
        rightEdit->setText(QString::number(qint64(rightValue + 0.5)));
        applyRightValue();
    } else {
        return;
    }
    emitEditedRange();
}

void ScrollBar::onShowMoveLabel() {
    if (sender() == leftEdit)
        closeEdit(leftEdit, leftLabel);
    else if (sender() == rightEdit)
        closeEdit(rightEdit, rightLabel);
}

void ScrollBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const int h = trackHandle->height() - 4;
    for (QWidget* w : {static_cast<QWidget*>(leftEdit), static_cast<QWidget*>(rightEdit),
                       static_cast<QWidget*>(leftLabel), static_cast<QWidget*>(rightLabel)})
        w->setFixedHeight(h > 0 ? h : 1);
    placeEndWidgets();
}

void ScrollBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double p = pixelsPerUnit();
    const qint64 l = leftEdit->text().toLongLong();
    const qint64 r = rightEdit->text().toLongLong();
    trackHandle->barX = int(double(l - rangeMinimum) * p);
    trackHandle->barLength = int(double(r - l) * p);
    trackHandle->update();
    placeEndWidgets();
}
