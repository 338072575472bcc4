#include "SliderWidget.h"

#include "ScrollBar.h"
#include "Slider.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {
constexpr int Positions = 2000;
// The design's width of the two edits, kept while their numbers fit it.
constexpr int EditWidth = 50;
// QLineEdit's own margin left and right of its text.
constexpr int LineMargin = 2;
// The most frames the edits take: every frame up to it is a whole double, so that a frame is
// never rounded on its way to the slider and the play clock. A 600 s take at the largest custom
// rate has about 6e11.
constexpr qint64 MostFrames = qint64(1) << 53;

int digitsOf(qint64 v) {
    return int(QString::number(v).size());
}
} // namespace

SliderWidget::SliderWidget(QWidget* parent)
    : QWidget(parent), slider(new Slider(this)), minEdit(new QLineEdit(QStringLiteral("0"), this)),
      maxEdit(new QLineEdit(QStringLiteral("60"), this)), rangeBar(new ScrollBar(this)) {
    for (QLineEdit* edit : {minEdit, maxEdit}) {
        edit->setFixedWidth(EditWidth);
        edit->setStyleSheet(QStringLiteral("background:#303030;"));
        // A number typed longer than the field widens it as it comes.
        connect(edit, &QLineEdit::textChanged, this, &SliderWidget::fitEdits);
    }
    rangeBar->resetRange();

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(minEdit);
    row->addWidget(rangeBar);
    row->addWidget(maxEdit);
    outer->addLayout(row);
    outer->addWidget(slider);

    slider->setRange(0, Positions);
    slider->positionCount = Positions;
    slider->rangeStart = 0;
    slider->rangeEnd = 60;
    slider->setObjectName(QStringLiteral("horizontalSlider"));
    slider->setTickPosition(QSlider::TicksBelow);

    connect(minEdit, &QLineEdit::editingFinished, this, &SliderWidget::onSetMinValue);
    connect(maxEdit, &QLineEdit::editingFinished, this, &SliderWidget::onSetMaxValue);
    connect(slider, &Slider::sliderMoved, this, &SliderWidget::onSetSliderPos);
    connect(rangeBar, &ScrollBar::sendRange, this, &SliderWidget::onSetSliderRange);
    snapToFrames = false;
}

int SliderWidget::editWidthFor(int digits) const {
    QStyleOptionFrame option;
    option.initFrom(maxEdit);
    option.rect = maxEdit->rect();
    option.lineWidth = maxEdit->hasFrame()
                           ? maxEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, maxEdit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    // Where the edit draws its text: the style's contents of its frame, less the text margins and
    // the edit's own margin each side. The frame around it is what the full width less that leaves.
    const QRect contents = maxEdit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, maxEdit)
                               .marginsRemoved(maxEdit->textMargins());
    const int around = maxEdit->width() - contents.width() + 2 * LineMargin;
    const QFontMetrics fm = maxEdit->fontMetrics();
    // The widest digit is not 8 in every font, and a run of digits is wider than its digits'
    // rounded advances added up: the widest run of one digit, and the cursor after it.
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, fm.horizontalAdvance(QString(digits, QLatin1Char(d))));
    const int cursor = maxEdit->style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, maxEdit);
    return widest + around + cursor + 1;
}

void SliderWidget::fitEdits() {
    int digits = digitsOf(rangeBar->rangeMaximum);
    for (const QLineEdit* edit : {minEdit, maxEdit})
        digits = std::max(digits, int(edit->text().size()));
    // Measured with the style in force: a style sheet given later changes the frame.
    for (QLineEdit* edit : {minEdit, maxEdit})
        edit->ensurePolished();
    const int w = std::max(EditWidth, editWidthFor(digits));
    for (QLineEdit* edit : {minEdit, maxEdit})
        if (edit->width() != w || edit->minimumWidth() != w)
            edit->setFixedWidth(w);
}

void SliderWidget::onSetMinValue() {
    qint64 m = qMin(minEdit->text().toLongLong(), MostFrames - 1);
    const qint64 M = qMin(maxEdit->text().toLongLong(), MostFrames);
    if (m < 0 || m >= M)
        m = M - 1;
    // A maximum of 0 or less leaves no room above the minimum; the maximum edit's own rule then
    // raises it.
    if (m < 0)
        m = 0;
    minEdit->setText(QString::number(m));
    rangeBar->setRangeMinimum(m);
}

void SliderWidget::onSetMaxValue() {
    slider->showHandle();
    const qint64 m = qMin(minEdit->text().toLongLong(), MostFrames - 1);
    qint64 M = qMin(maxEdit->text().toLongLong(), MostFrames);
    if (m >= M || M <= 0)
        M = m + 1;
    maxEdit->setText(QString::number(M));
    rangeBar->setRangeMaximum(M);
    fitEdits();
}

void SliderWidget::onSetSliderPos(int pos) {
    const qint64 a = qint64(slider->rangeStart);
    const qint64 b = qint64(slider->rangeEnd);
    const double g = double(b - a) * pos / double(Positions);
    if (snapToFrames) {
        qint64 c = qint64(g);
        if (g - double(c) >= 0.5)
            c += 1;
        const double v = double(a + c);
        slider->currentFrame = v;
        emit setLCDnum(v);
        // Less than a whole frame of range has no frame to snap to: the slider stays put.
        if (b - a > 0)
            slider->setValue(int(c * Positions / (b - a)));
    } else {
        const double v = double(a) + g;
        slider->currentFrame = v;
        emit setLCDnum(v);
    }
}

void SliderWidget::onSetSliderRange(double l, double r) {
    // At least one frame of range: a shorter one has no slider positions per frame.
    if (!(r - l >= 1.0))
        r = l + 1.0;
    slider->rangeStart = l;
    slider->rangeEnd = r;
    slider->update();
    if (slider->currentFrame < l || slider->currentFrame > r) {
        slider->hideHandle();
    } else {
        slider->showHandle();
        slider->setValue(slider->positionOf(slider->currentFrame));
    }
}
