#pragma once
// The rows of an item view as the test hook lists them and finds them again. A tree's rows are
// listed depth first, each child right after its parent, and each row is named by its path of row
// numbers from the top ("1/0": the first child of top-level row 1), so that a row read from the
// list is the row a click on that path reaches. GUI thread.

#include <QModelIndex>
#include <QString>
#include <QVector>

class QAbstractItemView;

namespace ItemViewRows {

struct Row {
    QString path;
    QModelIndex index; // column 0 of the row
};

// Every row of the view's model in listing order (children only for a tree view).
QVector<Row> list(const QAbstractItemView* view);

// The cell in `column` of the row named by `row`: a path of row numbers, or else the text that
// the row shows in that column (the first such row in listing order). Invalid when there is none.
QModelIndex find(const QAbstractItemView* view, const QString& row, int column);

} // namespace ItemViewRows
