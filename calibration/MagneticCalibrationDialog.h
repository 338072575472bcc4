#pragma once
// The magnetic calibration page: for the 17 body nodes of one suit, whether each holds a stored
// magnetic field and whether it sits in a strong field, and the clearing of stored fields before
// the nodes are turned through three orientations. Embedded in the calibration notice dialog.
// GUI thread only; the status reports arrive queued from the reader and frame-buffer threads.

#include "TimerClock.h"

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;
class tvusb;

namespace Ui {
class MagneticCalibrationDialog;
}

class MagneticCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr uint NoSuit = 999;
    static constexpr int NodeCount = 17;
    // Pacing of the clear commands, as the nodes expect them.
    static constexpr qint64 SingleRepeatMs = 20;
    static constexpr qint64 AllNodesGapMs = 5;
    static constexpr qint64 ClearWindowMs = 1000;

    // clock: the clear commands' pacing; the steady clock when null.
    explicit MagneticCalibrationDialog(QWidget* parent = nullptr,
                                       std::shared_ptr<TimerClock> clock = nullptr);
    ~MagneticCalibrationDialog() override;

    uint32_t currentSuit = NoSuit;
    std::array<bool, NodeCount> inStrongField{};

    // The form from MagneticCalibrationDialog.ui; the members below point into it.
    Ui::MagneticCalibrationDialog* ui = nullptr;
    QLabel* actorNameLabel = nullptr;
    QTableWidget* nodeCalibrationTable = nullptr;
    QPushButton* clearAllMagneticBtn = nullptr;
    QAction* clearNodeAction = nullptr;
    // Polls the clock while a clear runs; the event loop keeps running in between.
    QTimer clearTimer;

    QString cellText(int column) const;
    bool clearing() const { return clearMode != Mode::Idle; }

public slots:
    void onSetCurActor(uint package, QString name);
    void onUpdateMagneticStatus(uint package, uint id, bool inField);
    void onShowMagneticCalibrateStatus(uint package, uint id, bool stored);
    void onUpdateNodeLinkedStatus(uint package, uint id, int status);
    void onConnectionListMenu(const QPoint& point);
    void onClearNodeCalibrationData();
    void onClearAllNodesCalibrationData();
    // The notice dialog's store of "不再提示" (nothing here is connected to it).
    void onChangeNoticeStatus(int state);
    // One step of a running clear: sends what is due by the clock, stops when the time is up.
    void onClearStep();

signals:
    // Each clear command as it is handed to the device library, and the end of a clear.
    void clearSent(uint target);
    void clearFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The node table's height in the form.
    static constexpr int DesignedTableHeight = 50;
    // The node table as high as its header and its one row need, as the style draws them.
    void fitNodeTable();
    enum class Mode { Idle, OneNode, AllNodes };
    qint64 nowMs() const;
    // Body node number of a report for the current suit, or -1.
    int columnOf(uint package, uint id) const;
    void setCell(int column, const QString& text);
    void send(int column);
    // All-nodes clear: moves to the next column reading "√" in this pass; false at the pass's end.
    bool nextStoredColumn();
    void finishClear();

    std::shared_ptr<TimerClock> clock;
    Mode clearMode = Mode::Idle;
    qint64 clearStart = 0;
    qint64 nextDue = 0;
    int clearColumn = 0;
    bool sentInPass = false;
};
