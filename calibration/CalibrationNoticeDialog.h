#pragma once
// The three-page guide for setting a suit up: a welcome page, the connection steps, and the
// magnetic calibration page. Shown at start-up when the settings ask for it and from the menu's
// node calibration. GUI thread; deletes itself when closed.

#include "MagneticCalibrationDialog.h"
#include "TimerClock.h"

#include <QDialog>
#include <cstddef>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace Ui {
class CalibrationNoticeDialog;
}

class CalibrationNoticeDialog : public QDialog {
    Q_OBJECT
public:
    // clock: the magnetic page's pacing clock (the steady clock when null).
    explicit CalibrationNoticeDialog(QWidget* parent = nullptr, std::nullptr_t noActorOperations = nullptr,
                                     std::shared_ptr<TimerClock> clock = nullptr);
    // actorOperations: the sender of CurrentActor(uint, QString), followed by the magnetic page.
    // Its class lives above this library, so the connection is made where the caller names it.
    template <class ActorOperations>
    CalibrationNoticeDialog(QWidget* parent, ActorOperations* actorOperations,
                            std::shared_ptr<TimerClock> clock = nullptr)
        : CalibrationNoticeDialog(parent, nullptr, std::move(clock)) {
        if (actorOperations)
            connect(actorOperations, &ActorOperations::CurrentActor, magneticDialog,
                    &MagneticCalibrationDialog::onSetCurActor);
    }
    ~CalibrationNoticeDialog() override;

    // "MagneticCalibration/NOTICE" of "config.ini": whether the guide opens at start-up.
    static bool noticeAtStart();
    // Writes that key: empty when the file holds it; else what the user reads, the choice not
    // saved and why (the file and every later read of it as before).
    static QString storeNotice(bool notice);

    // The form from CalibrationNoticeDialog.ui; the members below point into it.
    Ui::CalibrationNoticeDialog* ui = nullptr;
    QTabWidget* showCalibrationStepsWidget = nullptr;
    QWidget* calibrationTab = nullptr;
    QCheckBox* notNoticeCheckBox = nullptr;
    QLabel* noticeMessage = nullptr; // why the last change of the box was not saved; hidden when it was
    QPushButton* preBtn = nullptr;
    QPushButton* nextBtn = nullptr;
    QPushButton* finishBtn = nullptr;
    MagneticCalibrationDialog* magneticDialog = nullptr;

public slots:
    void onExit();
    void onLastTab();
    void onNextTab();
    void onChangeNoticeStatus(int state);
};
