/*
 * Joins a range bar, flanked by edits for the minimum and maximum frame, with a slider below it,
 * and maps the slider's 2000 integer positions onto the frame range held in the slider's
 * rangeStart and rangeEnd. The two edits check each other when editing finishes and pass the
 * result to the range bar. The bar's sendRange sets the slider's range, and each slider move is
 * turned into a frame and emitted as setLCDnum.
 */
#include "SliderWidget.h"

#include "ScrollBar.h"
#include "Slider.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// Slider positions across the whole range, whatever its length in frames.
constexpr int Positions = 2000;
}

// The edits start at 0 and 60, and the slider's range is set to match them by hand.
SliderWidget::SliderWidget(QWidget* parent)
    : QWidget(parent), slider(new Slider(this)), minEdit(new QLineEdit(QStringLiteral("0"), this)),
      maxEdit(new QLineEdit(QStringLiteral("60"), this)), rangeBar(new ScrollBar(this)) {
    for (QLineEdit* edit : {minEdit, maxEdit}) {
        edit->setFixedWidth(50);
        edit->setStyleSheet(QStringLiteral("background:#303030;"));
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

void SliderWidget::onSetMinValue() {
    int m = minEdit->text().toInt();
    const int M = maxEdit->text().toInt();
    // An invalid minimum becomes one below the maximum: 70 with a maximum of 60 gives 59.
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
    const int m = minEdit->text().toInt();
    int M = maxEdit->text().toInt();
    // A minimum of 10 with a typed maximum of 5 gives 11.
    if (m >= M || M <= 0)
        M = m + 1;
    maxEdit->setText(QString::number(M));
    rangeBar->setRangeMaximum(M);
}

void SliderWidget::onSetSliderPos(int pos) {
    const int a = int(slider->rangeStart);
    const int b = int(slider->rangeEnd);
    // Frames past rangeStart: a 0 to 60 range at position 1000 gives 30.0.
    const float g = float((b - a) * pos / double(Positions));
    if (snapToFrames) {
        // Rounds half up, so 12.5 becomes 13, and the handle is then moved onto that frame: 13 ×
        // 2000 / 60 = 433.
        int c = int(g);
        if (g - c >= 0.5f)
            c += 1;
        const float v = float(a + c);
        slider->currentFrame = v;
        emit setLCDnum(v);
        // Less than a whole frame of range has no frame to snap to: the slider stays put.
        if (b - a > 0)
            slider->setValue(c * Positions / (b - a));
    } else {
        const float v = a + g;
        slider->currentFrame = v;
        emit setLCDnum(v);
    }
}

void SliderWidget::onSetSliderRange(float l, float r) {
    // At least one frame of range: a shorter one has no slider positions per frame.
    if (!(r - l >= 1.0f))
        r = l + 1.0f;
    slider->rangeStart = l;
    slider->rangeEnd = r;
    slider->update();
    // A current frame outside the new range hides the handle; inside it, the handle moves to that
    // frame's position in the new range.
    if (slider->currentFrame < l || slider->currentFrame > r) {
        slider->hideHandle();
    } else {
        slider->showHandle();
        slider->setValue(slider->positionOf(slider->currentFrame));
    }
}
