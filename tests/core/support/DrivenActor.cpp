/*
 * Builds an actor on a scene copy, links it both ways to a connection loaded from a template, and
 * leaves both driving; when calibrated, the calibration steps run between linking and driving.
 */
#include "DrivenActor.h"

#include "TestCharacter.h"

namespace TestCharacter {

DrivenActor driveActor(osg::Node* copy, uint32_t package, const std::string& templatePath,
                       const DriveOptions& options) {
    DrivenActor out;
    out.connection = ModelConnection::create();
    out.connection->load(QString::fromStdString(templatePath));
    out.connection->dataPackageNumber = package;
    out.actor = new ActorModel(copy);
    if (!options.name.empty())
        out.actor->setName(options.name);
    if (options.calibrated)
        out.actor->initSkeletonSpace();
    out.connection->setModel(out.actor);
    out.actor->setConnection(out.connection);
    // These steps run only after model and connection point at each other.
    if (options.calibrated) {
        out.actor->measureBoneLengths();
        out.connection->bindBones();
        out.actor->captureCalibrationRotations();
    }
    // The actor gets a weak reference; the returned DrivenActor holds the strong one.
    out.actor->startDriving(out.connection.toWeakRef());
    out.connection->state = ModelConnection::Driving;
    return out;
}

} // namespace TestCharacter
