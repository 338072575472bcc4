// Each kind of widget's text or number against the room its style leaves it, and as its pixels
// show it: labels, buttons (their icons and boxes), edits, counters, combo boxes, tabs, group-box
// and dock titles, progress bars, menus, header sections and the status bar's own message.

#include "Checker.h"
#include "HeaderFit.h"
#include "LCDNumber.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Probes.h"
#include "Sweep.h"
#include "Tarnwick.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionDockWidget>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionProgressBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace sweep {

void Checker::checkLabel(QLabel* label) {
    if (label->text().isEmpty() || Qt::mightBeRichText(label->text()))
        return;
    const int shown = visiblePart(label).width();
    if (label->wordWrap()) {
        const int need = label->heightForWidth(label->width());
        if (need > label->height())
            report(label, label->text(), need, label->height(), "px of height");
        textInk(label, label->contentsRect(), QStringLiteral("its text"), label->text(), label->font(),
                false);
        return;
    }
    const int need = label->minimumSizeHint().width();
    if (need > std::min(label->width(), shown))
        report(label, label->text(), need, std::min(label->width(), shown));
    // Its lines of text with the label's margins and frame, the last line by its ink (not the
    // line's leading), against its height.
    const QFontMetrics fm(label->font());
    const int needHeight =
        label->minimumSizeHint().height() - fm.height() + fm.tightBoundingRect(label->text()).height();
    const int shownHeight = std::min(label->height(), visiblePart(label).height());
    if (needHeight > shownHeight)
        report(label, label->text(), needHeight, shownHeight, "px of height");
    textInk(label, label->contentsRect(), QStringLiteral("its text"),
            label->buddy() ? shownText(label->text()) : label->text(), label->font(), true);
}

void Checker::checkButton(QAbstractButton* button) {
    const QString text = shownText(button->text());
    const QFontMetrics fm(button->font());
    const int shown = visiblePart(button).width();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect contents = button->contentsRect();
    auto* check = qobject_cast<QCheckBox*>(button);
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // The menu's arrow is drawn inside the contents, at their right.
        if (push->menu())
            contents.setRight(contents.right() -
                              button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button));
    } else if (check) {
        contents = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        // Its box is looked at on the screen, scrolled to with the event loop running.
        const QPointer<QAbstractButton> held(button);
        checkIndicator(check);
        if (!held)
            return;
    } else if (qobject_cast<QRadioButton*>(button)) {
        contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    }
    auto* tool = qobject_cast<QToolButton*>(button);
    // A button without text that has an icon or a tip to say what it does stands for its
    // icon (a bare one is a grip or a swatch).
    if ((tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) ||
        (text.isEmpty() && (tool || qobject_cast<QPushButton*>(button)) &&
         (!button->icon().isNull() || !button->toolTip().isEmpty()))) {
        checkIcon(button, contents);
        return;
    }
    if (text.isEmpty())
        return;
    int need = fm.horizontalAdvance(text);
    const int iconPart =
        !button->icon().isNull() && qobject_cast<QPushButton*>(button) ? button->iconSize().width() + 4 : 0;
    need += iconPart;
    const int have = std::min(contents.width(), shown);
    if (need > have)
        report(button, text, need, have);
    // The text's ink inside what the style leaves of the height (its frame, border and
    // padding taken off).
    const int haveHeight = (contents & visiblePart(button)).height();
    const int ink = fm.tightBoundingRect(text).height();
    if (ink > haveHeight)
        report(button, text, ink, haveHeight, "px of height");
    // A push button centres its icon and text together: the text's part, the icon left out.
    QRect textPart = contents;
    if (qobject_cast<QPushButton*>(button))
        textPart = QRect(contents.center().x() - need / 2 + iconPart - 1, contents.top(), need - iconPart + 2,
                         contents.height()) &
                   contents;
    textInk(button, textPart, QStringLiteral("its text"), text, button->font(), true);
}

