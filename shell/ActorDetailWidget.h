#pragma once
// The node table of one actor, under its row in the actor list: one row per node of the actor's
// binding with the body part, the node's link (or magnetic-field) icon and its battery level, and
// a context menu that switches one node off or asks for its angle plot. GUI thread only; the node
// statuses reach it queued from the frame hub's and the readers' threads through the actor list.

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class ConnectionEntry;
class ModelConnection;
class QTreeWidgetItem;

namespace Ui {
class ActorDetailWidget;
}

class ActorDetailWidget : public QWidget {
    Q_OBJECT
public:
    // Repeats of the power-off command for one node: nodes do not acknowledge it.
    static constexpr int ShutDownIntervalMs = 30;
    static constexpr int ShutDownDurationMs = 600;

    explicit ActorDetailWidget(QWidget* parent = nullptr);
    ~ActorDetailWidget() override;

    // Binds the table to its actor and builds the rows; called once. Body rows come first, top
    // level, in the binding's order (node n on row n); finger rows go under a "手  指" row, shown
    // only when the frame hub holds a finger-node frame of the package.
    void setActor(QSharedPointer<ModelConnection> connection);
    QTreeWidgetItem* makeNodeItem(ConnectionEntry* entry);

    // Body nodes by node number: the top-level row at that position.
    void setNodeLinkStatus(int node, int status);
    void setNodeMagneticStatus(int node, bool inStrongField);
    void setNodeBattery(uint battery, QTreeWidgetItem* row);

    // By full node address as the frame hub reports it (package × 256 + node byte; the package
    // part is not read, the actor list has routed by it): a body node reaches its top-level row,
    // a finger node only the finger row of sensor type node number + 1, any other kind nothing.
    void setNodeLinkStatusOf(uint address, int status);
    void setNodeMagneticStatusOf(uint address, bool inStrongField);
    void setNodeBatteryOf(uint address, uint battery);
    // The bound row of that address, or null.
    QTreeWidgetItem* nodeRow(uint address) const;

    void setShowMagnetic(bool on);

    uint package() const { return packageNumber; }
    bool magneticMode() const { return magnetic; }
    bool hasFingerGroup() const { return fingerGroup != nullptr; }
    // The width its columns and frame take once bound.
    int tableWidth() const;
    // The form's least table height; the table grows past it with its rows.
    static constexpr int FormTableHeight = 425;

signals:
    // The angle plot of a body node: node address and the row's body-part text. The main window
    // opens the plot.
    void showAngleRequested(uint address, QString nodeText);
    // The table took the height of its rows anew: the list that holds it lays its rows out again.
    void heightChanged();

public slots:
    void onShowAngle();
    // Sends the power-off command to the remembered body node every 30 ms for 600 ms, timer
    // driven. A request for another node while one runs waits its turn; a node already running
    // or waiting is not queued twice.
    void onShutDownNode();
    void onNodeOperatorMenu(QPoint pos);

private:
    ConnectionEntry* entryOf(const QTreeWidgetItem* row) const;
    void fitColumns();
    void fitHeight();
    QTreeWidgetItem* bodyRow(int node) const;
    // Position of a bound top-level row among the top-level rows, -1 for any other row.
    int bodyNodeOf(QTreeWidgetItem* row) const;
    void setLinkIcon(QTreeWidgetItem* row, int status);
    void setMagneticIcon(QTreeWidgetItem* row, bool inStrongField);
    void startShutDown(uint address);
    void onShutDownTick();

    Ui::ActorDetailWidget* ui;
    QSharedPointer<ModelConnection> connection; // keeps the rows' entries alive
    uint packageNumber;
    bool magnetic = false;
    QTreeWidgetItem* menuItem = nullptr;
    QTreeWidgetItem* fingerGroup = nullptr;
    QIcon linkedIcon;
    QIcon notLinkedIcon;
    QIcon inMagneticIcon;
    QIcon notInMagneticIcon;

    QTimer shutDownTimer;
    QElapsedTimer shutDownClock;
    uint shutDownAddress = 0;
    QList<uint> waitingShutDowns;
};
