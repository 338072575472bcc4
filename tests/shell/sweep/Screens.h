#pragma once
// The screens: one row each, saying how a user opens a screen, how it closes and what it must show
// beyond every text whole. The table is in Screens.cpp; the checks some rows add, in ScreenChecks.cpp.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QWidget;
class QwtPlot;

namespace sweep {

struct Screen {
    std::string name;
    // As a user opens it; may run the screen's modal loop until `close` ends it.
    std::function<void()> open;
    // The window that shows the screen once it is up and settled, else null.
    std::function<QWidget*()> shown;
    // As a user closes it.
    std::function<void(QWidget*)> close;
    // What this screen must show beyond every text whole; empty when all is well.
    std::function<QStringList(QWidget*)> extra = nullptr;
    // Look at every tab's page (false: only what the user opened).
    bool everyPage = true;
};

// Every screen, in the order a user meets them.
std::vector<Screen> screens();

// Opens the screen, checks it while it is up (inside its modal loop, if it has one), closes it.
QStringList sweep(const Screen& screen);

// What some screens check beyond every text whole (ScreenChecks.cpp).
// The main window's height before the angle plot opened.
extern int heightBeforePlot;
QStringList scaleTextsWhole(QwtPlot* plot, const QString& size);
QStringList anglePlotFits(QWidget*);
QStringList slotTablesWhole(QWidget*);
QWidget* fileDialogListing();
void clickBoneButton(QPushButton* button);
QStringList fileDialogInChinese(QWidget* dialog);

} // namespace sweep
