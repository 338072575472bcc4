#pragma once
// The calibration tab of the actor operations dock: the standard-pose calibration of the current
// actor (countdown, Z pose, I pose, evaluation) with its timer thread, the floor and forwarding
// switches and the origin button. It follows the actor list's current actor. GUI thread; only the
// timer thread's loop runs elsewhere.

#include "PoseEvaluation.h"
#include "TimerClock.h"
#include "timerMainThread.h"
#include "tvusbRecords.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWeakPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <osg/ref_ptr>
#include <set>
#include <vector>

class ActorModel;
class CalibrationShellLink;
class ModelConnection;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidgetItem;

namespace Ui {
class StandPosWidget;
}

class StandPosWidget : public QWidget {
    Q_OBJECT
public:
    // link may be null (no actor list): then no actor ever becomes current. clock: the timer
    // thread's counter; the steady clock when null.
    StandPosWidget(QWidget* parent, CalibrationShellLink* link, std::shared_ptr<TimerClock> clock = nullptr);
    ~StandPosWidget() override;

    static constexpr int TickMs = 50;
    // Texts of a finished calibration, as the actor list keeps them.
    static QString calibratedText();
    static QString calibratedWithFaultsText();
    static QString failedText();

    void setCountdownText(const QString& text, int fontSize, bool highlight);
    void resetCalibrationState();
    void refreshNodeList();

    Ui::StandPosWidget* ui = nullptr;

    // The panel's own widgets, for code that drives or reads them as the user would.
    QPushButton* startButton() const;
    QLabel* statusLabel() const;
    QLabel* tipsLabel() const;
    QProgressBar* zPoseBar() const;
    QProgressBar* iPoseBar() const;
    QCheckBox* floorCheckBox() const;
    QCheckBox* unity3DCheckBox() const;

    uint32_t currentPackage = 0;
    QWeakPointer<QObject> currentItem;
    osg::ref_ptr<ActorModel> currentActorModel;
    QTimer compassTimer;
    timerMainThread timerThread;

    int isCalibrating = 0;
    int tickCount = 0;
    uint32_t commandTick = 0;
    uint16_t commandTickLow = 0;
    int tickTimerId = 0;
    int checkTimerId = 0;
    std::vector<SensorFrame> frameScratch;
    PoseSamples samples;
    std::map<int, osg::Vec3f> zPoseMeans; // per node key, from the Z window
    // Per full node address of the calibrated suit: the calibrating byte of its last frame seen by
    // the check. Emptied by every start.
    std::map<uint32_t, int> enteredCalibration;
    std::set<uint32_t> reportedCalibrating; // addresses that reported calibrating at least once
    // Receive clock of the frame hub when the current pose was shown: a frame stamped earlier was
    // not measured in that pose.
    qint64 poseShownMs = 0;
    // Per node address: the receive stamp of its frame last sampled in the current pose, so that
    // ticks that come back to back do not count one frame twice.
    std::map<uint32_t, qint64> lastSampledMs;

signals:
    void startStandarding();

public slots:
    void onCurrentActor(uint package);
    void onCompassTimer();
    void onCheckCompassClicked();
    void onPosItemClicked(QTreeWidgetItem* item, int column);
    void onShowFloorChecked(int state);
    void onShowUnity3DChecked(int state);
    void onBack2OriginalPoint();

    void onAutoStartStandard();
    void onTimerAutoStandard(int id);
    void onTimerAutoStandard();
    void onTimerCheckStandardStatus();
    void onSetStandardStatus(QString text);
    int calculateAndShowCurStandardingStatus();

    // As high as its parts need at a width: the picture is square, the rest stands below it.
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sendCalibrate(bool resend);
    void showPose(const char* text);
    // onlyMissing: only nodes that have no sample of this pose yet (the close of a pose's window).
    void sample(bool iPose, bool onlyMissing = false);
    void holdPose(int elapsedMs, QProgressBar* bar, bool iPose);
    void finish();
    // Empty when the rows were written, else why not.
    QString evaluate(ModelConnection& connection);
    void showFailureReason(bool shown);
    static QString nodeLabel(int nodeKey);
    void showInformation(const char* styleSheet);

    CalibrationShellLink* link = nullptr;
    QSharedPointer<ModelConnection> calibratedConnection; // held for the running calibration
    int previousState = 0;
};
