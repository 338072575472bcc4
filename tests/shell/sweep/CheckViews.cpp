// Lists, tables and trees: each row's text against its cell, by the style's measures and as the
// view paints it; and the time line's scale as painted.

#include "Checker.h"
#include "ItemViewRows.h"
#include "Limits.h"
#include "PaintedInk.h"
#include "Probes.h"
#include "Slider.h"
#include "Sweep.h"

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <map>

namespace sweep {

void Checker::checkView(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QRect port = view->viewport()->rect();
    // A table is meant to show its columns whole; a scroll bar under them hides a row too.
    if (view->horizontalScrollBar()->isVisible() && view->horizontalScrollBar()->maximum() > 0)
        say(view, QStringLiteral("needs a horizontal scroll bar (%1 px more)")
                      .arg(view->horizontalScrollBar()->maximum()));
    // A list reaching past the edge of what holds it keeps the rows there out of sight: it
    // does not know to scroll them in.
    const QRect portShown = visiblePart(view->viewport());
    if (portShown.bottom() < port.bottom() - 1)
        say(view, QStringLiteral("its last %1 px are cut off by what holds it")
                      .arg(port.bottom() - portShown.bottom()));
    // Without a vertical scroll bar, a row below the end is out of reach.
    if (!view->verticalScrollBar()->isVisible()) {
        for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
            const QRect rect = view->visualRect(row.index);
            // A table's row by its name in the header, where it has one.
            QString name = row.index.data().toString();
            if (auto* table = qobject_cast<QTableView*>(view); table && table->verticalHeader()->isVisible())
                name = model->headerData(row.index.row(), Qt::Vertical).toString();
            // The whole row shows, its frame and grid line too: a row cut at its bottom looks
            // broken even while its text still fits.
            if (rect.isValid() && !rect.isEmpty() && rect.bottom() > portShown.bottom())
                found << QString("%1 row \"%2\": its last %3 of %4 px lie below what shows, and no "
                                 "scroll bar reaches them")
                             .arg(where(view), name)
                             .arg(rect.bottom() - portShown.bottom())
                             .arg(rect.height());
        }
    }
    const QStyleOptionViewItem options = ViewProbe::options(view);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // What each column's rows show, to find two that look alike.
    std::map<std::pair<const void*, int>, std::map<QString, QString>> shownByColumn;
    std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex index = model->index(r, c, parent);
                const QString text = index.data().toString();
                const QRect rect = view->visualRect(index);
                if (text.isEmpty() || !rect.isValid() || rect.isEmpty())
                    continue;
                if (auto* tree = qobject_cast<QTreeView*>(view))
                    if (tree->isColumnHidden(c))
                        continue;
                // The text, its margins on both sides and an icon before it, as a view item
                // draws them (an item's own size hint says nothing of it).
                QFont font = options.font;
                if (index.data(Qt::FontRole).canConvert<QFont>())
                    font = index.data(Qt::FontRole).value<QFont>();
                const QFontMetrics fm(font);
                int extra = 2 * margin;
                if (!index.data(Qt::DecorationRole).isNull()) {
                    const int icon = view->iconSize().isValid()
                                         ? view->iconSize().width()
                                         : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
                    extra += icon + 2 * margin;
                }
                const int need = fm.horizontalAdvance(text) + extra;
                const int have =
                    std::min(rect.right(), port.right()) - std::max(rect.left(), port.left()) + 1;
                // A text cut short on purpose says so (…) and offers its whole self as a tip.
                const bool elided = view->textElideMode() != Qt::ElideNone &&
                                    index.data(Qt::ToolTipRole).toString().contains(text);
                if (need > have && !elided)
                    report(view, text, need, have);
                if (fm.height() > rect.height())
                    report(view, text, fm.height(), rect.height(), "px of height");
                const QString shown =
                    need > have ? fm.elidedText(text, view->textElideMode(), have - extra) : text;
                QString& seen = shownByColumn[{parent.internalPointer(), c}][shown];
                if (!seen.isEmpty() && seen != text)
                    found << QString("%1: rows \"%2\" and \"%3\" both show \"%4\"")
                                 .arg(where(view), seen, text, shown);
                seen = text;
            }
            rows(model->index(r, 0, parent));
        }
    };
    rows(QModelIndex());
}

