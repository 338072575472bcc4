/*
 * Assembles one plot: a SampleRing fed by addDataFrame, a PlotShower that draws it on a 30 ms
 * timer, and, when asked for, a PlotHistory with a slider. The checkable control button holds the
 * pause state, and pausing stops the timer. Moving the slider off its end pauses, refills the ring
 * from the chosen history stretch and redraws once. Without history, frames that arrive while
 * paused are dropped.
 */
#include "PlotWidget.h"
#include "ui_PlotWidget.h"

#include "PlotShower.h"
#include "SampleRing.h"

#include <QPixmap>
#include <QSlider>
#include <qwt_plot.h>

namespace {
const QSize IconSize(30, 30);

// Channel i takes stop i of the ramp red, magenta, blue, cyan, green, yellow, red.
const QColor ChannelColours[] = {QColor(255, 0, 0), QColor(255, 0, 255), QColor(0, 0, 255),
                                 QColor(0, 255, 255)};

const char StyleSheet[] =
    "QWidget{background:transparent;border-radius:10px;}\t\t\t\t"
    "QSlider::groove:horizontal{height: 6px;border-radius: 2px;background: #818996;}\t\t\t\t"
    "QSlider::handle:horizontal{margin-top: -8px;margin-bottom: -8px;border-width: 0px;"
    "border-style: none;image: url(./Resources/Images/slider.png);}\t\t\t\t"
    "QSlider::handle:horizontal : hover{image: url(./Resources/Images/slider.png);}\t\t\t\t"
    "QSlider::handle : horizontal : pressed{\timage: url(./Resources/Images/slider.png);}";

// A missing file gives an empty icon: the button is then drawn without one.
QIcon iconFrom(const char* path) {
    const QPixmap pixmap(QString::fromLatin1(path));
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
} // namespace

PlotWidget::PlotWidget(const PlotParams& params, QWidget* parent, std::size_t historyCapacity)
    : QWidget(parent), ui(new Ui::PlotWidget) {
    ui->setupUi(this);
    playIcon = iconFrom("Resources/Images/play.png");
    stopIcon = iconFrom("Resources/Images/stop.png");
    ui->plot_controlBtn->setIcon(stopIcon);
    ui->plot_controlBtn->setIconSize(IconSize);

    withHistory = params.withHistory;
    // Bad parameters return before the ring, plot, timer and connections exist. addDataFrame,
    // setYRange and onReplot check ring or plot for null.
    if (params.channels < 1 || params.channels > 4 || params.curveNames.size() != params.channels)
        return;

    channels = params.channels;
    // The ring is made before the plot because the shower and its curves keep this raw pointer.
    ring = std::make_unique<SampleRing>(channels);
    plot = new PlotShower(ring.get(), this);
    ui->verticalLayout->addWidget(plot);

    ui->ownerLabel->setText(params.labelName + QChar(0xFF1A) + params.labelValue);
    plot->setAxisTitle(QwtPlot::yLeft, params.yAxisTitle);
    // Curve i draws channel i in colour i. channels is at most 4 here, so ChannelColours stays in
    // range.
    for (int i = 0; i < channels; ++i)
        plot->addCurve(params.curveNames[i], ChannelColours[i], i);

    if (withHistory) {
        historyRecords = std::make_unique<PlotHistory>(historyCapacity);
        // The slider starts at SliderMax, the live end, so a fresh widget shows live data.
        historySlider = new QSlider(Qt::Horizontal, this);
        historySlider->setRange(0, PlotHistory::SliderMax);
        historySlider->setValue(PlotHistory::SliderMax);
        historySlider->setTickPosition(QSlider::TicksBothSides);
        ui->verticalLayout->addWidget(historySlider);
    }

    // This runs after every addCurve, so each curve gets a checked legend entry.
    plot->createLegend();
    setStyleSheet(QString::fromLatin1(StyleSheet));

    connect(&replotTimer, &QTimer::timeout, this, &PlotWidget::onReplot);
    connect(ui->plot_controlBtn, &QPushButton::clicked, this, &PlotWidget::onControlBtnClicked);
    if (historySlider)
        connect(historySlider, &QSlider::valueChanged, this, &PlotWidget::onControlSliderMoved);
    // Redrawing runs on the timer rather than once per frame, so frames can arrive faster than
    // repaints.
    replotTimer.start(ReplotIntervalMs);
}

PlotWidget::~PlotWidget() {
    // The curves read the ring: the plot goes first.
    delete plot;
    plot = nullptr;
    ring.reset();
    historyRecords.reset();
    delete ui;
}

QPushButton* PlotWidget::controlButton() const {
    return ui->plot_controlBtn;
}

bool PlotWidget::paused() const {
    // The button holds the pause state: checked means paused.
    return ui->plot_controlBtn->isChecked();
}

void PlotWidget::addDataFrame(const double* values) {
    if (!ring || !values)
        return;
    // With history, every frame is recorded whether or not the plot is paused.
    if (historyRecords) {
        historyRecords->append(values, channels);
        ring->push(values);
    } else if (!paused()) {
        ring->push(values);
    }
}

void PlotWidget::setYRange(double min, double max) {
    if (plot)
        plot->setAxisScale(QwtPlot::yLeft, min, max);
}

void PlotWidget::onReplot() {
    if (plot)
        plot->replot();
}

void PlotWidget::applyPauseState() {
    if (paused()) {
        // The icon shows what a click will do: while paused it shows play, while running it shows
        // stop.
        ui->plot_controlBtn->setIcon(playIcon);
        ui->plot_controlBtn->setIconSize(IconSize);
        replotTimer.stop();
    } else {
        ui->plot_controlBtn->setIcon(stopIcon);
        ui->plot_controlBtn->setIconSize(IconSize);
        replotTimer.start(ReplotIntervalMs);
    }
}

void PlotWidget::onControlBtnClicked() {
    applyPauseState();
    // This returns to the live end; the valueChanged it emits ends at the early return in
    // onControlSliderMoved.
    if (historySlider)
        historySlider->setValue(PlotHistory::SliderMax);
}

void PlotWidget::onControlSliderMoved(int value) {
    if (value == PlotHistory::SliderMax || !ring || !historyRecords)
        return;
    // setChecked emits no clicked signal, so the pause state is applied here by hand.
    ui->plot_controlBtn->setChecked(true);
    applyPauseState();
    // The ring is cleared first, so any position the stretch does not fill reads 0.0. For example,
    // with 300 records from first on, 300 positions are filled.
    ring->clear();
    historyRecords->fillRing(*ring, PlotHistory::stretchStart(value, historyRecords->count()));
    // One explicit replot, because the stopped timer no longer draws.
    onReplot();
}
