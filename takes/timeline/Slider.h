#pragma once
// The time slider: stands for the play range rangeStart..rangeEnd (frames) with positionCount
// slider positions over it, paints a frame scale under itself and hides its handle while the
// current frame lies outside the range. Frames are doubles: a 600 s take at the fastest custom
// rate has about 6e11 frames, past an int and past a float's whole numbers. GUI thread only.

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
    void setCurrentFrame(double f);
    void showHandle();
    void hideHandle();
    // The slider position of frame f; 0 for a range without length.
    int positionOf(double f) const;

    // The frame scale under the slider: a line at every marked frame, a long one at every fifth
    // mark. Numbers stand at long lines, as many as fit: every fifth mark when the numbers clear
    // each other there, else every 10th, 25th, 50th, 100th... so that no number runs into the next,
    // past the slider's edge or under a line. paintEvent draws exactly these marks.
    struct ScaleMark {
        int x;         // the frame's line
        int lineEnd;   // where the line ends below the top: short, long, or, over a number,
                       // with a clear row above the number's ink
        bool numbered; // the frame's number is drawn
        QString text;
        QRect textRect; // the number's ink: beside its line, clear of the slider's edges
    };
    QVector<ScaleMark> scaleMarks() const;
    // Where the scale's numbers stand (their baseline) and the least room between two of them.
    static constexpr int ScaleBaseline = 21;
    static constexpr int ScaleNumberGap = 4;
    QFont scaleFont() const;

    double rangeStart = 0;
    double rangeEnd = 60;
    int positionCount = 60;
    int savedPosition = 0;
    double currentFrame = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<ScaleMark> computeScaleMarks() const;
    // The scale depends on these alone; the slider repaints at every frame of playback, so the
    // marks are laid out again only when one of them changes.
    struct ScaleInputs {
        double start, end;
        int width, pageStep, ticks, orientation;
        QFont font;
        bool operator==(const ScaleInputs& o) const {
            return start == o.start && end == o.end && width == o.width && pageStep == o.pageStep &&
                   ticks == o.ticks && orientation == o.orientation && font == o.font;
        }
    };
    mutable ScaleInputs scaleInputs{0, 0, -1, 0, 0, 0, QFont()};
    mutable QVector<ScaleMark> scaleCache;
};
