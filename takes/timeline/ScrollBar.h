#pragma once
// The range bar above the time slider: a track from rangeMinimum to rangeMaximum (frames) with a
// bar on it that marks the play range, leftValue to rightValue. The bar is dragged whole or moved
// with the arrows; an end is dragged by its grip or typed after double-clicking the grip. Every
// change is reported as sendRange. Frames are counted in 64 bits and doubles: a 600 s take at the
// fastest custom rate spans about 6e11 frames. GUI thread only.

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QPushButton;

// The track: paints the bar and lets it be dragged.
class Handle : public QFrame {
    Q_OBJECT
public:
    explicit Handle(QWidget* parent = nullptr);

    int barX = 0;
    int barY = 0;
    QPoint lastGlobalPos;
    qint64 stepCount = 0; // divisor of an arrow step
    int barLength = 0;
    bool dragging = false;

signals:
    void currentPosition(const QPoint& topLeft);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The grip of one end of the bar.
class MoveLabel : public QLabel {
    Q_OBJECT
public:
    explicit MoveLabel(QWidget* parent = nullptr);

    QPoint lastGlobalPos;
    bool pressed = false;

signals:
    void LabelDoubleClicked();
    void movePosition(int dx);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// The value editor of one end; it holds the mouse grab while it is edited.
class ScrollLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ScrollLineEdit(QWidget* parent = nullptr);

    // The width at which text shows whole, as QLineEdit's size hint adds it up: the text, the
    // line's own margins, the text and contents margins, then what the style puts around them.
    int widthFor(const QString& text) const;

signals:
    void showMoveLabel();
    // A press outside the edit while it is typed into, before the edit closes (screen position).
    void pressedOutside(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class ScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit ScrollBar(QWidget* parent = nullptr);

    // Limits and ends back to 0..60; reports the range.
    void resetRange();
    // New track limits; ends that the limit passes are pulled in. The track always spans at least
    // one frame.
    void setRangeMinimum(qint64 a);
    void setRangeMaximum(qint64 a);
    void applyLeftValue();
    void applyRightValue();
    // The grips and edits at the bar's ends, always over the track. An edit being typed into is wide enough
    // for the number at least five digits long and lies over its grip's place, inside the bar.
    void placeEndWidgets();
    // The width of an edit while it is typed into.
    int editingWidth(const ScrollLineEdit* edit) const;
    // Pixels per frame of the track; 0 before the track has a width.
    double pixelsPerUnit() const;
    // Pixels an arrow click moves the bar: the track's spare pixels over stepCount, or when that
    // is none, enough pixels for at least one frame.
    int arrowStep() const;

    QPushButton* leftArrow;
    Handle* trackHandle;
    QPushButton* rightArrow;
    ScrollLineEdit* leftEdit;
    ScrollLineEdit* rightEdit;
    MoveLabel* leftLabel;
    MoveLabel* rightLabel;
    qint64 rangeMinimum = 0;
    qint64 rangeMaximum = 60;
    int leftPixel = 0;
    int rightPixel = 0;
    double leftValue = 0;
    double rightValue = 60;

signals:
    void sendRange(double left, double right);

public slots:
    void onAddValue();
    void onReduceValue();
    void onChangeHandle();
    void setLineEditPosition(const QPoint& pt);
    void onLabelClicked();
    void onMoveLabel(int dx);
    void onShowMoveLabel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void emitEditedRange();
    void placeEdit(ScrollLineEdit* edit, int gripX);
    void openEdit(MoveLabel* label);
    void onEditPressedOutside(const QPoint& globalPos);
    // The grip under the press that closed an edit. Closing applies the typed end and may move
    // both grips, so the double-click that press began can land beside the grip it was meant for:
    // within the double-click time it opens this grip's edit, wherever it lands on the bar.
    QPointer<MoveLabel> armedGrip;
    QElapsedTimer armedAt;
    MoveLabel* takeArmedGrip();
    // An end's editing is over: its grip shows again and the edit lets the mouse go.
    void closeEdit(ScrollLineEdit* edit, MoveLabel* label);
};
