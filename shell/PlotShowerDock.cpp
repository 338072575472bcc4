#include "PlotShowerDock.h"
#include "ui_PlotShowerDock.h"

#include "GlobalObjectManage.h"
#include "frameDataBuffer.h"

#include "tvplot2d.h"

#include <QCloseEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.141592653589793;
constexpr int AngleChannels = 3;
} // namespace

PlotShowerDock::PlotShowerDock(QWidget* parent) : QDockWidget(parent), ui(new Ui::PlotShowerDock) {
    ui->setupUi(this);
    qRegisterMetaType<SensorFrame>("SensorFrame");
    GlobalObjectManage* registry = GlobalObjectManage::instance();
    if (frameDataBuffer* frames = registry->frameBuffer) {
        // Emitted in the reader threads: queued to this dock in the GUI thread.
        connect(frames, &frameDataBuffer::NewData, this, &PlotShowerDock::onReciveNewData);
    }
    setAttribute(Qt::WA_DeleteOnClose);
}

PlotShowerDock::~PlotShowerDock() {
    // The plot widget sits in plateWidget's layout: its owner deletes it while plateWidget is
    // still there, so it is deleted once.
    delete plot;
    plot = nullptr;
    delete ui;
}

void PlotShowerDock::showPlot(uint n, QStringList curveNames, QString yAxisTitle, QString labelValue,
                              QString labelName) {
    delete plot;
    plot = new tvplot2d(n, AngleChannels, curveNames, yAxisTitle, labelValue, labelName, true);
    plot->setYRange(-180, 180);
    ui->verticalLayout_2->addWidget(plot->getPlotWidget());
    channels = AngleChannels;
    node = n;
}

void PlotShowerDock::eulerAngles(const float quat[4], double angles[3]) {
    const double w = quat[0], x = quat[1], y = quat[2], z = quat[3];
    const double roll = std::atan2(2 * (w * x + y * z), w * w - x * x - y * y + z * z);
    // Rounding, or a quaternion off unit length, can push the sine past ±1.
    const double pitch = std::asin(std::clamp(2 * (w * y - x * z), -1.0, 1.0));
    const double yaw = std::atan2(2 * (w * z + x * y), w * w + x * x - y * y - z * z);
    angles[0] = roll * 180 / Pi;
    angles[1] = pitch * 180 / Pi;
    angles[2] = yaw * 180 / Pi;
}

void PlotShowerDock::onReciveNewData(const SensorFrame frame) {
    // A packet without the quaternion group carries zeros, not an orientation.
    if (!plot || frame.id != node || !carriesQuaternion(frame))
        return;
    double angles[AngleChannels];
    eulerAngles(frame.quat, angles);
    plot->addDataFrame(angles);
}

void PlotShowerDock::closeEvent(QCloseEvent* event) {
    emit closeWidget(node);
    QDockWidget::closeEvent(event);
}
