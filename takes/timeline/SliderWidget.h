#pragma once
// The time slider with its range bar and the two edits of the bar's minimum and maximum frame:
// turns slider drags into frames (setLCDnum) and range-bar changes into the slider's play range.
// GUI thread only.

#include <QWidget>

class QLineEdit;
class ScrollBar;
class Slider;

class SliderWidget : public QWidget {
    Q_OBJECT
public:
    explicit SliderWidget(QWidget* parent = nullptr);

    Slider* slider;
    QLineEdit* minEdit;
    QLineEdit* maxEdit;
    ScrollBar* rangeBar;
    bool snapToFrames = false; // drags snap to whole frames

signals:
    void setLCDnum(float frame);

public slots:
    void onSetMinValue();
    void onSetMaxValue();
    void onSetSliderPos(int pos);
    void onSetSliderRange(float l, float r);
};
