#include "tvplot2d.h"

#include "PlotParams.h"
#include "PlotWidget.h"

#include <QPointer>

tvplot2d::tvplot2d(unsigned int id, int channels, QStringList curveNames, QString yAxisTitle,
                   QString labelValue, QString labelName, bool withHistory) {
    PlotParams params;
    params.channels = channels;
    params.yAxisTitle = yAxisTitle;
    params.curveNames = curveNames;
    params.labelValue = labelValue;
    params.labelName = labelName;
    params.id = id;
    params.withHistory = withHistory;
    auto* plot = new PlotWidget(params);
    // A host that breaks the rule and deletes its container first has already deleted the widget
    // with it: the last copy then finds nothing left to delete instead of deleting it twice.
    QPointer<PlotWidget> guard(plot);
    widget = QSharedPointer<PlotWidget>(plot, [guard](PlotWidget*) { delete guard.data(); });
}

tvplot2d::tvplot2d(const tvplot2d& other) = default;

tvplot2d& tvplot2d::operator=(const tvplot2d& other) {
    // Take the other reference first: assigning an object to itself keeps its widget.
    QSharedPointer<PlotWidget> kept = other.widget;
    widget.swap(kept);
    return *this;
}

tvplot2d::~tvplot2d() = default;

void tvplot2d::addDataFrame(const double* frame) {
    if (widget)
        widget->addDataFrame(frame);
}

QWidget* tvplot2d::getPlotWidget() {
    return widget.data();
}

void tvplot2d::setYRange(double min, double max) {
    if (widget)
        widget->setYRange(min, max);
}