// A button that shows only an icon has one set, and it is painted: pixels that stand out
// from the button's face.
void Checker::checkIcon(QAbstractButton* button, const QRect& contents) {
    auto* tool = qobject_cast<QToolButton*>(button);
    const bool arrow = tool && tool->arrowType() != Qt::NoArrow;
    const QString name = QStringLiteral("icon-only button \"%1\"").arg(button->toolTip());
    if (button->icon().isNull() && !arrow)
        say(button, name + QStringLiteral(": has no icon"));
    // What shows of it: a theme's padding may leave the icon less room than it takes.
    Q_UNUSED(contents);
    const QRect room = button->rect() & visiblePart(button);
    if (room.width() < 4 || room.height() < 4) {
        say(button, name + QStringLiteral(": no room shows for its icon"));
        return;
    }
    // Its picture with the icon against its picture without: what the icon adds.
    if (button->icon().isNull())
        return;
    const QIcon icon = button->icon();
    const QImage with = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    button->setIcon(QIcon());
    const QImage without = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    button->setIcon(icon);
    int standingOut = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            if (difference(with.pixel(x, y), without.pixel(x, y)) > 40)
                ++standingOut;
    if (standingOut < MinIconPixels)
        say(button, name + QStringLiteral(": its icon is not painted (%1 px stand out, needs %2)")
                               .arg(standingOut)
                               .arg(MinIconPixels));
}

// An unticked box is drawn: its indicator stands out from what lies around it.
void Checker::checkIndicator(QCheckBox* box) {
    // The status bar's two device lamps are pictures, not boxes to tick.
    if (box->isChecked() || box->objectName() == QLatin1String("chargeStatusCheck") ||
        box->objectName() == QLatin1String("usbStatusCheck"))
        return;
    QStyleOptionButton option;
    option.initFrom(box);
    option.state |= QStyle::State_Off;
    option.text = box->text();
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box) & visiblePart(box);
    if (indicator.isEmpty()) {
        say(box, QStringLiteral("\"%1\": its box lies out of sight").arg(shownText(box->text())));
        return;
    }
    const QImage around = onScreen(box, box->rect());
    if (around.isNull())
        return;
    const QImage image = onScreen(box, indicator);
    if (image.isNull())
        return;
    const QRgb under = background(around);
    int standingOut = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (difference(image.pixel(x, y), under) > 24)
                ++standingOut;
    // At least half the outline of the box.
    const int need = indicator.width() + indicator.height();
    if (standingOut < need)
        found << QString("%1 \"%2\": its unticked box is not drawn (%3 of %4 px stand out, needs %5)")
                     .arg(where(box), shownText(box->text()))
                     .arg(standingOut)
                     .arg(indicator.width() * indicator.height())
                     .arg(need);
}

void Checker::checkEdit(QLineEdit* edit) {
    const bool placeholder = edit->text().isEmpty();
    const QString text = placeholder ? edit->placeholderText() : edit->text();
    if (text.isEmpty() || edit->echoMode() != QLineEdit::Normal)
        return;
    // Where the edit draws its text: the style's contents of its frame, less the text margins
    // and the edit's own two pixels each side.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    contents = contents.marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0);
    const QRect shown = contents & visiblePart(edit);
    const QFontMetrics fm(edit->font());
    // A placeholder is cut short in the room the text has, not scrolled.
    const QString name = placeholder ? QStringLiteral("placeholder ") + text : text;
    const int need = fm.horizontalAdvance(text);
    if (need > shown.width())
        report(edit, name, need, shown.width());
    // Its ink, not the line's leading, must fit the height.
    const int ink = fm.tightBoundingRect(text).height();
    if (ink > shown.height())
        report(edit, name, ink, shown.height(), "px of height");
    // Painted: the placeholder's ink as well as a typed text's. The text cursor stands
    // beside it.
    textInk(edit, shown.adjusted(-2, 0, 2, 0),
            placeholder ? QStringLiteral("its placeholder") : QStringLiteral("its text"), text, edit->font(),
            true);
}

