#pragma once
// An actor on a scene copy of a character, bound to a connection template and driven, as the
// actor list leaves it once its calibration has ended; or, on request, driven before any
// calibration (skeleton space, bone lengths, bone matrices and calibration rotations left unset).

#include "ActorModel.h"
#include "ModelConnection.h"

#include <QSharedPointer>
#include <QString>
#include <cstdint>
#include <osg/Group>
#include <osg/Node>
#include <osg/ref_ptr>
#include <string>

namespace TestCharacter {

struct DriveOptions {
    std::string name;       // the actor's name; empty keeps the default
    bool calibrated = true; // false: driven straight from the template, as before a calibration
};

struct DrivenActor {
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
};

// Binds an actor on `copy` to the connection loaded from `templatePath` for suit `package`, starts
// driving and leaves the binding in the driving state.
DrivenActor driveActor(osg::Node* copy, uint32_t package, const std::string& templatePath,
                       const DriveOptions& options = DriveOptions());

} // namespace TestCharacter
