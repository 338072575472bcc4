/*
 * Answers the calibration panel's questions about actors by looking each package number up in the
 * actor list, and switches pose forwarding on the registry's UDP object. A null list or unknown
 * package yields an empty pointer, text or list, and the setter then does nothing.
 */
#include "CalibrationActorLink.h"

#include "ActorListDock.h"
#include "GlobalObjectManage.h"
#include "StandPosWidget.h"
#include "UdpSocket.h"

CalibrationActorLink::CalibrationActorLink(ActorListDock* actorList) : list(actorList) {}

void CalibrationActorLink::connectActorSelection(StandPosWidget* panel) const {
    if (!list)
        return;
    // Both signals the dock itself follows reach the panel's onCurrentActor, so panel and dock
    // track the same actor.
    QObject::connect(list, &ActorListDock::packSelected, panel, &StandPosWidget::onCurrentActor);
    QObject::connect(list, &ActorListDock::sendFirstPackageNo, panel, &StandPosWidget::onCurrentActor);
}

QSharedPointer<QObject> CalibrationActorLink::findActorItem(uint package) const {
    return list ? list->findActorItem(package) : QSharedPointer<ActorItem>();
}

QSharedPointer<ModelConnection> CalibrationActorLink::actorConnection(uint package) const {
    QSharedPointer<ActorItem> item = list ? list->findActorItem(package) : QSharedPointer<ActorItem>();
    return item ? item->modelConnection() : QSharedPointer<ModelConnection>();
}

QString CalibrationActorLink::calibrationText(uint package) const {
    QSharedPointer<ActorItem> item = list ? list->findActorItem(package) : QSharedPointer<ActorItem>();
    return item ? item->calibrationText() : QString();
}

void CalibrationActorLink::setCalibrationText(uint package, const QString& text) {
    if (QSharedPointer<ActorItem> item = list ? list->findActorItem(package) : QSharedPointer<ActorItem>())
        item->setCalibrationText(text);
}

QList<osg::ref_ptr<ActorModel>> CalibrationActorLink::actorModels() const {
    QList<osg::ref_ptr<ActorModel>> out;
    if (!list)
        return out;
    // Items lacking a connection or model are skipped, so the result may be shorter than the actor
    // list.
    for (const QSharedPointer<ActorItem>& item : list->actorItems())
        if (item && item->modelConnection() && item->modelConnection()->model())
            out.append(item->modelConnection()->model());
    return out;
}

void CalibrationActorLink::setPoseForwarding(bool on) {
    // Looked up at each call, not kept; with no UDP object the call has no effect.
    if (UdpSocket* udp = GlobalObjectManage::instance()->udpSocket)
        udp->forwarding = on;
}
