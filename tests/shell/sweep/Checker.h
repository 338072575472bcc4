#pragma once
// The checker: one look at every visible widget of a form (a window, a dialog, a popped-up menu)
// and, per widget, each text or number that does not show whole, as the style draws it and as its
// pixels show it. Its judgements live in the files named beside each group below; a new kind of
// widget gets its judgement there and a line in run().

#include "Sweep.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

class QAbstractButton;
class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFont;
class QGroupBox;
class QHeaderView;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTabBar;
class QWidget;
class Slider;

namespace sweep {

class Checker {
public:
    explicit Checker(QWidget* form) : form(form) {}

    // ---- The walk over the form, and the measures the judgements share (Checker.cpp).
    QStringList run();

    // ---- Lists and the time line's scale (CheckViews.cpp).
    // Each row of a list as painted: the text the view draws in a cell is the row's whole text,
    // its ink lies inside the cell, not cut at its edges, and is as wide as the whole text, unless
    // it was shortened on purpose (an ellipsis, the whole text in the row's tip).
    void paintedRows(QAbstractItemView* view);

    // ---- The keys of the text fields (CheckKeys.cpp).
    // Every editable field of the form on every page of its tab widgets (bone lengths, names,
    // addresses, ranges, custom values...), focused by a click of the X server's pointer: Return
    // pressed through the server confirms its edit (where its text is one it accepts) and fires no
    // command, though one has Return as its key in "config.ini". Each field once, on the first
    // screen that shows it. A confirmed edit may close what the screen opened (an inline editor):
    // a screen's last judgement, after its own checks.
    QStringList returnInFields();

private:
    // ---- The walk over the form, and the measures the judgements share (Checker.cpp).
    // What a user reads or works with: texts, numbers, fields, lists, buttons, scales. Containers
    // are judged by what they hold.
    static bool shows(const QWidget* w);

    // In a dock tabbed behind another: nothing of it shows until its tab is chosen.
    static bool behindATab(const QWidget* w);

    static QString nameOf(const QWidget* w);

    static QString sidesOut(const QRect& whole, const QRect& within);

    static QRect screenOf(const QWidget* w);

    // Whether a sibling above it hides all of it (a grip over its editor).
    static bool covered(const QWidget* w);

    void report(const QWidget* w, const QString& text, int need, int have, const char* what = "px");

    void say(const QWidget* w, const QString& what) { found << where(w) + QStringLiteral(": ") + what; }

    // The window's picture, once per look; a widget in a scroll area's page is scrolled to first.
    QImage picture(QWidget* w, const QRect& rect);

    // How far the farthest pixel lies from the picture's background, and its colour.
    static std::pair<int, QRgb> contrastOf(const QImage& image, QRgb under);

    // A text's ink as painted in `room` (the widget's coordinates): standing out from what is
    // behind it, and, for one line of it, as wide as the whole text painted in its font.
    void textInk(QWidget* w, const QRect& room, const QString& label, const QString& text, const QFont& font,
                 bool measureWidth, bool vertical = false);

    // ---- The keys of the text fields (CheckKeys.cpp).
    // The fields that show now, each once.
    void returnInShownFields();

    // ---- Where it stands (CheckPlace.cpp).
    // Every window, dialogs and the main window alike, within the screen.
    void checkWindowOnScreen(const QWidget* top);

    // What paints over a parent's area: a bare container paints nothing itself, only what it holds.
    static void paintedRects(const QWidget* w, const QPoint& offset,
                             QVector<QPair<QRect, const QWidget*>>& out);

    // Where it stands: inside every ancestor (what scrolls aside), not under a sibling drawn after
    // it, not under a window above its own, and on the screen.
    void checkPlace(QWidget* w);

    // ---- Each kind of widget's text against its room (CheckTexts.cpp).
    void checkLabel(QLabel* label);

    void checkButton(QAbstractButton* button);

