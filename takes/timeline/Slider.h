#pragma once
// The time slider: stands for the play range rangeStart..rangeEnd (frames) with positionCount
// slider positions over it, paints a frame scale under itself and hides its handle while the
// current frame lies outside the range. GUI thread only.

#include <QFont>
#include <QRect>
#include <QSlider>
#include <QString>
#include <QVector>

class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    // Shows f when it lies in the range; otherwise hides the handle and keeps the frame.
    void setCurrentFrame(float f);
    void showHandle();
    void hideHandle();
    // The slider position of frame f; 0 for a range without length.
    int positionOf(float f) const;

    // The frame scale under the slider: a line per marked frame, a number on every fifth.
    struct ScaleMark {
        int x;         // the frame's line
        bool numbered; // a long line with the frame's number
        QString text;
        QRect textRect; // where the number is drawn, kept inside the slider
    };
    QVector<ScaleMark> scaleMarks() const;
    QFont scaleFont() const;

    float rangeStart = 0;
    float rangeEnd = 60;
    int positionCount = 60;
    int savedPosition = 0;
    float currentFrame = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
