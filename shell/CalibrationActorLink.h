#pragma once
// The actor list and the UDP object as the calibration panel reaches them. GUI thread.

#include "CalibrationShellLink.h"

class ActorListDock;

class CalibrationActorLink : public CalibrationShellLink {
public:
    explicit CalibrationActorLink(ActorListDock* actorList);

    void connectActorSelection(StandPosWidget* panel) const override;
    QSharedPointer<QObject> findActorItem(uint package) const override;
    QSharedPointer<ModelConnection> actorConnection(uint package) const override;
    QString calibrationText(uint package) const override;
    void setCalibrationText(uint package, const QString& text) override;
    QList<osg::ref_ptr<ActorModel>> actorModels() const override;
    // The registry's UDP object, which is built after the panel.
    void setPoseForwarding(bool on) override;

private:
    ActorListDock* list;
};
