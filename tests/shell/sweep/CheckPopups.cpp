// What the mouse brings up: each tip as the mouse rests on its widget, and each combo box's list
// opened with a click.

#include "Checker.h"
#include "DisabledReason.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Probes.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace sweep {

namespace {

// Each tip is hovered once in a sweep: the same widget with the same tip shows the same. A grey
// button once per reason it gives: each state that greys it (live, replay, no dock...) has its own.
QSet<QString> hoveredTips;
// Each combo box's list is opened once in a sweep: the same box with the same entries shows the same.
QSet<QString> openedLists;

} // namespace

// Hovered with the mouse, one after another as a user does: each widget's tip comes up with its
// whole text, on the screen, and painted whole. The mouse's rests run the event loop: the widget
// and its tip are held, not owned, and looked at only while they are there (the program takes a
// tip down and deletes it as it likes, a widget of a row may go with its row).
bool Checker::greyButton(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) && !w->isEnabled();
}

void Checker::hoverTips(const QList<QPointer<QWidget>>& widgets) {
    for (const QPointer<QWidget>& w : widgets) {
        if (!w)
            continue;
        // A grey button's tip is whatever comes up; it is judged against the button's own.
        const bool grey = greyButton(w);
        const QString ownTip = w->toolTip();
        QString tip = ownTip;
        // The reason the program gives in this state, as hovering it asks for it.
        const QString reason = grey ? disabledReason(w) : QString();
        const QString key = where(w) + QLatin1Char('\n') + tip +
                            (grey ? QStringLiteral("\ngrey: ") + reason : QString());
        // A tip the program took away since the widget was looked at leaves nothing to hover.
        if ((tip.isEmpty() && !grey) || hoveredTips.contains(key) || !w->isVisible())
            continue;
        // What of it the mouse reaches: in its window and on the screen.
        QRect shown = visiblePart(w);
        const QRect screen = screenOf(w);
        shown &= QRect(w->mapFromGlobal(screen.topLeft()), screen.size());
        if (shown.isEmpty())
            continue;
        // A tip shows over the active window; the main window is made so as a user's click
        // on it makes it, while nothing else holds the user.
        if (!w->window()->isActiveWindow() && !QApplication::activeModalWidget() &&
            !QApplication::activePopupWidget()) {
            QApplication::setActiveWindow(w->window());
            waitUntil([&w] { return !w || w->window()->isActiveWindow(); }, rest::Deadline);
        }
        if (!w || !w->window()->isActiveWindow())
            continue;
        hoveredTips.insert(key);
        const QPoint at = w->mapToGlobal(shown.center());
        QPointer<QWidget> label;
        const auto tipUp = [&] {
            label = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    label = top;
            return label && (grey || QToolTip::text() == tip);
        };
        // From its edge into it, so that it sees the mouse come; if that rest brought
        // nothing, from the middle of the window after a pause, twice at most (a user moves
        // the mouse away and back).
        bool up = false;
        bool went = false;
        for (int tries = 0; tries < 3 && !up && w; ++tries) {
            // The last tip, where it lies over this widget, goes first: the mouse would rest
            // on it instead.
            const QRect over(w->mapToGlobal(shown.topLeft()), shown.size());
            const auto tipOver = [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->inherits("QTipLabel") && top->isVisible() &&
                        top->frameGeometry().intersects(over))
                        return true;
                return false;
            };
            if (tipOver()) {
                QToolTip::hideText();
                waitUntil([&] { return !tipOver(); }, 1000);
            }
            // Whatever tip comes up over a grey button is taken for its own: none may show before.
            if (grey) {
                QToolTip::hideText();
                waitUntil(
                    [] {
                        for (QWidget* top : QApplication::topLevelWidgets())
                            if (top->inherits("QTipLabel") && top->isVisible())
                                return false;
                        return true;
                    },
                    1000);
            }
            if (tries > 0 && w) {
                QToolTip::hideText();
                QCursor::setPos(w->window()->mapToGlobal(w->window()->rect().center()));
                settle(2200);
            }
            if (!w)
                break;
            QCursor::setPos(w->mapToGlobal(QPoint(shown.left(), shown.center().y())));
            settle(10);
            QCursor::setPos(at);
            up = waitUntil(tipUp, tries == 0 ? 5000 : 10000);
            // Looked at once it has stood a moment: a tip taken down meanwhile is brought up
            // again as a user would, by resting on the widget once more.
            if (up) {
                settle(30);
                up = w && label && label->isVisible() && (grey || QToolTip::text() == tip);
                went = went || !up;
            }
        }
        // The widget itself went while the mouse rested on it: nothing of it is left to judge.
        if (!w)
            continue;
        if (grey) {
            // Grey, it must say why: a tip that comes up, and not the one it shows enabled.
            const QString shownTip = up ? QToolTip::text() : QString();
            if (shownTip.isEmpty()) {
                QWidget* under = QApplication::widgetAt(QCursor::pos());
                say(w,
                    QStringLiteral("is grey and says not why: no tip comes up as the mouse rests on it (its "
                                   "own tip \"%1\"; the mouse at %2,%3 is over %4)")
                        .arg(ownTip)
                        .arg(QCursor::pos().x())
                        .arg(QCursor::pos().y())
                        .arg(under ? where(under) : QStringLiteral("nothing")));
                continue;
            }
            if (shownTip == ownTip) {
                say(w, QStringLiteral("is grey and says not why: its tip \"%1\" is the one it shows enabled")
                           .arg(shownTip));
                continue;
            }
            // The reason of this state, not one left over from another (the state may have moved on
            // while the mouse rested).
            if (const QString now = disabledReason(w); !reason.isEmpty() && shownTip != reason && shownTip != now) {
                say(w, QStringLiteral("is grey for \"%1\", but its tip says \"%2\"").arg(reason, shownTip));
                continue;
            }
            tip = shownTip;
        }
        if (!up) {
            QWidget* under = QApplication::widgetAt(QCursor::pos());
            say(w, QStringLiteral("its tip \"%1\" does not %2 as the mouse rests on it (%3; the mouse "
                                  "at %4,%5 is over %6)")
                       .arg(tip, went ? QStringLiteral("stay up for a moment") : QStringLiteral("come up"),
                            QToolTip::isVisible()
                                ? QStringLiteral("\"") + QToolTip::text() + QStringLiteral("\" shows")
                                : QStringLiteral("no tip shows"))
                       .arg(QCursor::pos().x())
                       .arg(QCursor::pos().y())
                       .arg(under ? where(under) : QStringLiteral("nothing")));
            continue;
        }
        // From here on nothing runs the event loop: the tip and its widget stay as they are.
        checkTextSizes(label, w, QStringLiteral("its tip"));
        auto* tipLabel = qobject_cast<QLabel*>(label);
        if (!screenOf(label).contains(label->frameGeometry()))
            say(w, QStringLiteral("its tip \"%1\" reaches past the screen: %2")
                       .arg(tip, sidesOut(label->frameGeometry(), screenOf(label))));
        if (tipLabel && !Qt::mightBeRichText(tip)) {
            const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect inside = tipLabel->contentsRect();
            const QImage text = image.copy(inside);
            const QRgb under = background(text);
            const auto [contrast, colour] = contrastOf(text, under);
            const int threshold = std::max(1, contrast / 2);
            const PaintedInk ink(text, threshold);
            const QRect painted = ink.box(QRect(QPoint(0, 0), text.size()));
            int whole = 0;
            for (const QString& line : tip.split(QLatin1Char('\n')))
                whole = std::max(whole, PaintedInk::widthOf(line, label->font(), colour, under, threshold));
            // A tip of one line that Qt wrapped to fit the screen shows it in pieces, one per band
            // of ink: together they are as wide as the whole line.
            int shownWidth = painted.isNull() ? 0 : painted.width();
            if (!tip.contains(QLatin1Char('\n')) && tipLabel->wordWrap()) {
                shownWidth = 0;
                int bands = 0;
                for (int y = 0, from = -1; y <= text.height(); ++y) {
                    const bool inked = y < text.height() && !ink.box(QRect(0, y, text.width(), 1)).isNull();
                    if (inked && from < 0)
                        from = y;
                    if (!inked && from >= 0) {
                        shownWidth += ink.box(QRect(0, from, text.width(), y - from)).width();
                        ++bands;
                        from = -1;
                    }
                }
                whole += 2 * std::max(0, bands - 1);
            }
            if (contrast < MinTextContrast || shownWidth + 2 < whole)
                say(w, QStringLiteral("its tip \"%1\" shows %2 of its %3 px (%4 x %5 px, ink contrast %6)")
                           .arg(tip)
                           .arg(shownWidth)
                           .arg(whole)
                           .arg(label->width())
                           .arg(label->height())
                           .arg(contrast));
        }
    }
    // The next tip comes at once while this one shows: the user goes on to the next widget.
    QToolTip::hideText();
    if (!widgets.isEmpty() && form)
        QCursor::setPos(screenOf(form).bottomRight());
}

