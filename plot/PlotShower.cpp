/*
 * Builds a Qwt plot whose curves each draw one SampleRing channel through a PlotSeriesData, so
 * every replot reads the ring's current contents. addCurve attaches the curves, and createLegend
 * then adds a checkable legend whose check boxes reach showItem. The value axis can be panned,
 * magnified and rubber-band zoomed, while panning and magnifying leave the ring axis alone.
 * minimumSizeHint grows with what the left axis needs, and resizeEvent hands a changed hint to the
 * layout.
 */
#include "PlotShower.h"
#include "ui_PlotShower.h"

#include "PlotSeriesData.h"
#include "SampleRing.h"

#include <QPalette>
#include <QPen>
#include <QTextLayout>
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
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>

namespace {
const QColor Background(80, 80, 80);
}

PlotShower::PlotShower(const SampleRing* r, QWidget* parent)
    : QwtPlot(parent), ui(new Ui::PlotShower), ring(r) {
    ui->setupUi(this);
    setAutoFillBackground(true);
    setPalette(QPalette(Background));

    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Samples"));
    // The x axis is the ring index, from 0 to RingSize with a major step of 100.
    setAxisScale(QwtPlot::xBottom, 0, SampleRing::RingSize, 100);
    // Values run from -1 to 1 until setAxisScale is called again, as PlotWidget::setYRange does.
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
    // The panner and the magnifier both act only on the value axis, so the whole ring stays in
    // view.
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
    // This is a linear search by title; the same channel under a different title is still added.
    for (const QwtPlotCurve* curve : curves)
        if (curve->title().text() == name)
            return false;
    auto* curve = new QwtPlotCurve(name);
    curve->setPen(colour, 0, Qt::SolidLine);
    // The series keeps the raw ring pointer and reads it at every replot, so the ring must outlive
    // the curve.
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
    // Each check box reaches showItem, which shows or hides the item and then replots.
    connect(plotLegend, &QwtLegend::checked, this, &PlotShower::showItem);
    for (QwtPlotCurve* curve : curves) {
        // Legend widgets that are not a QwtLegendLabel are skipped, but the curve is made visible
        // either way.
        if (auto* label = qobject_cast<QwtLegendLabel*>(plotLegend->legendWidget(itemToInfo(curve))))
            label->setChecked(true);
        curve->setVisible(true);
    }
}

int PlotShower::leftAxisNeeds() const {
    const QwtScaleWidget* scale = axisWidget(QwtPlot::yLeft);
    if (!scale)
        return 0;
    int need = 0;
    const QwtScaleDraw* draw = scale->scaleDraw();
    const QwtScaleDiv& div = draw->scaleDiv();
    QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
    // The ticks are sorted so that neighbours give the gaps, whatever order scaleDiv lists them
    // in.
    std::sort(ticks.begin(), ticks.end());
    double step = 0;
    double tallest = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        tallest = std::max(tallest, draw->labelSize(scale->font(), ticks[i]).height());
        // This keeps the smallest gap between neighbouring ticks, and takes the next gap instead
        // whenever the kept one is zero.
        if (i > 0 && (step <= 0 || ticks[i] - ticks[i - 1] < step))
            step = ticks[i] - ticks[i - 1];
    }
    if (step > 0)
        need = int(std::ceil(tallest * 5 / 4 * std::abs(div.range()) / step));
    // The title reads along the axis, broken into lines where a reader may break it.
    const QwtText title = scale->title();
    if (!title.isEmpty()) {
        QTextLayout layout(title.text(), title.usedFont(scale->font()));
        QTextOption option;
        option.setWrapMode((title.renderFlags() & Qt::TextWordWrap) ? QTextOption::WordWrap
                                                                    : QTextOption::ManualWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of 0 makes each line as short as possible, so under word wrap every line is
            // one piece that cannot be broken.
            line.setLineWidth(0);
            // The widest piece plus 4 pixels; the larger of this and the tick need is returned.
            need = std::max(need, int(std::ceil(line.naturalTextWidth())) + 4);
        }
        layout.endLayout();
    }
    return need;
}

QSize PlotShower::minimumSizeHint() const {
    QSize hint = QwtPlot::minimumSizeHint();
    const QwtScaleWidget* scale = axisWidget(QwtPlot::yLeft);
    // This is the axis's current drawn length. Before layout it can be 0, and then the base hint
    // is returned unchanged.
    const double length = scale ? scale->scaleDraw()->length() : 0;
    if (!axisEnabled(QwtPlot::yLeft) || length <= 0)
        return hint;
    // What the rest of the plot takes of its height, as laid out now.
    const int others = height() - int(length);
    hint.setHeight(std::max(hint.height(), leftAxisNeeds() + others));
    return hint;
}

void PlotShower::resizeEvent(QResizeEvent* event) {
    QwtPlot::resizeEvent(event);
    // The least height is known once the axes are laid out.
    if (minimumSizeHint() != hintGiven) {
        hintGiven = minimumSizeHint();
        updateGeometry();
    }
}

void PlotShower::showItem(const QVariant& itemInfo, bool on) {
    // infoToItem gives null for info that names no attached item; the plot is replotted in either
    // case.
    if (QwtPlotItem* item = infoToItem(itemInfo))
        item->setVisible(on);
    replot();
}
