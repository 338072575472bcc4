#include "ActorItem.h"

#include "ActorDetailWidget.h"
#include "SharedDefs.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

// "未校准" in GBK.
static const char NotCalibrated[] = "\xCE\xB4\xD0\xA3\xD7\xBC";

ActorItem::ActorItem(uint package, const QString& name)
    : packageNumber(package), actorName(name), calibration(fromGbk(NotCalibrated)) {}

void ActorItem::createDetailRow(QTreeWidgetItem* actorRow, QTreeWidget* tree) {
    auto* row = new QTreeWidgetItem(QStringList() << QString());
    actorRow->addChild(row);
    // The table needs the list's whole width: in its half column its link and battery columns
    // would be cut off.
    row->setFirstColumnSpanned(true);
    detail = new ActorDetailWidget(tree);
    tree->setItemWidget(row, 0, detail);
    // The row takes the table's height when the tree lays its rows out.
    QObject::connect(detail, &ActorDetailWidget::heightChanged, tree, [tree] { tree->doItemsLayout(); });
}

void ActorItem::setModelConnection(QSharedPointer<ModelConnection> c) {
    connection = c;
    if (detail && connection)
        detail->setActor(connection);
}