// A counter's digits are whole: no lit segment touches the top or bottom row of what shows of
// its contents, and the number fits its digits.
void Checker::checkCounter(QLCDNumber* lcd) {
    if (lcd->checkOverflow(lcd->value()))
        say(lcd, QStringLiteral("%1 does not fit its %2 digits").arg(lcd->value()).arg(lcd->digitCount()));
    const QRect area = lcd->contentsRect() & visiblePart(lcd);
    if (area.height() < 3) {
        say(lcd, QStringLiteral("its digits are out of sight"));
        return;
    }
    const QImage image = onScreen(lcd, area);
    if (image.isNull())
        return;
    const QRgb under = background(image);
    auto litIn = [&](int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            if (difference(image.pixel(x, y), under) > 60)
                ++n;
        return n;
    };
    const int top = litIn(0);
    const int bottom = litIn(image.height() - 1);
    if (top > 0 || bottom > 0)
        found << QString("%1 \"%2\": digits cut (%3 lit px on the top row, %4 on the bottom row of %5 px)")
                     .arg(where(lcd))
                     .arg(lcd->value())
                     .arg(top)
                     .arg(bottom)
                     .arg(area.height());
    // The number as its segments draw it: value() keeps the whole number when the display draws
    // only its last digits, and checkOverflow() takes a rounded "6 e11" for one that fits.
    const double value = lcd->value();
    if (lcd->mode() != QLCDNumber::Dec || value != std::floor(value) || std::abs(value) > 9e15)
        return;
    const QString number = QString::number(qint64(value));
    const QString drawn = drawnDigits(lcd);
    bool read = false;
    const qint64 drawnValue = drawn.toLongLong(&read);
    if (!read || drawnValue != qint64(value))
        say(lcd, QStringLiteral("draws \"%1\" for its number %2 (%3 digits)")
                     .arg(drawn, number)
                     .arg(lcd->digitCount()));
}

void Checker::checkCombo(QComboBox* combo) {
    const QString text = combo->currentText();
    // The file dialog's folder is as long as the path to it: that combo shows its end.
    if (text.isEmpty() || combo->objectName() == QLatin1String("lookInCombo"))
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = text;
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo) &
        visiblePart(combo);
    int need = QFontMetrics(combo->font()).horizontalAdvance(text);
    if (!option.currentIcon.isNull())
        need += option.iconSize.width() + 4;
    if (need > field.width())
        report(combo, text, need, field.width());
    // An editable box's text is its edit's, looked at as an edit.
    const int needHeight = QFontMetrics(combo->font()).tightBoundingRect(text).height();
    if (!combo->isEditable() && needHeight > field.height())
        report(combo, text, needHeight, field.height(), "px of height");
    if (!combo->isEditable())
        textInk(combo, field, QStringLiteral("its text"), text, combo->font(), option.currentIcon.isNull());
}

// Every tab's title whole in its tab: the room the style leaves for the text in the tab's
// rectangle (less its padding, border, icon and buttons), a title shortened with an ellipsis
// counts as cut, and the tab within what shows of the bar (not under its scroll arrows).
void Checker::checkTabs(QTabBar* bar) {
    QRect shownBar = visiblePart(bar);
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        if (arrow->isVisible())
            shownBar = shownBar.intersected(arrow->geometry().right() < bar->width() / 2
                                                ? QRect(QPoint(arrow->geometry().right() + 1, 0),
                                                        QPoint(bar->width() - 1, bar->height() - 1))
                                                : QRect(0, 0, arrow->geometry().left(), bar->height()));
    const QFontMetrics fm(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QString text = bar->tabText(i);
        if (text.isEmpty())
            continue;
        QStyleOptionTab option = TabProbe::option(bar, i);
        const QString drawn = option.text;
        option.text = text;
        const QRect textRoom =
            bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar) & shownBar;
        const int need = fm.size(Qt::TextShowMnemonic, text).width();
        const QString name = shownText(text);
        if (drawn != text)
            say(bar, QString("tab \"%1\" is drawn shortened to \"%2\"").arg(name, shownText(drawn)));
        if (need > textRoom.width())
            report(bar, QStringLiteral("tab ") + name, need, textRoom.width());
        if (fm.height() > textRoom.height())
            report(bar, QStringLiteral("tab ") + name, fm.height(), textRoom.height(), "px of height");
        // As painted: a style sheet's fixed width or padding is not in the style's measures.
        const QRect tab = bar->tabRect(i) & shownBar;
        if (!tab.isEmpty()) {
            const QRect inside = tab.adjusted(2, 2, -2, -2);
            const QImage tabPicture = onScreen(bar, inside);
            if (tabPicture.isNull())
                return;
            const QRect painted = PaintedInk(tabPicture, 60).box(QRect(QPoint(0, 0), inside.size()));
            const int whole = fm.tightBoundingRect(shownText(text)).width();
            if (painted.width() + 2 < whole)
                say(bar,
                    QString("tab \"%1\" shows %2 of its %3 px").arg(name).arg(painted.width()).arg(whole));
        }
        if (!shownBar.contains(bar->tabRect(i)))
            say(bar, QString("tab \"%1\" lies partly out of sight (%2..%3, the bar shows %4..%5)")
                         .arg(name)
                         .arg(bar->tabRect(i).left())
                         .arg(bar->tabRect(i).right())
                         .arg(shownBar.left())
                         .arg(shownBar.right()));
    }
}

