#pragma once
// The actor list: one actor per suit, and the package -> actor table through which every live
// sensor frame reaches its actor's binding. The table is written by the GUI thread only and read
// by the device library's reader threads, several at once; both sides hold actorsLock, the readers
// only long enough to copy the binding's shared reference. The list owns the live actors' bindings
// too, in the order it added them, which the record manager and the take replay read through
// LiveBindingsLink (GUI thread only).

#include "ActorItem.h"
#include "LiveBindingsLink.h"
#include "MotionCoreLinks.h"
#include "RegistryEntries.h"
#include "SharedDefs.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMutex>
#include <QPoint>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>
#include <map>

struct SensorFrame;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class ActorListDock;
}

class ActorListDock : public QDockWidget, public SensorFrameRouter, public LiveBindingsLink {
    Q_OBJECT
public:
    explicit ActorListDock(QWidget* parent = nullptr);
    ~ActorListDock() override;

    // Reader thread: hands the frame to the binding of its package's actor, if there is one.
    void routeSensorFrame(const SensorFrame& frame) override;
    // GUI thread: every actor's binding, in the order the actors were added.
    const QVector<QWeakPointer<ModelConnection>>& liveBindings() const override { return bindings; }

    // GUI thread. An actor for the package: scene copy of the loaded character, its binding from
    // the connection template, a row in the tree with the actor's node table. Nothing is added
    // without the template or a loaded character.
    void addActor(uint package);
    // A package seen for the first time: the placeholder makes way, then the package's actor.
    void addPackage(uint package);
    QSharedPointer<ActorItem> findActorItem(uint package) const;
    // Every actor, in ascending package order. GUI thread.
    QList<QSharedPointer<ActorItem>> actorItems() const;
    // The last step of adding an actor: the complete item becomes visible to the reader threads.
    void enterActor(QSharedPointer<ActorItem> item);
    // Takes the placeholder actor of package 999 out of the scene and the table.
    void removePlaceholderActor();

    // Power-off of a whole suit: the close command every PowerOffSpacingMs until
    // PowerOffDurationMs have passed, driven by a timer so the program keeps running meanwhile.
    static constexpr int PowerOffSpacingMs = 25;
    static constexpr int PowerOffDurationMs = 1000;
    bool poweringOff() const { return powerOffTimer.isActive(); }

    // The tree of actors and node tables, and the tree's menu actions.
    QTreeWidget* actorTree() const;
    QAction* shutdownAction() const;
    QAction* magneticFiledAction() const;

signals:
    void actorListDockClose();
    void querryStandard(uint package);
    void packSelected(uint package);
    void sendFirstPackageNo(uint package);
    // A node table asks for the angle plot of one of its nodes: node address and body-part text.
    void showAngleRequested(uint address, QString nodeText);

public slots:
    void onUpdatePackageStatus(QVector<uint> packages);
    void onUpdateMagneticStatus(uint package, uint address, bool inStrongField);
    void onUpdateAnimNodeStatus(uint package, uint address, int status);
    void onUpdateAnimNodeBatteryRemain(uint package, uint address, uint battery);
    void onStandardBtnClicked();
    // The main view's follow button: the current actor (the first one when none is current yet)
    // is followed by the camera, or no longer. Nothing happens while the list is empty.
    void onSetFollowCurModel(BOOL on);
    void onTreeItemClicked(QTreeWidgetItem* item, int column);
    void onNodeOperatorMenu(QPoint pos);
    void onCloseAllNodes();
    void onModelChange(uint package, QString modelFile);
    void onShowMagneticStatus(bool on);

public:
    uint currentPackage = 0; // 0: no actor made current yet
    bool hasPlaceholder = false;
    QTreeWidgetItem* menuItem = nullptr; // the row of the last right-click

    Ui::ActorListDock* ui = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The tree's current row moved (arrow keys, a click, the program): its actor becomes current.
    void onCurrentRowChanged(QTreeWidgetItem* current);
    // The current actor's row becomes the tree's current row, without choosing it again.
    void highlightCurrentActor();
    void removeActor(uint package);
    void sendPowerOff();
    // The node table of the package's actor; null without an actor.
    ActorDetailWidget* nodeTable(uint package) const;
    void fitWidthTo(int tableWidth);

    std::map<uint, QSharedPointer<ActorItem>> actors; // ascending package order
    QVector<QWeakPointer<ModelConnection>> bindings;  // GUI thread, in the order added
    mutable QMutex actorsLock;

    QTimer powerOffTimer;
    QElapsedTimer powerOffClock;
    uint powerOffPackage = 0;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<ActorListDockEntry> { using type = ActorListDock; };
