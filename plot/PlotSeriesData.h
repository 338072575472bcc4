#pragma once
// One channel of a sample ring as a Qwt curve sees it: x is the ring index, y the sample.

#include <QPointF>
#include <QRectF>
#include <qwt_series_data.h>

class SampleRing;

class PlotSeriesData : public QwtSeriesData<QPointF> {
public:
    PlotSeriesData(const SampleRing* ring, int channel);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    // Fixed: the plot's scales are set explicitly, so automatic scaling never asks.
    QRectF boundingRect() const override;

private:
    const SampleRing* ring;
    int channel;
};
