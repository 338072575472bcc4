#include "PlotShower.h"
#include "ui_PlotShower.h"

#include "PlotSeriesData.h"
#include "SampleRing.h"

#include <QPalette>
#include <QPen>
#include <qwt_event_pattern.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_zoomer.h>
#include <qwt_text.h>

namespace {
const QColor Background(80, 80, 80);
}

PlotShower::PlotShower(const SampleRing* r, QWidget* parent)
    : QwtPlot(parent), ui(new Ui::PlotShower), ring(r) {
    ui->setupUi(this);
    setAutoFillBackground(true);
    setPalette(QPalette(Background));

    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Samples"));
    setAxisScale(QwtPlot::xBottom, 0, SampleRing::RingSize, 100);
    setAxisScale(QwtPlot::yLeft, -1, 1);

    auto* canvas = new QwtPlotCanvas;
    canvas->setObjectName(QStringLiteral("PlotCanvas"));
    canvas->setLineWidth(1);
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setBorderRadius(15);
    canvas->setPalette(QPalette(Background));
    setCanvas(canvas);

    // Left drag pans; Control + left drag zooms into a rectangle, the right button zooms out.
    auto* zoomer = new QwtPlotZoomer(canvas, true);
    zoomer->setRubberBandPen(QPen(Qt::blue));
    zoomer->setMousePattern(QwtEventPattern::MouseSelect1, Qt::LeftButton, Qt::ControlModifier);
    zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton);

    auto* panner = new QwtPlotPanner(canvas);
    panner->setAxisEnabled(QwtPlot::xBottom, false);

    auto* grid = new QwtPlotGrid;
    grid->setMajorPen(Qt::black, 0, Qt::DotLine);
    grid->setMinorPen(Qt::gray, 0, Qt::DotLine);
    grid->attach(this);

    auto* magnifier = new QwtPlotMagnifier(canvas);
    magnifier->setAxisEnabled(QwtPlot::xBottom, false);

    auto* zero = new QwtPlotMarker;
    zero->setLineStyle(QwtPlotMarker::HLine);
    zero->setYValue(0.0);
    zero->setLabel(QwtText(QStringLiteral("y = 0")));
    zero->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    zero->attach(this);

    setStyleSheet(QStringLiteral("background-color:transparent"));
}

PlotShower::~PlotShower() {
    delete ui;
}

bool PlotShower::addCurve(const QString& name, const QColor& colour, int channel) {
    for (const QwtPlotCurve* curve : curves)
        if (curve->title().text() == name)
            return false;
    auto* curve = new QwtPlotCurve(name);
    curve->setPen(colour, 0, Qt::SolidLine);
    curve->setData(new PlotSeriesData(ring, channel));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->attach(this);
    curves.append(curve);
    return true;
}

void PlotShower::createLegend() {
    plotLegend = new QwtLegend;
    plotLegend->setDefaultItemMode(QwtLegendData::Checkable);
    insertLegend(plotLegend, QwtPlot::RightLegend);
    connect(plotLegend, &QwtLegend::checked, this, &PlotShower::showItem);
    for (QwtPlotCurve* curve : curves) {
        if (auto* label = qobject_cast<QwtLegendLabel*>(plotLegend->legendWidget(itemToInfo(curve))))
            label->setChecked(true);
        curve->setVisible(true);
    }
}

void PlotShower::showItem(const QVariant& itemInfo, bool on) {
    if (QwtPlotItem* item = infoToItem(itemInfo))
        item->setVisible(on);
    replot();
}
