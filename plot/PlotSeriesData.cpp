/*
 * Adapts one ring channel to Qwt. size is always the whole ring, so every position is drawn each
 * replot, including the 0.0 positions of a ring that has not yet filled.
 */
#include "PlotSeriesData.h"

#include "SampleRing.h"

PlotSeriesData::PlotSeriesData(const SampleRing* r, int c) : ring(r), channel(c) {}

size_t PlotSeriesData::size() const {
    return SampleRing::RingSize;
}

QPointF PlotSeriesData::sample(size_t i) const {
    return QPointF(double(i), ring->read(int(i), channel));
}

QRectF PlotSeriesData::boundingRect() const {
    return QRectF(-1.0, 0.0, 2.0, 10.0);
}