    // A button that shows only an icon has one set, and it is painted: pixels that stand out
    // from the button's face.
    void checkIcon(QAbstractButton* button, const QRect& contents);

    // An unticked box is drawn: its indicator stands out from what lies around it.
    void checkIndicator(QCheckBox* box);

    void checkEdit(QLineEdit* edit);

    // A counter's digits are whole: no lit segment touches the top or bottom row of what shows of
    // its contents, and the number fits its digits.
    void checkCounter(QLCDNumber* lcd);

    void checkCombo(QComboBox* combo);

    // Every tab's title whole in its tab: the room the style leaves for the text in the tab's
    // rectangle (less its padding, border, icon and buttons), a title shortened with an ellipsis
    // counts as cut, and the tab within what shows of the bar (not under its scroll arrows).
    void checkTabs(QTabBar* bar);

    // A group box's title where the style puts it, within the box.
    void checkGroupTitle(QGroupBox* box);

    // A dock's title in its title bar: the room the style leaves beside the bar's buttons. A
    // title widget of the dock's own is made of widgets, looked at as such.
    void checkDockTitle(QDockWidget* dock);

    // The title as the title bar paints it, with the theme's padding and border: the bar is what
    // lies before the dock's contents (left of them when the bar stands upright), its own buttons
    // left out; the title's ink there is as long as the whole title.
    void paintedDockTitle(QDockWidget* dock, bool vertical);

    // A progress bar's text within what the style leaves for it.
    void checkProgressText(QProgressBar* bar);

    // Every item of a menu as it is popped up: its text, and the widest shortcut of the menu (the
    // column all shortcuts stand in), with the style's measures of an item, against the width the
    // menu gives the item and draws of it.
    void checkMenu(QMenu* menu);

    void checkHeader(QHeaderView* header);

    // A status bar's message: where the bar paints it itself (no widget of its own shows it), it
    // shows whole, clear of the window's edge; and what the bar holds (the receiver's and the dock's
    // lamps) stays while the message shows, rather than put aside for it.
    void checkStatusBar(QStatusBar* bar);

    // ---- Lists and the time line's scale (CheckViews.cpp).
    void checkView(QAbstractItemView* view);

    // The time line's scale as painted: no line's pixel inside or touching a number's ink, and no
    // number cut by the edge of what shows of the slider. The groove and the handle are the
    // slider's own drawing, left out.
    void checkScale(Slider* slider);

    // ---- Tips and combo boxes' lists, as the mouse brings them up (CheckPopups.cpp).
    // Hovered with the mouse, one after another as a user does: each widget's tip comes up with its
    // whole text, on the screen, and painted whole. A grey button is hovered whatever its own tip:
    // the tip it shows must say why it is grey, so it must come up, differ from the tip the
    // button shows enabled (its own toolTip()) and be the reason the program gives in that state.
    // A grey button is hovered once per reason: a state that greys it for another is judged again.
    void hoverTips(const QList<QPointer<QWidget>>& widgets);
    static bool greyButton(const QWidget* w);

    // A combo box's list as a user opens it with a click: on the screen, each entry's text whole
    // in its row as item views' rows are judged, painted at a size a reader reads; closed again
    // with Escape, its choice unchanged.
    void checkComboList(QComboBox* combo);

    // ---- The size of every painted text (CheckTextSizes.cpp).
    // Every text painted in the window `top` at a size a reader reads: no smaller than the smallest
    // text the program's forms and theme set, by the font it is painted in (a style sheet's, an
    // item's) and by its ink where all of it shows. Each is named by the widget that painted it, or
    // by `owner` (what a tip or a list belongs to) with `what`.
    void checkTextSizes(QWidget* top, const QWidget* owner = nullptr, const QString& what = QString());

    // The form looked at: the program may close and delete it while the look waits.
    QPointer<QWidget> form;
    QStringList found;
    // The window's picture, taken once per look.
    QImage shot;
};

} // namespace sweep
