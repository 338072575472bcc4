#pragma once
// The angle plot of one sensor node: its orientation as roll, pitch and yaw in degrees, live. The
// main window opens at most one, for the node the node table asks for, and has it deleted after
// closeWidget. Frames of every node arrive queued from the reader threads; only this node's are
// plotted. GUI thread only.

#include "tvusbRecords.h"

#include <QDockWidget>
#include <QString>
#include <QStringList>

class QCloseEvent;
class tvplot2d;

namespace Ui {
class PlotShowerDock;
}

class PlotShowerDock : public QDockWidget {
    Q_OBJECT
public:
    explicit PlotShowerDock(QWidget* parent = nullptr);
    ~PlotShowerDock() override;

    // Three channels with history, value axis -180..180; the header reads
    // "labelName：labelValue".
    void showPlot(uint node, QStringList curveNames, QString yAxisTitle, QString labelValue,
                  QString labelName);

    // Roll, pitch and yaw in degrees of a quaternion w, x, y, z. A quaternion off unit length
    // still gives a pitch within ±90 rather than no number.
    static void eulerAngles(const float quat[4], double angles[3]);

    uint plottedNode() const { return node; }
    int channelCount() const { return channels; }
    tvplot2d* plotObject() const { return plot; }

signals:
    void closeWidget(uint node);

public slots:
    void onReciveNewData(const SensorFrame frame);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::PlotShowerDock* ui;
    uint node = 0;
    int channels = 0;
    tvplot2d* plot = nullptr;
};