// A combo box's list as a user opens it with a click: on the screen, each entry's text whole
// in its row as item views' rows are judged, painted at a size a reader reads; closed again
// with Escape, its choice unchanged. The box, its list and the list's window are held across the
// clicks and waits, and looked at only while they are there.
void Checker::checkComboList(QComboBox* box) {
    const QPointer<QComboBox> combo(box);
    if (!combo->isEnabled() || combo->count() == 0 || visiblePart(combo).isEmpty() || !combo->isVisible())
        return;
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    const QString key =
        QStringLiteral("%1\n%2\n%3").arg(where(combo)).arg(combo->width()).arg(entries.join('\n'));
    if (openedLists.contains(key))
        return;
    openedLists.insert(key);
    const QPointer<QAbstractItemView> view = combo->view();
    const QPointer<QWidget> popup = view->window();
    const int chosen = combo->currentIndex();
    // An editable box opens its list from its arrow; the others from anywhere on them.
    QPoint at = visiblePart(combo).center();
    if (combo->isEditable()) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        at = combo->style()
                 ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo)
                 .center();
    }
    const auto open = [&] { return combo && view && popup && popup->isVisible() && view->isVisible(); };
    // Opened, and looked at once whatever moves it into place has ended; a list that closed by
    // itself meanwhile (the window lost the focus for a moment) is opened again, as a user would.
    bool opened = false;
    bool stayed = false;
    for (int tries = 0; tries < 3 && !stayed && combo; ++tries) {
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, at);
        if (!waitUntil(open, rest::Deadline))
            continue;
        opened = true;
        const QString restless = rest::waitForRest(popup);
        stayed = open();
        if (stayed && !restless.isEmpty()) {
            say(combo, QStringLiteral("its list: ") + restless);
            combo->hidePopup();
            shot = QImage();
            return;
        }
    }
    if (!stayed) {
        if (combo)
            say(combo, opened ? QStringLiteral("its list does not stay open after a click")
                              : QStringLiteral("its list does not open at a click"));
        shot = QImage();
        return;
    }
    if (!screenOf(popup).contains(popup->frameGeometry()))
        say(combo, QStringLiteral("its list (%1 x %2 px) reaches past the screen: %3")
                       .arg(popup->width())
                       .arg(popup->height())
                       .arg(sidesOut(popup->frameGeometry(), screenOf(popup))));
    checkView(view);
    paintedRows(view);
    if (!open()) {
        shot = QImage();
        return;
    }
    checkTextSizes(popup, combo, QStringLiteral("its list's entry"));
    QWidget* keys = popup->focusWidget() ? popup->focusWidget() : view.data();
    QTest::keyClick(keys, Qt::Key_Escape);
    if (!waitUntil([&] { return !popup || !popup->isVisible(); }, rest::Deadline) && combo) {
        say(combo, QStringLiteral("its list does not close at Escape"));
        combo->hidePopup();
    }
    if (combo && combo->currentIndex() != chosen) {
        say(combo, QStringLiteral("Escape on its list changed its choice from \"%1\" to \"%2\"")
                       .arg(combo->itemText(chosen), combo->currentText()));
        combo->setCurrentIndex(chosen);
    }
    shot = QImage();
}

} // namespace sweep
