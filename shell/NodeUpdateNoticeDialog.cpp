#include "NodeUpdateNoticeDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

NodeUpdateNoticeDialog::NodeUpdateNoticeDialog()
    : QDialog(nullptr, Qt::FramelessWindowHint), label(new QLabel(this)) {
    setObjectName(QStringLiteral("NodeUpdateNoticeDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    label->setObjectName(QStringLiteral("noticeLabel"));
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    resize(360, 140);
    move(hiddenPosition());
}

void NodeUpdateNoticeDialog::setText(const QString& text) {
    label->setText(text);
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
    connect(animation, &QAbstractAnimation::finished, this, &NodeUpdateNoticeDialog::clearAll,
            Qt::UniqueConnection);
}

void NodeUpdateNoticeDialog::clearAll() {
    if (animation)
        animation->deleteLater();
    close();
}
