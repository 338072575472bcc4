#pragma once
// Asks for one positive whole number (1 to 999999999; the pattern calls two digits complete, but a
// single one confirmed is taken as well): the time line's custom frame rate and custom playing
// speed. The owner runs it modally: the run ends Accepted only by the confirm button, and then value
// holds the number; the cancel button, Escape and the window's close end it Rejected and leave value
// as it was. The dialog is kept and reused, so its text stays for the next time, selected in the
// field that has the focus at every run (`openEachTimeAsFirst`). GUI thread only.

#include <QDialog>

namespace Ui {
class customFrame;
}

class customFrame : public QDialog {
    Q_OBJECT
public:
    customFrame();
    ~customFrame() override;

    // The number confirmed last (0 for a field that held none); 0 when nothing was confirmed yet. A
    // cancel leaves it. A double, so that every number the field takes is kept exactly (a float
    // holds 999999999 as 1e9).
    double value = 0;
    // The largest number the field takes, as its validator says: the longest run of nines it
    // accepts whole.
    double largestValue() const;

    // What the field takes, in the words of its refusal notice.
    static QString ruleText();

public slots:
    void onConfirm();
    void onCancle();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    Ui::customFrame* ui;
};