// A group box's title where the style puts it, within the box.
void Checker::checkGroupTitle(QGroupBox* box) {
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable()) {
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    }
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QRect shown = label & visiblePart(box);
    const QFontMetrics fm(box->font());
    const QString text = shownText(box->title());
    const int need = fm.horizontalAdvance(text);
    if (need > shown.width())
        report(box, QStringLiteral("title ") + text, need, shown.width());
    if (fm.height() > shown.height())
        report(box, QStringLiteral("title ") + text, fm.height(), shown.height(), "px of height");
}

// A dock's title in its title bar: the room the style leaves beside the bar's buttons. A
// title widget of the dock's own is made of widgets, looked at as such.
void Checker::checkDockTitle(QDockWidget* dock) {
    // A dock tabbed behind another shows nothing, its title neither.
    if (dock->titleBarWidget() || dock->isFloating() || dock->windowTitle().isEmpty() ||
        visiblePart(dock).isEmpty())
        return;
    const QDockWidget::DockWidgetFeatures features = dock->features();
    QStyleOptionDockWidget option;
    option.initFrom(dock);
    option.title = dock->windowTitle();
    option.closable = features & QDockWidget::DockWidgetClosable;
    option.movable = features & QDockWidget::DockWidgetMovable;
    option.floatable = features & QDockWidget::DockWidgetFloatable;
    option.verticalTitleBar = features & QDockWidget::DockWidgetVerticalTitleBar;
    // Its title bar's picture may scroll it into sight with the event loop running.
    const QPointer<QDockWidget> held(dock);
    paintedDockTitle(dock, option.verticalTitleBar);
    if (option.verticalTitleBar || !held)
        return;
    // The bar is as high as its buttons or its text with the style's margins.
    int buttons = 0;
    for (QAbstractButton* button :
         dock->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
            buttons = std::max(buttons, button->sizeHint().height());
    const QFontMetrics fm(dock->font());
    const int margin = dock->style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, dock);
    option.rect = QRect(0, 0, dock->width(), std::max(buttons + 2, fm.height() + 2 * margin));
    const QRect room =
        dock->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock) & visiblePart(dock);
    const QString text = shownText(dock->windowTitle());
    const int need = fm.horizontalAdvance(text);
    if (need > room.width())
        report(dock, QStringLiteral("title ") + text, need, room.width());
    if (fm.height() > room.height())
        report(dock, QStringLiteral("title ") + text, fm.height(), room.height(), "px of height");
}

