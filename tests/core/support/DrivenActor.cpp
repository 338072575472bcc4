#include "DrivenActor.h"

#include "TestCharacter.h"

#include <osg/MatrixTransform>

namespace TestCharacter {

DrivenActor driveActor(osg::Node* copy, uint32_t package, const std::string& templatePath,
                       const DriveOptions& options) {
    DrivenActor out;
    out.connection = QSharedPointer<ModelConnection>::create();
    out.connection->load(QString::fromStdString(templatePath));
    out.connection->dataPackageNumber = package;
    out.actor = new ActorModel(copy);
    if (!options.name.empty())
        out.actor->setName(options.name);
    if (options.calibrated)
        out.actor->initSkeletonSpace();
    out.connection->setModel(out.actor);
    out.actor->setConnection(out.connection);
    if (options.calibrated) {
        out.actor->measureBoneLengths();
        out.connection->bindBones();
        out.actor->captureCalibrationRotations();
    }
    out.actor->startDriving(out.connection.toWeakRef());
    out.connection->state = ModelConnection::Driving;
    return out;
}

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