// Each row of a list as painted: the text the view draws in a cell is the row's whole text,
// its ink lies inside the cell, not cut at its edges, and is as wide as the whole text, unless
// it was shortened on purpose (an ellipsis, the whole text in the row's tip).
void Checker::paintedRows(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    QWidget* viewport = view->viewport();
    const QRect port = viewport->rect() & visiblePart(viewport);
    if (!model || port.isEmpty())
        return;
    const QImage picture = onScreen(viewport, port);
    const QStyleOptionViewItem options = ViewProbe::options(view);
    // What the view's cells draw, each text where it stands.
    QVector<PaintedText> drawn;
    for (const PaintedText& t : paintedTexts(viewport))
        if (t.painter == viewport && !t.text.trimmed().isEmpty())
            drawn << t;
    auto* tree = qobject_cast<QTreeView*>(view);
    for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
        const QModelIndex first = row.index;
        const int columns = model->columnCount(first.parent());
        QString rowName;
        for (int k = 0; k < columns && rowName.isEmpty(); ++k)
            rowName = first.sibling(first.row(), k).data().toString();
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = first.sibling(first.row(), c);
            const QString text = index.data().toString();
            const QRect whole = view->visualRect(index);
            const QRect cell = whole.isValid() ? whole & port : QRect();
            if (text.isEmpty() || (tree && tree->isColumnHidden(c)) || cell.isEmpty())
                continue;
            // A row cut by the end of the list is whole once scrolled to.
            if (cell.height() < whole.height() && view->verticalScrollBar()->isVisible())
                continue;
            const QString name = columns > 1
                                     ? QString("%1 row \"%2\" column %3").arg(where(view), rowName).arg(c)
                                     : QString("%1 row \"%2\"").arg(where(view), rowName);
            const QString tip = index.data(Qt::ToolTipRole).toString();
            const bool shortened = view->textElideMode() != Qt::ElideNone && tip.contains(text);
            // The text the cell draws, its pieces left to right.
            QVector<PaintedText> inCell;
            for (const PaintedText& t : drawn)
                if (QRectF(cell).contains(t.place.center()))
                    inCell << t;
            std::sort(inCell.begin(), inCell.end(), [](const PaintedText& a, const PaintedText& b) {
                return a.place.left() < b.place.left();
            });
            QString says;
            for (const PaintedText& t : inCell)
                says += t.text;
            if (!inCell.isEmpty() && says.simplified() != text.simplified() && !shortened)
                found << QString("%1: \"%2\" is drawn as \"%3\"").arg(name, text, says);
            const PaintedInk ink(picture.copy(cell.translated(-port.topLeft())), 60);
            // What stands left of the text's place (the row's icon) is not text.
            QStyleOptionViewItem option = options;
            option.rect = QRect(QPoint(0, 0), cell.size());
            option.text = text;
            option.features |= QStyleOptionViewItem::HasDisplay;
            if (const QVariant icon = index.data(Qt::DecorationRole); icon.canConvert<QIcon>()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                option.icon = icon.value<QIcon>();
                option.decorationSize = view->iconSize().isValid()
                                            ? view->iconSize()
                                            : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                    view->style()->pixelMetric(QStyle::PM_SmallIconSize));
            }
            const QRect textPlace = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            // Where the cell drew its text, else where the style says a text stands.
            const int from = inCell.isEmpty()
                                 ? textPlace.left()
                                 : int(std::floor(inCell.first().place.left())) - cell.left() - 1;
            const QRect painted = ink.box(QRect(from, 0, cell.width() - from, cell.height()));
            if (painted.isNull()) {
                found << name + QStringLiteral(": its text \"") + text + QStringLiteral("\" is not painted");
                continue;
            }
            if (painted.right() >= cell.width() - 1 || painted.left() <= 0)
                found << QString("%1: \"%2\" is cut by the cell's side (ink %3..%4 of %5 px)")
                             .arg(name, text)
                             .arg(painted.left())
                             .arg(painted.right())
                             .arg(cell.width());
            if (painted.top() <= 0 || painted.bottom() >= cell.height() - 1)
                found << QString("%1: \"%2\" is cut by the row's top or bottom (ink rows %3..%4 of %5)")
                             .arg(name, text)
                             .arg(painted.top())
                             .arg(painted.bottom())
                             .arg(cell.height());
            // In the view's font, unless the row has its own.
            const QVariant ownFont = index.data(Qt::FontRole);
            const QFont font = ownFont.canConvert<QFont>() ? ownFont.value<QFont>() : options.font;
            const int wholeWidth = PaintedInk::widthOf(
                text, font, view->palette().color(QPalette::Text).rgb(), ink.background(), 60);
            if (painted.width() + 2 < wholeWidth && !shortened)
                found << QString("%1: \"%2\" shows %3 of its %4 px")
                             .arg(name, text)
                             .arg(painted.width())
                             .arg(wholeWidth);
        }
    }
}

