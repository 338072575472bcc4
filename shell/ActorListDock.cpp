#include "ActorListDock.h"

#include "ActorModelCallback.h"

#include "tvusbRecords.h"

#include <QMutexLocker>

ActorListDock::ActorListDock(QWidget* parent) : QDockWidget(parent) {}

ActorListDock::~ActorListDock() {
    while (!actors.empty())
        removeActor(actors.begin()->first);
}

void ActorListDock::routeSensorFrame(const SensorFrame& frame) {
    QSharedPointer<ModelConnection> connection;
    {
        QMutexLocker lock(&actorsLock);
        const auto it = actors.find(NodeAddress::package(frame.id));
        if (it == actors.end())
            return;
        connection = it->second->modelConnection();
    }
    // The copied reference keeps the binding alive while it handles the frame, even if the GUI
    // thread removes the actor meanwhile.
    if (connection)
        connection->onSensorFrame(frame);
}

QSharedPointer<ActorItem> ActorListDock::findActorItem(uint package) const {
    const auto it = actors.find(package);
    return it == actors.end() ? QSharedPointer<ActorItem>() : it->second;
}

void ActorListDock::enterActor(QSharedPointer<ActorItem> item) {
    if (!item)
        return;
    QMutexLocker lock(&actorsLock);
    actors[item->package()] = item;
}

void ActorListDock::removePlaceholderActor() {
    removeActor(NodeAddress::NoDevicePackage);
}

void ActorListDock::removeActor(uint package) {
    const auto it = actors.find(package);
    if (it == actors.end())
        return;
    QSharedPointer<ActorItem> item = it->second;
    if (osg::ref_ptr<ActorModel> actor = item->actorModel())
        actor->removeFromScene();
    // Waits for a reader thread still handling a frame of this actor; after it no reader reaches
    // the actor, so it is freed here, in the GUI thread, with the item.
    if (QSharedPointer<ModelConnection> connection = item->modelConnection())
        connection->setModel(nullptr);
    QMutexLocker lock(&actorsLock);
    actors.erase(package);
}

void ActorListDock::onSetFollowCurModel(bool on) {
    QSharedPointer<ActorItem> item;
    {
        QMutexLocker lock(&actorsLock);
        if (actors.empty())
            return;
        auto it = actors.find(currentPackage);
        if (it == actors.end()) {
            it = actors.begin();
            currentPackage = it->first;
        }
        item = it->second;
    }
    osg::ref_ptr<ActorModel> actor = item->actorModel();
    if (actor && actor->callbackObject())
        actor->callbackObject()->setFollow(on);
}
