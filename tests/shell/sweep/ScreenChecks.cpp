// What some screens must show beyond every text whole: the angle plot's axes, the firmware
// dialog's slot tables, Qt's file dialogs listing their folder in the program's language.

#include "ActorOperationsDock.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "PlotShowerDock.h"
#include "Screens.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "UpdateNodeDialog.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"
#include "tvplot2d.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextLayout>
#include <QTreeView>

#include <cmath>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

namespace sweep {

int heightBeforePlot = 0;

// A Qwt axis as its pixels show it: its title's ink whole in the scale widget and clear of whatever
// cuts the widget (the canvas, the dock), and each number of its scale inside the widget, apart
// from its neighbours and painted whole.
QStringList scaleTextsWhole(QwtPlot* plot, const QString& size) {
    QStringList found;
    const int threshold = MinTextContrast / 2;
    for (const int axis : {int(QwtPlot::yLeft), int(QwtPlot::xBottom)}) {
        QwtScaleWidget* scale = plot->axisWidget(axis);
        if (!plot->axisEnabled(axis) || !scale || !scale->isVisible())
            continue;
        const QString name =
            where(scale) +
            QStringLiteral(" (%1, at %2)").arg(axis == QwtPlot::yLeft ? "left axis" : "bottom axis", size);
        const QRect shown = visiblePart(scale);
        if (shown.isEmpty()) {
            found << name + QStringLiteral(": not on screen");
            continue;
        }
        // Scrolled into sight with the event loop running: the plot may have gone with its dock.
        const QImage image = onScreen(scale, shown).convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            return found << name + QStringLiteral(": went while it was looked at");
        const QRgb under = background(image);
        const PaintedInk ink(image, threshold);
        const bool vertical = axis == QwtPlot::yLeft;
        const QRgb textColour = scale->palette().color(QPalette::Text).rgb();
        // Where the ink of a rectangle of the widget lies, in the widget's coordinates.
        const auto inkIn = [&](const QRect& r) { return ink.box((r & shown).translated(-shown.topLeft())); };

        // The title: in the band along the widget's outer edge that Qwt keeps for it.
        const QwtText title = scale->title();
        if (!title.isEmpty()) {
            const int length = vertical ? scale->height() : scale->width();
            const int thickness = int(std::ceil(scale->titleHeightForWidth(length)));
            const QRect band = vertical ? QRect(0, 0, thickness, scale->height())
                                        : QRect(0, scale->height() - thickness, scale->width(), thickness);
            const QFont font = title.usedFont(scale->font());
            // Qwt breaks the title, when its flags let it, into lines as long as the widget, where a
            // reader may break it.
            QTextLayout layout(title.text(), font);
            QTextOption option;
            option.setWrapMode((title.renderFlags() & Qt::TextWordWrap) ? QTextOption::WordWrap
                                                                        : QTextOption::ManualWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(length);
                lines << title.text().mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            int whole = 0;
            for (const QString& line : lines)
                whole =
                    std::max(whole, PaintedInk::widthOf(line, font, title.usedColor(QColor(textColour)).rgb(),
                                                        under, threshold));
            const QRect painted = inkIn(band);
            const int seen = painted.isNull() ? 0 : vertical ? painted.height() : painted.width();
            if (seen + 2 < whole)
                found << name +
                             QStringLiteral(": its title \"%1\" shows %2 of its %3 px (the widget is %4 px "
                                            "long, %5 px of it on screen)")
                                 .arg(title.text().replace(QLatin1Char('\n'), QLatin1Char(' ')))
                                 .arg(seen)
                                 .arg(whole)
                                 .arg(length)
                                 .arg(vertical ? shown.height() : shown.width());
        }

        // The numbers of the scale, each where the scale draws it.
        const QwtScaleDraw* draw = scale->scaleDraw();
        QList<double> values;
        for (const double v : draw->scaleDiv().ticks(QwtScaleDiv::MajorTick))
            if (draw->scaleDiv().contains(v))
                values << v;
        QRect previous;
        QString previousText;
        for (const double v : values) {
            const QString text = draw->label(v).text();
            if (text.isEmpty())
                continue;
            const QRect box = draw->boundingLabelRect(scale->font(), v);
            if (!shown.contains(box)) {
                found << name + QStringLiteral(": its number \"%1\" at %2,%3 %4x%5 is cut by %6")
                                    .arg(text)
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(scale->rect().contains(box) ? QStringLiteral("what holds the widget")
                                                                     : QStringLiteral("the widget's edge"));
                continue;
            }
            // A quarter of a number's height between two, or they read as one.
            const int gap = box.height() / 4;
            if (!previous.isNull() && previous.adjusted(-gap, -gap, gap, gap).intersects(box))
                found << name + QStringLiteral(": its numbers \"%1\" and \"%2\" stand closer than %3 px")
                                    .arg(previousText, text)
                                    .arg(gap);
            previous = box;
            previousText = text;
            const QRect painted = inkIn(box);
            const int whole = PaintedInk::widthOf(text, scale->font(), textColour, under, threshold);
            if ((painted.isNull() ? 0 : painted.width()) + 2 < whole)
                found << name + QStringLiteral(": its number \"%1\" shows %2 of its %3 px")
                                    .arg(text)
                                    .arg(painted.width())
                                    .arg(whole);
        }
    }
    return found;
}

QStringList anglePlotFits(QWidget*) {
    QStringList found;
    // The docks settle a moment after the plot's dock shows: judged once they stand where they
    // should, or after a while at rest.
    waitUntil(
        [] {
            PlotShowerDock* dock = window()->plotDock;
            return window()->frameGeometry().height() == heightBeforePlot && dock &&
                   dock->geometry().top() >= window()->timeLineDock->geometry().bottom() &&
                   dock->geometry().bottom() <= window()->statusBar()->geometry().top();
        },
        rest::Deadline);
    if (const QString restless = rest::waitForRest(window()); !restless.isEmpty())
        return {QStringLiteral("the angle plot opened: ") + restless};
    if (window()->frameGeometry().height() != heightBeforePlot)
        found << QString("the main window grew from %1 to %2 px as the angle plot opened")
                     .arg(heightBeforePlot)
                     .arg(window()->frameGeometry().height());
    // Held across the waits below: the plot goes with its dock when that is closed.
    const QPointer<PlotShowerDock> plotDock = window()->plotDock;
    if (!plotDock)
        return {QStringLiteral("no angle plot opened")};
    TimeLineDock* timeLine = window()->timeLineDock;
    if (plotDock->geometry().top() < timeLine->geometry().bottom())
        found << QStringLiteral("the angle plot lies over the time line");
    if (plotDock->geometry().bottom() > window()->statusBar()->geometry().top())
        found << QStringLiteral("the angle plot reaches under the status bar");
    // Seven value labels, -180 to 180, need a quarter of their height between them to be read.
    const QPointer<QwtPlot> plot = plotDock->plotObject()->getPlotWidget()->findChild<QwtPlot*>();
    if (!plot)
        return found << QStringLiteral("the angle plot has no plot");
    const int labelHeight = QFontMetrics(plot->axisWidget(QwtPlot::yLeft)->font()).height();
    if (plot->canvas()->height() < 7 * labelHeight * 5 / 4)
        found << QString("the angle plot's canvas is %1 px high, needs %2")
                     .arg(plot->canvas()->height())
                     .arg(7 * labelHeight * 5 / 4);
    found << scaleTextsWhole(plot, QStringLiteral("the height it opens with"));
    if (!plotDock || !plot)
        return found << QStringLiteral("the angle plot closed while it was looked at");
    // Dragged as low as its dock goes: the axes still show their titles and numbers whole.
    window()->resizeDocks({plotDock}, {1}, Qt::Vertical);
    waitUntil([&] { return !plotDock || plotDock->height() <= plotDock->minimumHeight() + 1; },
              rest::Deadline);
    if (const QString restless = rest::waitForRest(window()); !restless.isEmpty())
        return found << QStringLiteral("the angle plot dragged low: ") + restless;
    if (!plotDock || !plot)
        return found << QStringLiteral("the angle plot closed while it was dragged low");
    if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
        window()->grab().save(pictures + QStringLiteral("/AnglePlotFromANodeRow-lowest.png"));
    found << scaleTextsWhole(plot, QString("its lowest, %1 px").arg(plotDock->height()));
    return found;
}

QStringList slotTablesWhole(QWidget*) {
    QStringList found;
    // Each slot table shows all of its nine slots at once, without scrolling.
    UpdateNodeDialog* dialog = window()->updateNodeDialog;
    for (QTableWidget* table : {dialog->nodeSlotTable(), dialog->nodeSlotTable2()}) {
        if (table->verticalScrollBar()->isVisible() || table->horizontalScrollBar()->isVisible())
            found << table->objectName() + QStringLiteral(": scrolls");
        for (int row = 0; row < table->rowCount(); ++row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            if (!table->viewport()->rect().contains(cell))
                found << QString("%1 row %2 at %3..%4 of %5")
                             .arg(table->objectName())
                             .arg(row)
                             .arg(cell.top())
                             .arg(cell.bottom())
                             .arg(table->viewport()->height());
        }
    }
    return found;
}

// Qt's file dialog once it is up and lists every entry of its folder that its filter lets
// through, and has sized its columns; else null.
QWidget* fileDialogListing() {
    auto* dialog = qobject_cast<QFileDialog*>(modal());
    auto* view = dialog ? dialog->findChild<QTreeView*>() : nullptr;
    if (!view || !view->model())
        return nullptr;
    QStringList patterns;
    const QString filter = dialog->selectedNameFilter();
    const int open = filter.indexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (dialog->fileMode() != QFileDialog::Directory)
        patterns = (open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter)
                       .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (!dialog->testOption(QFileDialog::ShowDirsOnly))
        filters |= QDir::Files;
    const int entries = dialog->directory().entryList(patterns, filters).size();
    if (view->model()->rowCount(view->rootIndex()) < entries)
        return nullptr;
    // Held across the wait: a dialog that closed meanwhile is not there to look at.
    const QPointer<QFileDialog> held(dialog);
    settle(300);
    return held;
}

// The bone-length page's button, scrolled into sight and clicked as a user does.
void clickBoneButton(QPushButton* shown) {
    const QPointer<QPushButton> button(shown);
    if (!showOperationsTab(2) || !step(button != nullptr, QStringLiteral("find the bone page's button")))
        return;
    auto* area = window()->actorOperationsDock->findChild<QScrollArea*>(QStringLiteral("boneScrollArea"));
    if (area)
        area->ensureWidgetVisible(button);
    settle(20);
    if (step(button != nullptr, QStringLiteral("click the bone page's button: it went")))
        click(button);
}

// Qt's own dialog speaks the program's language, as every other text does.
QStringList fileDialogInChinese(QWidget* dialog) {
    static const QStringList english = {"Look in:", "File name:", "Files of type:", "Open",          "Cancel",
                                        "Name",     "Size",       "Type",           "Date Modified", "Kind",
                                        "Computer", "Back",       "Detail View",    "List View"};
    QStringList found;
    auto check = [&](const QWidget* w, const QString& text) {
        if (english.contains(shownText(text)))
            found << QString("%1 \"%2\": English in a Chinese program").arg(where(w), shownText(text));
    };
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            check(w, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(w, button->text());
        else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            for (int i = 0; header->model() && i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    check(w, header->model()->headerData(i, header->orientation()).toString());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                check(w, view->model()->index(r, 0, view->rootIndex()).data().toString());
        }
    }
    return found;
}

} // namespace sweep