// The title as the title bar paints it, with the theme's padding and border: the bar is what
// lies before the dock's contents (left of them when the bar stands upright), its own buttons
// left out; the title's ink there is as long as the whole title.
void Checker::paintedDockTitle(QDockWidget* dock, bool vertical) {
    const QWidget* inside = dock->widget();
    if (!inside || !inside->isVisible())
        return;
    QRect bar = vertical ? QRect(0, 0, inside->geometry().left(), dock->height())
                         : QRect(0, 0, dock->width(), inside->geometry().top());
    for (QAbstractButton* button :
         dock->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!button->isVisible() || !button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
            continue;
        const QRect b = button->geometry();
        if (vertical && b.center().y() < dock->height() / 2)
            bar.setTop(std::max(bar.top(), b.bottom() + 1));
        else if (vertical)
            bar.setBottom(std::min(bar.bottom(), b.top() - 1));
        else if (b.center().x() > dock->width() / 2)
            bar.setRight(std::min(bar.right(), b.left() - 1));
        else
            bar.setLeft(std::max(bar.left(), b.right() + 1));
    }
    // The bar's border is not the title.
    bar = bar.adjusted(2, 2, -2, -2);
    const QString title = shownText(dock->windowTitle());
    if (bar.width() < 4 || bar.height() < 4) {
        say(dock, QStringLiteral("its title \"%1\" has no room in its title bar (%2 x %3 px)")
                      .arg(title)
                      .arg(bar.width())
                      .arg(bar.height()));
        return;
    }
    const QRect shown = bar & visiblePart(dock);
    if (shown.isEmpty())
        return;
    const QImage image = picture(dock, shown);
    if (image.isNull())
        return;
    const QRgb under = background(image);
    const auto [contrast, colour] = contrastOf(image, under);
    const int threshold = std::max(1, contrast / 2);
    const QRect painted = PaintedInk(image, threshold).box(QRect(QPoint(0, 0), image.size()));
    const int length = painted.isNull() ? 0 : vertical ? painted.height() : painted.width();
    const int whole = PaintedInk::widthOf(title, dock->font(), colour, under, threshold);
    if (contrast < MinTextContrast)
        say(dock,
            QStringLiteral("its %1 title bar does not show its title \"%2\" (ink contrast %3, needs %4)")
                .arg(vertical ? QStringLiteral("upright") : QStringLiteral("level"), title)
                .arg(contrast)
                .arg(MinTextContrast));
    else if (length + 2 < whole)
        say(dock, QStringLiteral("its %1 title bar shows %2 of its title \"%3\"'s %4 px (ink contrast %5)")
                      .arg(vertical ? QStringLiteral("upright") : QStringLiteral("level"))
                      .arg(length)
                      .arg(title)
                      .arg(whole)
                      .arg(contrast));
}

// A progress bar's text within what the style leaves for it.
void Checker::checkProgressText(QProgressBar* bar) {
    const QString text = bar->text();
    if (!bar->isTextVisible() || text.isEmpty() || bar->orientation() != Qt::Horizontal)
        return;
    QStyleOptionProgressBar option;
    option.initFrom(bar);
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.progress = bar->value();
    option.text = text;
    option.textAlignment = bar->alignment();
    option.textVisible = true;
    option.orientation = Qt::Horizontal;
    option.invertedAppearance = bar->invertedAppearance();
    const QRect room =
        bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar) & visiblePart(bar);
    const QFontMetrics fm(bar->font());
    const int need = fm.horizontalAdvance(text);
    if (need > room.width())
        report(bar, text, need, room.width());
    const int ink = fm.tightBoundingRect(text).height();
    if (ink > room.height())
        report(bar, text, ink, room.height(), "px of height");
}

// Every item of a menu as it is popped up: its text, and the widest shortcut of the menu (the
// column all shortcuts stand in), with the style's measures of an item, against the width the
// menu gives the item and draws of it.
void Checker::checkMenu(QMenu* menu) {
    QStyle* style = menu->style();
    int shortcuts = 0;
    QList<QAction*> items;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator() || menu->actionGeometry(action).isEmpty())
            continue;
        items << action;
        const QStyleOptionMenuItem option = MenuProbe::option(menu, action);
        const int tab = option.text.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            shortcuts =
                std::max(shortcuts, QFontMetrics(option.font).horizontalAdvance(option.text.mid(tab + 1)));
    }
    const int panel = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
    const int margin = style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu);
    const QRect drawn = menu->contentsRect().adjusted(panel + margin, panel, -panel - margin, -panel);
    const QString title = shownText(menu->title());
    for (QAction* action : items) {
        const QStyleOptionMenuItem option = MenuProbe::option(menu, action);
        const int tab = option.text.indexOf(QLatin1Char('\t'));
        const QString text = tab >= 0 ? option.text.left(tab) : option.text;
        const QFontMetrics fm(option.font);
        const QSize contents(
            fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text).width(), fm.height());
        const QSize item = style->sizeFromContents(QStyle::CT_MenuItem, &option, contents, menu);
        const QRect shown = menu->actionGeometry(action) & drawn;
        const int need = item.width() + shortcuts;
        const QString name =
            shownText(text) + (tab >= 0 ? QStringLiteral(" ") + option.text.mid(tab + 1) : QString());
        if (need > shown.width())
            found << QString("menu \"%1\" item \"%2\": needs %3 px, the menu draws %4")
                         .arg(title, name)
                         .arg(need)
                         .arg(shown.width());
        if (item.height() > shown.height())
            found << QString("menu \"%1\" item \"%2\": needs %3 px of height, has %4")
                         .arg(title, name)
                         .arg(item.height())
                         .arg(shown.height());
    }
}