// The time line's scale as painted: no line's pixel inside or touching a number's ink, and no
// number cut by the edge of what shows of the slider. The groove and the handle are the
// slider's own drawing, left out.
void Checker::checkScale(Slider* slider) {
    const QRect shownPart = visiblePart(slider);
    if (shownPart.isEmpty())
        return;
    const QStyleOptionSlider option = SliderProbe::option(slider);
    QVector<QRect> ignore;
    for (QStyle::SubControl part : {QStyle::SC_SliderGroove, QStyle::SC_SliderHandle})
        ignore << slider->style()
                      ->subControlRect(QStyle::CC_Slider, &option, part, slider)
                      .translated(-shownPart.topLeft());
    const PaintedInk painted(onScreen(slider, shownPart), 40);
    const PaintedScale scale = readScale(painted, ignore);
    const int w = shownPart.width();
    const int h = shownPart.height();
    // Where the scale has room for several of its widest number, with their own width between
    // them, its numbers are spread over it, not bunched at one end or alone.
    const int widest = PaintedInk::widthOf(QString::number(int(slider->rangeEnd)), slider->scaleFont(),
                                           qRgb(255, 255, 255), painted.background(), 40);
    const int room = w / std::max(1, 3 * widest);
    const int span =
        scale.numbers.isEmpty() ? 0 : scale.numbers.last().right() - scale.numbers.first().left();
    if (room >= 4 && scale.lines.size() >= 5 && (scale.numbers.size() < 3 || span < w / 2))
        say(slider, QString("its scale shows %1 numbers over %2 of its %3 px, where %4 fit")
                        .arg(scale.numbers.size())
                        .arg(span)
                        .arg(w)
                        .arg(room));
    QStringList crossing;
    QStringList cut;
    for (const QRect& number : scale.numbers) {
        const QString at =
            QString("%1..%2").arg(number.left() + shownPart.left()).arg(number.right() + shownPart.left());
        if (number.left() <= 0 || number.right() >= w - 1 || number.bottom() >= h - 1)
            cut << at;
        for (const PaintedScale::Line& line : scale.lines)
            if (line.x >= number.left() - 1 && line.x <= number.right() + 1 && line.end >= number.top() - 1)
                crossing << QString("the line at %1 (down to row %2) and the number at %3 (rows %4..%5)")
                                .arg(line.x + shownPart.left())
                                .arg(line.end)
                                .arg(at)
                                .arg(number.top())
                                .arg(number.bottom());
    }
    if (scale.numbers.isEmpty() && !scale.lines.isEmpty())
        say(slider, QStringLiteral("its scale shows lines but no numbers"));
    if (!crossing.isEmpty())
        say(slider, QString("%1 lines run into a number's ink or touch it: %2%3")
                        .arg(crossing.size())
                        .arg(crossing.mid(0, 3).join(QStringLiteral("; ")))
                        .arg(crossing.size() > 3 ? QStringLiteral("; ...") : QString()));
    if (!cut.isEmpty())
        say(slider, QString("numbers cut by its edge, ink at %1").arg(cut.join(QStringLiteral(", "))));
}

} // namespace sweep
