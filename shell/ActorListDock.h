#pragma once
// The actor list: one actor per suit, and the package -> actor table through which every live
// sensor frame reaches its actor's binding. The table is written by the GUI thread only and read
// by the device library's reader threads, several at once; both sides hold actorsLock, the readers
// only long enough to copy the binding's shared reference.

#include "ActorItem.h"
#include "MotionCoreLinks.h"

#include <QDockWidget>
#include <QMutex>
#include <QSharedPointer>
#include <map>

struct SensorFrame;
class QTreeWidgetItem;

namespace Ui {
class ActorListDock;
}

class ActorListDock : public QDockWidget, public SensorFrameRouter {
    Q_OBJECT
public:
    explicit ActorListDock(QWidget* parent = nullptr);
    ~ActorListDock() override;

    // Reader thread: hands the frame to the binding of its package's actor, if there is one.
    void routeSensorFrame(const SensorFrame& frame) override;

    // GUI thread. An actor for the package: scene copy of the loaded character, its binding from
    // the connection template and a row in the tree. Nothing is added without the template or a
    // loaded character.
    void addActor(uint package);
    // A package seen for the first time: the placeholder makes way, then the package's actor.
    void addPackage(uint package);
    QSharedPointer<ActorItem> findActorItem(uint package) const;
    // The last step of adding an actor: the complete item becomes visible to the reader threads.
    void enterActor(QSharedPointer<ActorItem> item);
    // Takes the placeholder actor of package 999 out of the scene and the table.
    void removePlaceholderActor();

signals:
    void actorListDockClose();

public slots:
    // The main view's follow button: the current actor (the first one when none is current yet)
    // is followed by the camera, or no longer. Nothing happens while the list is empty.
    void onSetFollowCurModel(bool on);

public:
    uint currentPackage = 0; // 0: no actor made current yet
    bool hasPlaceholder = false;

    Ui::ActorListDock* ui = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void removeActor(uint package);

    std::map<uint, QSharedPointer<ActorItem>> actors; // ascending package order
    mutable QMutex actorsLock;
};
