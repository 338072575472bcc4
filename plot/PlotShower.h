#pragma once
// The Qwt plot of a sample ring: one curve per channel over the ring's 1000 positions, a legend
// whose check boxes show and hide the curves, a grid, a y = 0 line, and zooming, panning and
// magnifying of the value axis. GUI thread.

#include <QColor>
#include <QList>
#include <QVariant>
#include <qwt_plot.h>

class SampleRing;
class QwtLegend;
class QwtPlotCurve;

namespace Ui {
class PlotShower;
}

class PlotShower : public QwtPlot {
    Q_OBJECT
public:
    PlotShower(const SampleRing* ring, QWidget* parent = nullptr);
    ~PlotShower() override;

    // A curve drawing `channel` of the ring; a second curve of the same title is not added.
    bool addCurve(const QString& name, const QColor& colour, int channel);
    // The checkable legend at the right; every curve checked and shown.
    void createLegend();

    const QList<QwtPlotCurve*>& curveList() const { return curves; }
    QwtLegend* legendWidget() const { return plotLegend; }

    // Never lower than the left axis needs to show its title and its numbers whole.
    QSize minimumSizeHint() const override;

public slots:
    void showItem(const QVariant& itemInfo, bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // How long the left axis must be: its numbers a quarter of their height apart, and its title's
    // longest piece that no line break splits.
    int leftAxisNeeds() const;

    Ui::PlotShower* ui;
    const SampleRing* ring;
    QList<QwtPlotCurve*> curves;
    QwtLegend* plotLegend = nullptr;
    QSize hintGiven; // the least size last handed to the layout
};
