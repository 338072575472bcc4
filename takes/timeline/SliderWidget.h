#pragma once
// The time slider with its range bar and the two edits of the bar's minimum and maximum frame:
// turns slider drags into frames (setLCDnum) and range-bar changes into the slider's play range.
// The two edits are as wide as the widest number they hold. GUI thread only.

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

    // The width at which an edit of this widget shows `digits` digits whole, as QLineEdit lays
    // its text out in the edit's style and font.
    int editWidthFor(int digits) const;
    // Both edits widened (never below the design's 50 pixels) to the widest of their texts and the
    // range bar's maximum: the maximum edit shows the take's last frame whole at any rate.
    void fitEdits();

signals:
    void setLCDnum(double frame);

public slots:
    void onSetMinValue();
    void onSetMaxValue();
    void onSetSliderPos(int pos);
    void onSetSliderRange(double l, double r);
};
