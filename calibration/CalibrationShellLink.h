#pragma once
// The shell as the calibration panel sees it: the actor list (its selection signals, each actor's
// binding and calibration text, every actor's model for the name labels) and the UDP object's
// forwarding switch. The shell implements it and hands it to the panel when it builds it; the
// panel lives below the shell and cannot include its classes. GUI thread.

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <osg/ref_ptr>

class ActorModel;
class ModelConnection;
class StandPosWidget;

class CalibrationShellLink {
public:
    virtual ~CalibrationShellLink() = default;
    // Connects the actor list's packSelected(uint) and then its sendFirstPackageNo(uint) to the
    // panel's onCurrentActor; nothing without an actor list. The list's class lives above the
    // panel, so the implementer, which knows it, names its signals.
    virtual void connectActorSelection(StandPosWidget* panel) const = 0;
    // The actor list's entry of the package (its identity only), or null without an actor.
    virtual QSharedPointer<QObject> findActorItem(uint package) const = 0;
    virtual QSharedPointer<ModelConnection> actorConnection(uint package) const = 0;
    virtual QString calibrationText(uint package) const = 0;
    virtual void setCalibrationText(uint package, const QString& text) = 0;
    // The models of every actor of the list that has one.
    virtual QList<osg::ref_ptr<ActorModel>> actorModels() const = 0;
    virtual void setPoseForwarding(bool on) = 0;
};
