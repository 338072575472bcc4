/*
 * Builds a frameless notice around one word-wrapped label, parked just below the primary screen's
 * available area at its right edge. startSlideIn animates its position up and arms a single-shot
 * timer; on timeout closeAnimation slides it back down with the same animation object, and the end
 * of that slide calls clearAll, whose close destroys the dialog through WA_DeleteOnClose.
 */
#include "NodeUpdateNoticeDialog.h"
#include "ReaderLines.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

NodeUpdateNoticeDialog::NodeUpdateNoticeDialog()
    : QDialog(nullptr, Qt::FramelessWindowHint), label(new QLabel(this)) {
    setObjectName(QStringLiteral("NodeUpdateNoticeDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    label->setObjectName(QStringLiteral("noticeLabel"));
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    // Sized first: hiddenPosition uses the dialog's own width, so moving before resizing would
    // place it by the wrong width.
    resize(Width, Height);
    move(hiddenPosition());
}

void NodeUpdateNoticeDialog::setText(const QString& text) {
    setReaderText(label, text);
    // As wide as the text's longest line, in the font the theme gives the label, so every line
    // shows as one (within the screen's width), and as tall as the lines need; never smaller
    // than the usual size.
    label->ensurePolished();
    const QFontMetricsF metrics(label->font());
    qreal widest = 0;
    for (QString line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.remove(QLatin1Char('\r'))));
    const QMargins around = layout()->contentsMargins();
    const int aside = around.left() + around.right() + 2 * (label->frameWidth() + label->margin());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Example: a longest line of 400.3 px and 22 px of margins and frames give 401 + 1 + 22 = 424,
    // wider than 360, so w is 424 unless the screen is narrower.
    const int w = std::min(area.width(), std::max(Width, int(std::ceil(widest)) + 1 + aside));
    const int labelWidth = w - around.left() - around.right();
    const int h = std::max(Height, label->heightForWidth(labelWidth) + around.top() + around.bottom());
    resize(w, h);
    move(hiddenPosition());
}

QPoint NodeUpdateNoticeDialog::shownPosition() const {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QPoint(area.width() - width(), area.height() - height());
}

QPoint NodeUpdateNoticeDialog::hiddenPosition() const {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QPoint(area.width() - width(), area.height());
}

void NodeUpdateNoticeDialog::slideTo(const QPoint& end) {
    if (!animation)
        animation = new QPropertyAnimation(this, "pos", this);
    // A slide that is still running is cut off, and the new one starts from wherever the dialog is
    // now.
    animation->stop();
    animation->setDuration(SlideMs);
    animation->setStartValue(pos());
    animation->setEndValue(end);
    animation->start();
}

void NodeUpdateNoticeDialog::startSlideIn() {
    slideTo(shownPosition());
    closeTimer = new QTimer(this);
    closeTimer->setSingleShot(true);
    connect(closeTimer, &QTimer::timeout, this, &NodeUpdateNoticeDialog::closeAnimation);
    closeTimer->start(StayMs);
}

void NodeUpdateNoticeDialog::closeAnimation() {
    if (closeTimer) {
        closeTimer->stop();
        closeTimer->deleteLater();
    }
    slideTo(hiddenPosition());
    // Only the slide out is connected to clearAll; UniqueConnection keeps a second closeAnimation
    // from connecting it twice.
    connect(animation, &QAbstractAnimation::finished, this, &NodeUpdateNoticeDialog::clearAll,
            Qt::UniqueConnection);
}

void NodeUpdateNoticeDialog::clearAll() {
    if (animation)
        animation->deleteLater();
    close();
}
