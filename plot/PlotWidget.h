#pragma once
// The widget a tvplot2d object hands out: a header line with the owner's label and a pause/play
// button, the plot of the last 1000 samples of one to four channels repainted every 30 ms, and,
// with history, a slider that shows any earlier stretch of 1000 samples. GUI thread only.

#include "PlotHistory.h"
#include "PlotParams.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <memory>

class PlotShower;
class QPushButton;
class QSlider;
class SampleRing;

namespace Ui {
class PlotWidget;
}

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int ReplotIntervalMs = 30;

    // Channels outside 1 to 4, or a name count that differs, leave only the header: data and
    // range calls are then ignored. historyCapacity bounds the history (records).
    explicit PlotWidget(const PlotParams& params, QWidget* parent = nullptr,
                        std::size_t historyCapacity = PlotHistory::DefaultCapacity);
    ~PlotWidget() override;

    // One sample, `channels` values.
    void addDataFrame(const double* values);
    void setYRange(double min, double max);

    int channelCount() const { return channels; }
    bool paused() const;
    bool replotting() const { return replotTimer.isActive(); }
    const SampleRing* sampleRing() const { return ring.get(); }
    const PlotHistory* history() const { return historyRecords.get(); }
    PlotShower* plotShower() const { return plot; }
    QSlider* slider() const { return historySlider; }
    QPushButton* controlButton() const;

public slots:
    void onReplot();
    void onControlBtnClicked();
    void onControlSliderMoved(int value);

private:
    void applyPauseState();

    Ui::PlotWidget* ui;
    QIcon playIcon;
    QIcon stopIcon;
    bool withHistory;
    QTimer replotTimer;
    int channels = 0;
    QSlider* historySlider = nullptr;
    std::unique_ptr<PlotHistory> historyRecords;
    PlotShower* plot = nullptr;
    std::unique_ptr<SampleRing> ring;
};
