#pragma once
// The dock of the work on the current actor: calibration, takes and skeleton, one tab each. It
// follows the actor list's current actor and announces it with its name. GUI thread only.

#include <QDockWidget>
#include <QString>

class ActorListDock;
class QCloseEvent;
class QVBoxLayout;

namespace Ui {
class ActorOperationsDock;
}

class ActorOperationsDock : public QDockWidget {
    Q_OBJECT
public:
    explicit ActorOperationsDock(QWidget* parent = nullptr);
    ~ActorOperationsDock() override;

    uint currentActorId = 999;
    QString currentActorName;

    Ui::ActorOperationsDock* ui = nullptr;
    // The tab pages' layouts, in which the panels sit.
    QVBoxLayout* standLayout = nullptr;
    QVBoxLayout* animationLayout = nullptr;
    QVBoxLayout* boneLayout = nullptr;

signals:
    void CurrentActor(uint id, QString name);
    void actorOperatorDockClose();

public slots:
    // An id without an actor (a click beside the actor rows) changes only currentActorId.
    void onCurrentActor(uint id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ActorListDock* actorList = nullptr;
};
