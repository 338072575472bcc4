#pragma once
// The dock of the work on the current actor: calibration, takes and skeleton, one tab each. It
// follows the actor list's current actor and announces it with its name. GUI thread only.

#include "RegistryEntries.h"

#include <QDockWidget>
#include <QString>
#include <functional>
#include <memory>

class ActorListDock;
class AnimationManager;
class CalibrationActorLink;
class StandPosWidget;
class setBoneWidget;
class QCloseEvent;
class QTabWidget;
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
    // The tab widget and its three pages: calibration, takes, bones.
    QTabWidget* actorModelTabs() const;
    QWidget* standTab() const;
    QWidget* animationTab() const;
    QWidget* boneTab() const;
    // The tab pages' layouts, which hold the panels' scroll areas.
    QVBoxLayout* standLayout = nullptr;
    QVBoxLayout* animationLayout = nullptr;
    QVBoxLayout* boneLayout = nullptr;
    // The calibration tab's panel, in the tab's scroll area (as the other two panels are).
    StandPosWidget* standPosWidget = nullptr;
    // The animation tab's take library.
    AnimationManager* animationManager = nullptr;
    // How a take file is picked (parent, caption, start folder, filter; empty when cancelled): the
    // file dialog. Tests answer here.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> pickTakeFile;
    // The skeleton tab's bone-length editor.
    setBoneWidget* boneWidget = nullptr;

signals:
    void CurrentActor(uint id, QString name);
    void actorOperatorDockClose();

public slots:
    // An id without an actor (a click beside the actor rows) changes only currentActorId.
    void onCurrentActor(uint id);
    // The menu's "open": a take file picked by the user is listed and opened alone.
    void onOpenActionTigled();
    // The menu's two exports: the current take whole, or the time line's range of it.
    void onExportFile();
    void onExportTimeFile();
    // The start of the automatic calibration of the current actor.
    void onStartStandard();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ActorListDock* actorList = nullptr;
    std::unique_ptr<CalibrationActorLink> calibrationLink; // outlives the panel, a child
};

// The registry's entry of this class.
template <> struct RegistryEntryType<ActorOperationsDockEntry> { using type = ActorOperationsDock; };
