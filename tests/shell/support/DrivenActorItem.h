#pragma once
// A driven test actor in the actor list's item, as the actor list holds it.

#include "ActorItem.h"
#include "DrivenActor.h"

#include <QSharedPointer>
#include <QString>
#include <cstdint>
#include <osg/Group>

namespace TestCharacter {

// A new test character (without skin) added to `scene`, driven from the standard connection template
// installed in the working folder, in the actor list's item for `package` named `itemName`.
QSharedPointer<ActorItem> drivenActorItem(osg::Group* scene, uint32_t package, const QString& itemName,
                                          const DriveOptions& options = DriveOptions());

} // namespace TestCharacter
