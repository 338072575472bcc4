#pragma once
// Asks for one positive whole number (1 to 999999999; the pattern calls two digits complete, but a
// single one confirmed is taken as well): the time line's custom frame rate and custom playing
// speed. The owner runs it modally and then reads value; the dialog
// is kept and reused, so its text stays for the next time. GUI thread only.

#include <QDialog>

namespace Ui {
class customFrame;
}

class customFrame : public QDialog {
    Q_OBJECT
public:
    customFrame();
    ~customFrame() override;

    // The number confirmed last; 0 after a cancel or when nothing was confirmed yet. A double, so
    // that every number the field takes is kept exactly (a float holds 999999999 as 1e9).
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
