/*
 * Lists an item view's rows and finds them again by path or by shown text. list walks the model
 * depth first from the root through addRows, and descends into children only for a tree view. find
 * first reads the name as a path of row numbers through byPath. Only when some step is not a
 * number does it scan list's rows for a cell whose display text matches. No state is kept between
 * calls.
 */
#include "ItemViewRows.h"

#include <QAbstractItemView>
#include <QStringList>
#include <QTreeView>

namespace ItemViewRows {

namespace {

void addRows(const QAbstractItemModel* model, bool tree, const QModelIndex& parent, const QString& prefix,
             QVector<Row>& out) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        // Top-level rows get bare numbers; row 0 under path "1" becomes "1/0".
        const QString path =
            prefix.isEmpty() ? QString::number(r) : prefix + QLatin1Char('/') + QString::number(r);
        out.append(Row{path, index});
        if (tree)
            addRows(model, tree, index, path, out);
    }
}

// The index a path of row numbers names, or invalid when the path is not one or names no row;
// `numeric` tells the two apart.
QModelIndex byPath(const QAbstractItemModel* model, const QString& rowPath, int column, bool& numeric) {
    const QStringList steps = rowPath.split(QLatin1Char('/'));
    numeric = true;
    for (const QString& step : steps) {
        bool ok = false;
        step.toInt(&ok);
        // Any step that is not an integer, including the empty step in "1//0", makes the whole
        // name text to match rather than a path.
        if (!ok) {
            numeric = false;
            return QModelIndex();
        }
    }
    QModelIndex index;
    for (int i = 0; i < steps.size(); ++i) {
        const int row = steps[i].toInt();
        // Each step but the last walks column 0, where a tree's children hang; only the last takes
        // the asked column.
        const int col = i + 1 == steps.size() ? column : 0;
        // A numeric path out of range stays numeric, so find returns invalid without matching
        // text: "-1" or "9" in a three-row model names nothing.
        if (row < 0 || col < 0 || row >= model->rowCount(index) || col >= model->columnCount(index))
            return QModelIndex();
        index = model->index(row, col, index);
    }
    return index;
}

} // namespace

QVector<Row> list(const QAbstractItemView* view) {
    QVector<Row> rows;
    if (const QAbstractItemModel* model = view->model())
        addRows(model, qobject_cast<const QTreeView*>(view) != nullptr, QModelIndex(), QString(), rows);
    return rows;
}

QModelIndex find(const QAbstractItemView* view, const QString& row, int column) {
    const QAbstractItemModel* model = view->model();
    if (!model || row.isEmpty() || column < 0)
        return QModelIndex();
    bool numeric = false;
    const QModelIndex index = byPath(model, row, column, numeric);
    if (numeric)
        return index;
    for (const Row& r : list(view)) {
        // Rows whose level has too few columns are skipped.
        if (column >= model->columnCount(r.index.parent()))
            continue;
        const QModelIndex cell = r.index.sibling(r.index.row(), column);
        if (cell.data(Qt::DisplayRole).toString() == row)
            return cell;
    }
    return QModelIndex();
}

} // namespace ItemViewRows
