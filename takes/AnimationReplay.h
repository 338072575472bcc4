#pragma once
// Take replay: every loaded take file gets an actor of its own in the main 3D view, with one
// animation built from the take's records (a rotation channel per bone, the root translation, the
// foot-contact colours) that the scene animation evaluates at the play time, and the take's foot
// trajectories. It also switches the view between live mode (live actors driven and shown, replay
// actors hidden) and replay mode, blinks a replay actor's name label when it is picked, and keeps
// the replay actor that the export uses.
//
// The object lives in the replay thread, but every operation is called directly from the GUI
// thread and changes the scene there; its blink timer also belongs to the GUI thread.

#include "KeyFrameData.h"
#include "LiveBindingsLink.h"
#include "RegistryEntries.h"
#include "ReplayActorsLink.h"
#include "TakeFileBuffer.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWeakPointer>
#include <map>
#include <memory>
#include <osg/ref_ptr>
#include <set>
#include <string>
#include <vector>

class ActorModel;
class ModelConnection;
class SceneAnimation;
class ViewerWidget;

class AnimationReplay : public QObject, public ReplayActorsLink {
    Q_OBJECT
public:
    AnimationReplay();
    ~AnimationReplay() override;

    // The live actors, as the actor list keeps them; set before the first mode switch (GUI thread).
    const LiveBindingsLink* liveBindings = nullptr;
    // The actor list has removed the actor: the state replay mode held for it is forgotten.
    void removeConnection(QWeakPointer<ModelConnection> connection);

    // Drops that take's replay model; a path not loaded changes nothing.
    void removeModel(std::string path);
    // Re-keys a replay model (the take file was renamed).
    void renameModel(QString oldPath, QString newPath);
    // Makes that model current and blinks its name label; a path not loaded changes nothing.
    void highlightModel(QString path);
    // Makes that model current (the one exported) without blinking.
    void selectModelByPath(std::string path);
    // Drops every replay model.
    void clearReplayModels();

    // Live or replay visibility. Only the main view's mode switch calls it, so that the view's
    // mode flag always says what is shown.
    void setLiveMode(bool live) override;
    // False from a switch to replay mode until the switch back (GUI thread).
    bool isLiveMode() const { return liveMode; }
    std::vector<const osg::Node*> replaySkeletons() const override;
    // The bone-length editor's switches in replay mode: on every replay model.
    void showShin(int show) override;
    void showBones(int show) override;

    // Reads a take file into takeHeader and takeRecords. A damaged or unfinished file loads as far
    // as it is sound (takeStatus says which); false, with nothing read, when it cannot be read.
    bool loadRawFile(QString path);

    // The replay model last loaded, highlighted or selected: the one that blinks and is exported.
    // Never outlives its model. GUI thread.
    ActorModel* currentModel = nullptr;
    int blinkCount = 0;
    bool keepOthers = false;
    // How long a take replayed whole is told in the status bar.
    static constexpr int LoadedMessageMs = 5000;
    QTimer blinkTimer; // no parent, GUI thread: its slot runs there

    std::shared_ptr<TakeFileBuffer> takeBuffer;
    std::map<std::string, osg::ref_ptr<ActorModel>> modelsByPath;
    std::vector<KeyFrameData> takeRecords;
    std::map<int32_t, int32_t> takeHeader;
    // How the last take read ended, and what was wrong where it stopped early.
    TakeFileContents::Status takeStatus = TakeFileContents::Unreadable;
    QString takeProblem;
    int64_t takeProblemOffset = -1;

public slots:
    // Loads the take unless its path is already loaded; with keepOthers false the other replay
    // models go once it has loaded. A take without a sound record (empty, damaged, gone or
    // unreadable since it was listed) changes nothing and is told. True when the take is (or already was) on
    // its replay actor.
    bool setSelectAnimation(bool keepOthers, QString path);
    void onSetModelLightTimer();

signals:
    // The loaded take's length in seconds, when it replaces the others.
    void currentAnimationTotalTime(double seconds);
    // What became of each take asked for, for the user (the main window shows it in the status
    // bar), so that a new take's message replaces the last one's: a take replayed whole is told
    // for timeout ms; one that could not be replayed, or only in part, with timeout 0, until the
    // next message.
    void replayMessage(const QString& text, int timeout);

private:
    bool loadTake(const QString& path, bool replaceOthers);
    // Tells the user how the take of path was read.
    void announce(TakeFileContents::Status status, const QString& path);
    void buildAnimationFromTake(ActorModel* model);
    // Takes the model out of the scene animation's list; play goes on while models remain.
    void dropFromSceneAnimation(ActorModel* model);
    ViewerWidget* viewer() const;
    SceneAnimation* sceneAnimation() const;

    // How each loaded take was read, by path, so that asking again for one that is loaded tells
    // the same as loading it did.
    std::map<std::string, TakeFileContents::Status> loadedStatus;
    // The state each live actor had when replay mode took it over, restored on the way back.
    std::map<const ModelConnection*, int> heldStates;
    bool liveMode = true;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<AnimationReplayEntry> { using type = AnimationReplay; };
