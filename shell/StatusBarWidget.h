#pragma once
// The permanent widget of the main window's status bar: the status bar's current message on the
// left, and on the right whether the charging dock is connected and how many receivers are open.
// A message longer than the room left of the indicators is elided there, whole in its tool tip
// (in lines that fit the screen).
// GUI thread only.

#include <QString>
#include <QWidget>

namespace Ui {
class StatusBarWidget;
}

class StatusBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarWidget(QWidget* parent = nullptr);
    ~StatusBarWidget() override;

    // The whole message last shown, however much of it fits.
    QString message() const;

public slots:
    // From the status bar's messageChanged: a timed-out message arrives as an empty text and
    // stays empty.
    void onStatusMsgChanged(QString message);
    // From the device library's deviceLinkStatusChanged: device 0 reports the number of open
    // receivers, any other device the charging dock (0 unplugged).
    void onDeviceStatusChanged(int device, int status);
    // From the device library's deviceAccessDenied: a receiver (0) or the dock (1) is plugged in
    // but may not be opened by this user. Said in the message line and kept as the indicator's
    // tool tip, naming the udev rule that would allow it.
    void onDeviceAccessDenied(int device, QString rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMessage(const QString& text);
    // Elides the message to the label's width; the tool tip holds it whole when it is cut.
    void fitMessage();

    Ui::StatusBarWidget* ui;
    QString fullMessage;
    // The message in lines half the screen wide, for the tool tip; empty until it is needed.
    QString wrappedMessage;
};
