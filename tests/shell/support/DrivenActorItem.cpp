/*
 * Builds a test character, adds it under the scene, drives it from the connection template
 * installed in the working folder, and gives the resulting connection and actor to a new actor
 * list item.
 */
#include "DrivenActorItem.h"

#include "TestCharacter.h"

#include <osg/MatrixTransform>

namespace TestCharacter {

QSharedPointer<ActorItem> drivenActorItem(osg::Group* scene, uint32_t package, const QString& itemName,
                                          const DriveOptions& options) {
    osg::ref_ptr<osg::MatrixTransform> copy = build({false});
    scene->addChild(copy.get());
    const DrivenActor driven = driveActor(copy.get(), package, installConnectionTemplate(), options);
    auto item = QSharedPointer<ActorItem>::create(package, itemName);
    item->setModelConnection(driven.connection);
    item->setActorModel(driven.actor);
    return item;
}

} // namespace TestCharacter
