#pragma once
// The plot library's whole interface: a live plot of one to four named channels. Construct it,
// set the value range, put getPlotWidget() into a layout, feed one sample of all channels at a
// time. Copies share the one widget; the last copy to go deletes it. A host that puts the widget
// into its own layout destroys its copies before that layout's widget goes. GUI thread only.

#include "tvplot2d_global.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class PlotWidget;
class QWidget;

class TVPLOT2D_EXPORT tvplot2d {
public:
    // id is the caller's and not used; withHistory keeps every sample for the history slider.
    tvplot2d(unsigned int id, int channels, QStringList curveNames, QString yAxisTitle, QString labelValue,
             QString labelName, bool withHistory);
    tvplot2d(const tvplot2d& other);
    tvplot2d& operator=(const tvplot2d& other);
    ~tvplot2d();

    // One sample: exactly `channels` values are read, in channel order.
    void addDataFrame(const double* frame);
    // The widget, for the caller's layout; the caller must not delete it.
    QWidget* getPlotWidget();
    // The value axis from min to max, with an automatic step.
    void setYRange(double min, double max);

private:
    QSharedPointer<PlotWidget> widget;
};
