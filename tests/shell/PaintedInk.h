#pragma once
// What a picture of a widget shows, read from its pixels alone: the pixels that stand out from
// its background, the blobs they make, and the lines of a scale that run down from its top edge.
// The screen sweep judges what was painted with it, not what the widget says it painted.

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <functional>
#include <vector>

class PaintedInk {
public:
    // `threshold`: how far a colour channel must lie from the background's to count as ink.
    PaintedInk(const QImage& picture, int threshold);

    int width() const { return w; }
    int height() const { return h; }
    QRgb background() const { return under; }
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y) * w + x]; }
    // Leaves the pixels of `area` out of everything that follows.
    void clear(const QRect& area);
    // The boxes of 8-connected ink pixels of `within` (all of the picture when null), each of at
    // least `least` pixels.
    QVector<QRect> blobs(const QRect& within = QRect(), int least = 1) const;
    // The box of all ink of `within`; null when there is none.
    QRect box(const QRect& within) const;
    // How wide the ink of `text` is, painted whole in `font` and `colour` on `background`: what a
    // picture of it would show, measured the same way.
    static int widthOf(const QString& text, const QFont& font, QRgb colour, QRgb background, int threshold);
    // The box of that ink, the font resolved at `dpi` as a screen of that resolution resolves it.
    static QSize sizeOf(const QString& text, const QFont& font, QRgb colour, QRgb background, int threshold,
                        int dpi);

private:
    int w = 0;
    int h = 0;
    QRgb under = 0;
    std::vector<bool> ink;
};

class QWidget;

// The texts a widget and what it holds hand to the paint engine as they paint themselves: each
// line as drawn (shortened, in the font a style sheet or an item gave it), where it stands, what of
// it the painting could reach, and which widget painted it.
struct PaintedText {
    QString text;
    QFont font;
    // Its pixel size as painted: the font's at the screen's resolution, scaled as the painter was.
    qreal pixels = 0;
    // Its line (advance by ascent and descent) and the part of the picture the painting reached
    // then (its widget's visible part, the painter's clip), in the painted widget's coordinates.
    QRectF place;
    QRectF clip;
    // Not turned: its line runs left to right.
    bool upright = true;
    QPointer<QWidget> painter;
};
QVector<PaintedText> paintedTexts(QWidget* widget);

// A frame scale as painted: the lines that come down from the top edge, and the numbers, each the
// box of its digits' ink (digits that stand side by side, closer than a third of their height).
struct PaintedScale {
    struct Line {
        int x;
        int end; // its last row
    };
    QVector<Line> lines;
    QVector<QRect> numbers;
};
// Reads a scale from its ink; what lies in `ignore` (the slider's groove and handle) is left out.
PaintedScale readScale(PaintedInk ink, const QVector<QRect>& ignore);

// The digits a seven-segment display shows, read from its lit segments: `picture` is the whole
// display as painted, `places` the digits it lays out across its width (each of QLCDNumber's
// places: its segment as long as the display's height and width allow, a sixth of it between
// digits, the row of places centred). A place with nothing lit reads as a space, one whose lit
// segments make no digit as '?'.
QString readSegments(const PaintedInk& ink, int places, bool smallPoint);
