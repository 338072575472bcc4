#pragma once
// The current-frame display of the time line: a whole-number part and a hundredths part, each
// editable after a double-click; a typed value is reported as LCDvalueChange. The whole part has
// as many digits as the time line's last frame, up to hundreds of billions of frames, and the
// display widens to keep each digit its design size. GUI thread only.

#include <QLineEdit>
#include <QWidget>

class QLCDNumber;

// The editor of one part; it holds the mouse grab while it is shown.
class CLDLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CLDLineEdit(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class LCDNumber : public QWidget {
    Q_OBJECT
public:
    explicit LCDNumber(QWidget* parent = nullptr);

    // The frame shown: the whole part plus the hundredths divided by 100.
    double frame() const;
    // Shows a value's two parts. The hundredths always show two digits: 16.03 reads "16 | 03",
    // never "16 | 3", which reads as 16.3.
    void showParts(qint64 whole, int hundredths);
    // The whole part gets the digits of `largest` (at least the design's five) and the display
    // widens by a design digit's width for each digit more.
    void fitWholeDigits(qint64 largest);

    // How far the digits a display draws keep from the edges of its room inside the frame, in
    // pixels, the fewest on any side: 0 when a digit touches that edge, negative when it runs onto
    // the frame or past the widget. QLCDNumber sizes its digits by the widget's whole height and
    // width, frame included, so a frame can cut them. Measured on the display as it is styled:
    // every digit drawn as an "8" against the display left blank, then the number shown again.
    // A display that draws nothing reports the negative of its height.
    static int digitClearance(QLCDNumber* display);

    QLCDNumber* wholeDisplay;
    QLCDNumber* hundredthsDisplay;
    CLDLineEdit* wholeEditor;
    CLDLineEdit* hundredthsEditor;

signals:
    void LCDvalueChange(double frame);

public slots:
    void onSetIntValue();
    void onSetFloatValue();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void openEditor(CLDLineEdit* editor, CLDLineEdit* other, qint64 value);
    void closeEditor(CLDLineEdit* editor);
    // An editor takes its text once per opening: hiding it can finish the editing a second time.
    CLDLineEdit* openedEditor = nullptr;
};
