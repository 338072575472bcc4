#pragma once
// The actor list's entry for one suit: package, name, calibration text, the shared binding and
// the actor model it drives. The item is the owner of the actor model: the binding only observes
// it, so releasing the item (after the actor left the scene) frees the actor in the GUI thread.

#include "ActorDetailWidget.h"
#include "ActorModel.h"
#include "ModelConnection.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <osg/ref_ptr>

class QTreeWidget;
class QTreeWidgetItem;

class ActorItem : public QObject {
    Q_OBJECT
public:
    ActorItem(uint package, const QString& name);

    uint package() const { return packageNumber; }
    QString name() const { return actorName; }
    QString calibrationText() const { return calibration; }
    void setCalibrationText(const QString& text) { calibration = text; }

    // The actor's node table, as the item widget of a child row under the actor's row; the tree
    // owns it.
    void createDetailRow(QTreeWidgetItem* actorRow, QTreeWidget* tree);
    ActorDetailWidget* detailWidget() const { return detail; }

    // Set once, before the item enters the actor table; the reader threads read it unlocked.
    // The node table, when there is one, is bound to it.
    QSharedPointer<ModelConnection> modelConnection() const { return connection; }
    void setModelConnection(QSharedPointer<ModelConnection> c);

    osg::ref_ptr<ActorModel> actorModel() const { return actor; }
    void setActorModel(osg::ref_ptr<ActorModel> model) { actor = model; }

private:
    uint packageNumber;
    QString actorName;
    QString calibration;
    QSharedPointer<ModelConnection> connection;
    osg::ref_ptr<ActorModel> actor;
    QPointer<ActorDetailWidget> detail;
};