void Checker::checkHeader(QHeaderView* header) {
    if (!header->model())
        return;
    const bool horizontal = header->orientation() == Qt::Horizontal;
    const QRect port = header->viewport()->rect() & visiblePart(header->viewport());
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const QString text = header->model()->headerData(i, header->orientation()).toString();
        if (text.isEmpty())
            continue;
        const int start = header->sectionViewportPosition(i);
        const int end = start + header->sectionSize(i);
        // As the style draws the section: margins, the theme's padding, a sort indicator.
        const int need = headerSectionNeed(header, i);
        if (horizontal) {
            const int have = std::min(end, port.right() + 1) - std::max(start, port.left());
            if (need > have)
                report(header, text, need, have);
        } else {
            // A row cut by the end of a list that scrolls is whole once scrolled to, as in
            // the view itself.
            auto* view = qobject_cast<QAbstractScrollArea*>(header->parentWidget());
            if (view && view->verticalScrollBar()->isVisible() && view->verticalScrollBar()->maximum() > 0 &&
                (start < port.top() || end > port.bottom() + 1))
                continue;
            const int have = std::min(end, port.bottom() + 1) - std::max(start, port.top());
            const int needHeight = QFontMetrics(header->font()).height();
            if (needHeight > have)
                report(header, text, needHeight, have, "px of height");
            if (need > port.width())
                report(header, text, need, port.width());
        }
    }
}

// A status bar's message: where the bar paints it itself (no widget of its own shows it), it
// shows whole, clear of the window's edge; and what the bar holds (the receiver's and the dock's
// lamps) stays while the message shows, rather than put aside for it.
void Checker::checkStatusBar(QStatusBar* bar) {
    const QString message = bar->currentMessage();
    if (message.isEmpty() || visiblePart(bar).isEmpty())
        return;
    for (QObject* child : bar->children()) {
        auto* held = qobject_cast<QWidget*>(child);
        // Hidden, and not by the program: the bar put it aside for its message.
        if (!held || held->isWindow() || qobject_cast<QSizeGrip*>(held) || !held->isHidden() ||
            held->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        QStringList inside;
        for (QWidget* w : held->findChildren<QWidget*>())
            if (shows(w) && !w->isHidden())
                inside << nameOf(w);
        say(held, QStringLiteral("put out of sight by the status bar while it shows its message \"%1\"%2")
                      .arg(message, inside.isEmpty() ? QString()
                                                     : QStringLiteral(", and with it ") +
                                                           inside.join(QStringLiteral(", "))));
    }
    // What the bar paints itself, and what of it shows.
    QRectF line;
    QRectF reach;
    QString says;
    for (const PaintedText& t : paintedTexts(bar))
        if (t.painter == bar && !(t.place & t.clip).isEmpty()) {
            line |= t.place;
            reach |= t.place & t.clip;
            says += t.text;
        }
    if (line.isEmpty())
        return;
    const QRect window = QRect(bar->mapFrom(bar->window(), QPoint()), bar->window()->size());
    const QRect shown = reach.toAlignedRect() & visiblePart(bar) & window;
    const QImage image = onScreen(bar, shown);
    if (image.isNull())
        return;
    const QRgb under = background(image);
    const auto [contrast, colour] = contrastOf(image, under);
    const QRect ink = contrast < MinTextContrast
                          ? QRect()
                          : PaintedInk(image, contrast / 2).box(image.rect()).translated(shown.topLeft());
    const int whole = PaintedInk::widthOf(message, bar->font(), colour, under, std::max(1, contrast / 2));
    if (ink.isNull() || ink.width() + 2 < whole || says.simplified() != message.simplified())
        say(bar, QStringLiteral("paints its message \"%1\" itself, and %2 of its %3 px show (cut at its %4)")
                     .arg(message)
                     .arg(ink.isNull() ? 0 : ink.width())
                     .arg(whole)
                     .arg(sidesOut(line.toAlignedRect(), shown)));
    else if (window.right() - ink.right() < MinEdgeGap)
        say(bar, QStringLiteral("paints its message \"%1\" %2 px from the window's edge (needs %3)")
                     .arg(message)
                     .arg(window.right() - ink.right())
                     .arg(MinEdgeGap));
}

} // namespace sweep
