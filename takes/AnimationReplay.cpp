/*
 * Loads take files and replays them on added actors. setSelectAnimation either re-announces a path
 * already loaded or calls loadTake. loadTake reads the file through loadRawFile into takeRecords,
 * switches to replay mode, adds an actor and has buildAnimationFromTake turn the records into an
 * osgAnimation animation on it. modelsByPath and loadedStatus are both keyed by the file path and
 * kept in step by removeModel, renameModel and clearReplayModels, and currentModel is cleared
 * whenever its model leaves. setLiveMode shows either the live actors or the replay actors,
 * parking each live connection's state in heldStates while replay is on, and a 500 ms timer blinks
 * the current actor's name label.
 */
#include "AnimationReplay.h"

#include "ActorModel.h"
#include "BoneVisitors.h"
#include "GlobalObjectManage.h"
#include "MainView.h"
#include "ModelConnection.h"
#include "SceneAnimationManager.h"
#include "SharedDefs.h"
#include "SkeletonFinders.h"
#include "ViewerWidget.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <osgAnimation/Animation>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <set>

namespace {

// GBK texts of the replay's messages.
const char CannotRead[] =
    "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\x3a\x20"; // "回放文件无法读取: "
const char Unfinished[] =
    "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xb2\xbb\xcd\xea\xd5\xfb\xa3\xac\xd2\xd1\xd4\xd8"
    "\xc8\xeb\xbf\xc9\xb6\xc1\xb2\xbf\xb7\xd6\x3a\x20"; // "回放文件不完整，已载入可读部分: "
const char Damaged[] =
    "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xd2\xd1\xcb\xf0\xbb\xb5\xa3\xac\xd2\xd1\xd4\xd8"
    "\xc8\xeb\xbf\xc9\xb6\xc1\xb2\xbf\xb7\xd6\x3a\x20"; // "回放文件已损坏，已载入可读部分: "
const char CannotPlay[] = "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xd2\xd1\xcb\xf0\xbb\xb5\xa3\xac\xce\xde"
                          "\xb7\xa8\xb2\xa5\xb7\xc5\x3a\x20"; // "回放文件已损坏，无法播放: "
// A whole take in which no frame was recorded.
const char NoFrame[] = "回放文件未录到任何帧，无法播放: ";
const char Loaded[] =
    "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xd2\xd1\xd4\xd8\xc8\xeb\x3a\x20"; // "回放文件已载入: "
const char NoCharacter[] = "\xc3\xbb\xd3\xd0\xd4\xd8\xc8\xeb\xc8\xcb\xce\xef\xc4\xa3\xd0\xcd\xa3\xac\xce\xde"
                           "\xb7\xa8\xbb\xd8\xb7\xc5\x3a\x20"; // "没有载入人物模型，无法回放: "

// Earliest and latest key time of one channel; false without keys.
template <class ChannelType> bool keySpan(osgAnimation::Channel* channel, double& first, double& last) {
    // first and last are only widened, never reset: the caller starts them at the extreme values
    // and passes them to every channel.
    auto* typed = dynamic_cast<ChannelType*>(channel);
    // The dynamic_cast gives null for channels of another type, so each instantiation counts only
    // its own kind of channel.
    if (!typed || !typed->getSamplerTyped() || !typed->getSamplerTyped()->getKeyframeContainerTyped())
        return false;
    const auto* keys = typed->getSamplerTyped()->getKeyframeContainerTyped();
    if (keys->empty())
        return false;
    for (const auto& key : *keys) {
        first = std::min(first, key.getTime());
        last = std::max(last, key.getTime());
    }
    return true;
}

// Hamilton product a · b of quaternions given as (x, y, z, w).
osg::Quat hamilton(const osg::Quat& a, const osg::Quat& b) {
    // As a check, an identity a = (0, 0, 0, 1) gives back b component for component.
    return osg::Quat(a.w() * b.x() + a.x() * b.w() + a.y() * b.z() - a.z() * b.y(),
                     a.w() * b.y() - a.x() * b.z() + a.y() * b.w() + a.z() * b.x(),
                     a.w() * b.z() + a.x() * b.y() - a.y() * b.x() + a.z() * b.w(),
                     a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z());
}

} // namespace

AnimationReplay::AnimationReplay() : QObject(nullptr), takeBuffer(std::make_shared<TakeFileBuffer>()) {
    // The timer stays in the thread that built the replay (the GUI thread) when the replay moves
    // into its own thread, and the direct connection keeps the blink there: label colours are
    // scene changes, which only the GUI thread makes.
    connect(&blinkTimer, &QTimer::timeout, this, &AnimationReplay::onSetModelLightTimer,
            Qt::DirectConnection);
}

AnimationReplay::~AnimationReplay() {
    blinkTimer.stop();
    // Every replay actor leaves the scene and the scene animation along with the replay.
    clearReplayModels();
}

ViewerWidget* AnimationReplay::viewer() const {
    return GlobalObjectManage::instance()->mainViewer;
}

SceneAnimation* AnimationReplay::sceneAnimation() const {
    ViewerWidget* view = viewer();
    return view ? view->sceneAnimation.get() : nullptr;
}

void AnimationReplay::removeConnection(QWeakPointer<ModelConnection> connection) {
    // For a connection that is already gone the key is null, which is never in heldStates, so its
    // entry stays until setLiveMode(true) clears them all.
    heldStates.erase(connection.toStrongRef().data());
}

bool AnimationReplay::setSelectAnimation(bool keep, QString path) {
    // keep is stored even when nothing loads; buildAnimationFromTake reads it to decide whether to
    // report the total time.
    keepOthers = keep;
    if (modelsByPath.count(path.toStdString())) {
        // Nothing to load; the user still hears of the take asked for, not of the one before.
        const auto read = loadedStatus.find(path.toStdString());
        // A loaded path with no stored status is announced as damaged.
        announce(read != loadedStatus.end() ? read->second : TakeFileContents::Damaged, path);
        return true;
    }
    return loadTake(path, !keep);
}

bool AnimationReplay::loadRawFile(QString path) {
    // Everything is reset first, so a file that cannot be opened leaves no records of the previous
    // take and reads as Unreadable.
    takeRecords.clear();
    takeStatus = TakeFileContents::Unreadable;
    takeProblem.clear();
    takeProblemOffset = -1;
    takeBuffer->file = std::fopen(QFile::encodeName(path).constData(), "rb");
    // The buffer is released on both paths, once the file is read whole or has failed.
    if (!takeBuffer->file || !takeBuffer->loadWhole()) {
        takeBuffer->release();
        takeProblem = QStringLiteral("cannot read the file");
        return false;
    }
    // A file that breaks off still returns true: its status and problem say how far it was
    // readable.
    TakeFileContents take = parseTakeFile(*takeBuffer);
    takeBuffer->release();
    takeHeader = std::move(take.header);
    takeRecords = std::move(take.records);
    takeStatus = take.status;
    takeProblem = take.problem;
    takeProblemOffset = take.problemOffset;
    return true;
}

bool AnimationReplay::loadTake(const QString& path, bool replaceOthers) {
    ViewerWidget* view = viewer();
    // Without a character there is no actor to replay on: nothing changes, and the user is told.
    if (!view || !view->templateModel()) {
        qWarning() << "replay: no character model loaded, take not replayed:" << path;
        emit replayMessage(fromGbk(NoCharacter) + path, 0);
        return false;
    }
    if (!loadRawFile(path)) {
        qWarning() << "replay: take cannot be read:" << path;
        emit replayMessage(fromGbk(CannotRead) + path, 0);
        return false;
    }
    // An empty take is told apart from a broken one: only a Complete status gets the no-frame
    // text, and neither message carries a timeout.
    if (takeRecords.empty()) {
        qWarning() << "replay: take has no sound record:" << path << takeProblem << "at" << takeProblemOffset;
        // A whole take may simply hold nothing; only a file that breaks off is damaged.
        emit replayMessage(
            (takeStatus == TakeFileContents::Complete ? QString::fromUtf8(NoFrame) : fromGbk(CannotPlay)) +
                path,
            0);
        return false;
    }
    // Only now that the take has something to show do the takes shown give way to it: one that
    // cannot be replayed leaves them on the screen and the time line.
    if (replaceOthers)
        clearReplayModels();
    // Where and how the file breaks is for the log; the user is told that it does.
    if (takeStatus != TakeFileContents::Complete)
        qWarning() << "replay: take read in part:" << path << takeProblem << "at" << takeProblemOffset;
    announce(takeStatus, path);

    // Through the main view's switch, so that its mode flag and actions say replay.
    if (MainView* mainView = GlobalObjectManage::instance()->mainView)
        mainView->setMode(true);
    else
        setLiveMode(false);

    // Each take gets its own new actor, stored under its path together with its read status.
    osg::ref_ptr<osg::Node> node = view->addActor(QStringLiteral("Import"), 1);
    osg::ref_ptr<ActorModel> model = new ActorModel(node.get());
    model->initSkeletonSpace();
    // The new actor becomes the current one, so the blink started below marks it.
    currentModel = model.get();
    modelsByPath[path.toStdString()] = model;
    loadedStatus[path.toStdString()] = takeStatus;
    buildAnimationFromTake(model.get());
    if (!model->hasFootMarkers())
        model->buildFootMarkers();
    if (SceneAnimation* scene = sceneAnimation())
        scene->replayModels.push_back(model.get());
    // The blink starts over at its first step for the new actor.
    blinkCount = 0;
    blinkTimer.start(500);
    return true;
}

void AnimationReplay::announce(TakeFileContents::Status status, const QString& path) {
    // Only Complete gets a message timeout; Unfinished has its own text, and every other status
    // shares the damaged text.
    switch (status) {
    case TakeFileContents::Complete:
        emit replayMessage(fromGbk(Loaded) + path, LoadedMessageMs);
        break;
    case TakeFileContents::Unfinished:
        emit replayMessage(fromGbk(Unfinished) + path, 0);
        break;
    default:
        emit replayMessage(fromGbk(Damaged) + path, 0);
        break;
    }
}

void AnimationReplay::buildAnimationFromTake(ActorModel* model) {
    osg::Group* root = model->modelRoot();
    AnimationFinder finder;
    root->accept(finder);
    // An animation manager already in the model tree is reused; otherwise a new one becomes the
    // root's update callback.
    osg::ref_ptr<osgAnimation::AnimationManagerBase> manager = finder.result;
    if (!manager) {
        manager = new osgAnimation::BasicAnimationManager;
        root->setUpdateCallback(manager.get());
    }
    osg::ref_ptr<osgAnimation::Animation> animation = new osgAnimation::Animation;
    // This name is what the later loop keeps when it unregisters the character's own animations.
    animation->setName("newAnimation");
    manager->registerAnimation(animation.get());

    // Hips counts for any kind of record, while the feet count only for contact colour records, so
    // the colour channels exist only when such records do.
    bool hasHips = false, hasLeft = false, hasRight = false;
    for (const KeyFrameData& record : takeRecords) {
        hasHips = hasHips || record.name == "Hips";
        if (record.type == KeyFrameData::ContactColour) {
            hasLeft = hasLeft || record.name == "LeftFoot";
            hasRight = hasRight || record.name == "RightFoot";
        }
    }

    using QuatKeys = osgAnimation::QuatKeyframeContainer;
    using Vec3Keys = osgAnimation::Vec3KeyframeContainer;
    using Vec4Keys = osgAnimation::Vec4KeyframeContainer;
    Vec3Keys* translationKeys = nullptr;
    std::map<std::string, QuatKeys*> rotationKeys;
    // A bone's "MCQuaternion" element and the channel that drives it.
    auto addRotationChannel = [&](const std::string& bone) {
        getBoneStackVisitor stack(bone);
        root->accept(stack);
        auto* channel = new osgAnimation::QuatSphericalLinearChannel;
        channel->setName("MCQuaternion");
        channel->setTargetName(bone);
        rotationKeys[bone] = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        animation->addChannel(channel);
    };
    // Without any Hips record the table's first entry is skipped, so no translation channel is
    // made.
    for (size_t i = hasHips ? 0 : 1; i < BoneNames.size(); ++i) {
        const std::string bone = BoneNames[i];
        if (bone == "Hips") {
            getBoneTranslateVisitor translate;
            root->accept(translate);
            auto* channel = new osgAnimation::Vec3LinearChannel;
            channel->setName("MCTranslate");
            channel->setTargetName("Hips");
            translationKeys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
            animation->addChannel(channel);
        } else {
            addRotationChannel(bone);
        }
    }
    // The live actor also turns bones outside the table (the spine between its nodes, the neck,
    // the toes): each bone with rotation records gets its channel too, or the replay would show
    // them at rest.
    std::set<std::string> otherBones;
    // Only rotation records whose bones are outside the table are gathered here; of those, only
    // bones the model has get a channel, and the main loop skips the rest because rotationKeys
    // lacks them.
    for (const KeyFrameData& record : takeRecords)
        if (record.type == KeyFrameData::Rotation && record.name != "Hips" &&
            !rotationKeys.count(record.name))
            otherBones.insert(record.name);
    for (const std::string& bone : otherBones)
        if (model->findBone(bone))
            addRotationChannel(bone);
    auto colourChannel = [&](const char* name, const char* target) {
        auto* channel = new osgAnimation::Vec4LinearChannel;
        channel->setName(name);
        channel->setTargetName(target);
        Vec4Keys* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        animation->addChannel(channel);
        return keys;
    };
    Vec4Keys* leftKeys = hasLeft ? colourChannel("LeftFootReportChannel", "LeftFootReporter") : nullptr;
    Vec4Keys* rightKeys = hasRight ? colourChannel("RightFootReportChannel", "RightFootReporter") : nullptr;

    osg::ref_ptr<osg::Vec3Array> leftTrack = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> rightTrack = new osg::Vec3Array;
    const auto rest = model->restRotations().find("Hips");
    // Without a stored rest rotation for Hips, the identity is used, and the conjugation below
    // leaves the position as recorded.
    const osg::Quat hipsRest = rest == model->restRotations().end() ? osg::Quat() : rest->second;
    // Keys are appended in file order, one record at a time.
    for (const KeyFrameData& record : takeRecords) {
        const double* v = record.values;
        if (record.type == KeyFrameData::Rotation) {
            const auto keys = rotationKeys.find(record.name);
            if (keys != rotationKeys.end())
                keys->second->push_back(
                    osgAnimation::QuatKeyframe(record.time, osg::Quat(v[0], v[1], v[2], v[3])));
        } else if (record.type == KeyFrameData::ContactColour) {
            const osg::Vec4 colour{float(v[0]), float(v[1]), float(v[2]), float(v[3])};
            if (record.name == "LeftFoot" && leftKeys)
                leftKeys->push_back(osgAnimation::Vec4Keyframe(record.time, colour));
            else if (record.name == "RightFoot" && rightKeys)
                rightKeys->push_back(osgAnimation::Vec4Keyframe(record.time, colour));
        } else if (record.type == KeyFrameData::Position) {
            if (record.name == "LeftFoot") {
                leftTrack->push_back(osg::Vec3(float(v[0]), float(v[1]), float(v[2])));
            } else if (record.name == "RightFoot") {
                rightTrack->push_back(osg::Vec3(float(v[0]), float(v[1]), float(v[2])));
            } else if (translationKeys) {
                // The recorded root position, turned back by the rest rotation of "Hips".
                const osg::Quat q =
                    hamilton(hamilton(hipsRest.inverse(), osg::Quat(v[0], v[1], v[2], v[3])), hipsRest);
                translationKeys->push_back(osgAnimation::Vec3Keyframe(
                    record.time, osg::Vec3(float(q.x()), float(q.y()), float(q.z()))));
            }
        }
    }
    // The records are no longer needed once turned into keys, and shrink_to_fit gives back their
    // memory.
    takeRecords.clear();
    takeRecords.shrink_to_fit();
    // A channel without keys cannot be sampled (the sampler reads its last key): the bones of a
    // take cut off or damaged inside its first update, which have no records, keep their rest pose.
    osgAnimation::ChannelList& channels = animation->getChannels();
    // This covers every channel made above, those of the table bones and the foot colours
    // included.
    channels.erase(std::remove_if(channels.begin(), channels.end(),
                                  [](const osg::ref_ptr<osgAnimation::Channel>& channel) {
                                      osgAnimation::Sampler* sampler = channel->getSampler();
                                      return !sampler || !sampler->getKeyframeContainer() ||
                                             sampler->getKeyframeContainer()->size() == 0;
                                  }),
                   channels.end());
    // The duration is computed after the empty channels are gone.
    animation->computeDuration();

    if (ViewerWidget* view = viewer())
        view->fillFootTracks(model->rootTransform(), leftTrack, rightTrack);

    // Animations that came with the character would fight the take over the same bones.
    const osgAnimation::AnimationList others = manager->getAnimationList();
    for (const auto& other : others) {
        if (other->getName() != "newAnimation")
            manager->unregisterAnimation(other.get());
    }

    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();
    bool anyKeys = false;
    for (const auto& channel : animation->getChannels()) {
        anyKeys = keySpan<osgAnimation::Vec3LinearChannel>(channel.get(), first, last) || anyKeys;
        anyKeys = keySpan<osgAnimation::QuatSphericalLinearChannel>(channel.get(), first, last) || anyKeys;
        anyKeys = keySpan<osgAnimation::Vec4LinearChannel>(channel.get(), first, last) || anyKeys;
    }
    // Rounded to milliseconds: a span of 0.0 to 12.3456 gives 12345.6 + 0.5 = 12346.1, truncated
    // to 12346, so 12.346 seconds. A take added beside others does not report its time.
    const double duration = anyKeys ? double(int((last - first) * 1000.0 + 0.5)) / 1000.0 : 0.0;
    if (!keepOthers)
        emit currentAnimationTotalTime(duration);
}

void AnimationReplay::dropFromSceneAnimation(ActorModel* model) {
    SceneAnimation* scene = sceneAnimation();
    if (!scene)
        return;
    // A SceneAnimationManager removes the actor its own way; any other scene animation has it
    // erased from replayModels here.
    if (auto* manager = dynamic_cast<SceneAnimationManager*>(scene)) {
        manager->removeReplayModel(model);
        return;
    }
    auto& models = scene->replayModels;
    const auto it = std::find(models.begin(), models.end(), model);
    if (it != models.end())
        models.erase(it);
}

void AnimationReplay::clearReplayModels() {
    for (auto& entry : modelsByPath) {
        ActorModel* model = entry.second.get();
        dropFromSceneAnimation(model);
        model->removeFromScene();
        // currentModel never points to an actor that has left the scene.
        if (currentModel == model)
            currentModel = nullptr;
    }
    modelsByPath.clear();
    loadedStatus.clear();
}

void AnimationReplay::removeModel(std::string path) {
    const auto it = modelsByPath.find(path);
    if (it == modelsByPath.end())
        return;
    ActorModel* model = it->second.get();
    dropFromSceneAnimation(model);
    model->removeFromScene();
    if (currentModel == model)
        currentModel = nullptr;
    modelsByPath.erase(it);
    loadedStatus.erase(path);
}

void AnimationReplay::renameModel(QString oldPath, QString newPath) {
    const auto it = modelsByPath.find(oldPath.toStdString());
    if (it == modelsByPath.end())
        return;
    osg::ref_ptr<ActorModel> model = it->second;
    modelsByPath.erase(it);
    // The status is copied before its entry is erased; a model that is null leaves neither map
    // with an entry for either path.
    const TakeFileContents::Status status = loadedStatus[oldPath.toStdString()];
    loadedStatus.erase(oldPath.toStdString());
    if (model) {
        modelsByPath[newPath.toStdString()] = model;
        loadedStatus[newPath.toStdString()] = status;
    }
}

void AnimationReplay::highlightModel(QString path) {
    const auto it = modelsByPath.find(path.toStdString());
    if (it == modelsByPath.end())
        return;
    // Only a loaded path restarts the blink, from its first step, on that actor.
    blinkCount = 0;
    currentModel = it->second.get();
    blinkTimer.start(500);
}

void AnimationReplay::selectModelByPath(std::string path) {
    const auto it = modelsByPath.find(path);
    if (it != modelsByPath.end())
        currentModel = it->second.get();
}

void AnimationReplay::onSetModelLightTimer() {
    if (!currentModel)
        return;
    // Even steps show red and odd steps white: steps 0 to 6 give four red flashes, then the
    // seventh tick sets white and stops the timer.
    if (blinkCount % 2 == 0)
        currentModel->setNameLabelColor(255, 0, 0);
    else
        currentModel->setNameLabelColor(255, 255, 255);
    if (++blinkCount >= 7) {
        currentModel->setNameLabelColor(255, 255, 255);
        blinkTimer.stop();
        blinkCount = 0;
    }
}

void AnimationReplay::setLiveMode(bool live) {
    liveMode = live;
    ViewerWidget* view = viewer();
    // With no liveBindings the loop runs over this empty list, so only the replay actors below
    // change.
    static const QVector<QWeakPointer<ModelConnection>> none;
    for (const QWeakPointer<ModelConnection>& weak : liveBindings ? liveBindings->liveBindings() : none) {
        const QSharedPointer<ModelConnection> connection = weak.toStrongRef();
        if (!connection)
            continue;
        const osg::ref_ptr<ActorModel> model = connection->model();
        if (!model)
            continue;
        {
            // The connection's state changes only under its own mutex.
            QMutexLocker lock(&connection->connectionMutex);
            if (live) {
                // Each actor gets back the state it had, unless something else (a calibration
                // that ended meanwhile) has set one since replay mode stopped its frames.
                const auto held = heldStates.find(connection.data());
                if (held != heldStates.end()) {
                    // The held state comes back only while the state is still FramesIgnored, the
                    // one replay mode set.
                    if (connection->state == ModelConnection::FramesIgnored)
                        connection->state = held->second;
                    heldStates.erase(held);
                }
            } else if (!heldStates.count(connection.data())) {
                heldStates[connection.data()] = connection->state;
                connection->state = ModelConnection::FramesIgnored;
            }
        }
        // Live actors get mask 1 in live mode and 0 in replay, and the replay actors below get the
        // opposite.
        if (osg::Group* root = model->modelRoot())
            root->setNodeMask(live ? 1 : 0);
        if (view) {
            if (live) {
                view->showGravityMarker(model->rootTransform());
                view->showFootTrack(model->rootTransform());
            } else {
                view->hideGravityMarker(model->rootTransform());
                view->hideFootTrack(model->rootTransform());
            }
        }
    }
    if (live)
        heldStates.clear(); // actors gone meanwhile
    for (auto& entry : modelsByPath) {
        ActorModel* model = entry.second.get();
        if (osg::Group* root = model->modelRoot())
            root->setNodeMask(live ? 0 : 1);
        if (view) {
            if (live) {
                view->hideGravityMarker(model->rootTransform());
                view->hideFootTrack(model->rootTransform());
            } else {
                view->showGravityMarker(model->rootTransform());
                view->showFootTrack(model->rootTransform());
            }
        }
    }
}

std::vector<const osg::Node*> AnimationReplay::replaySkeletons() const {
    std::vector<const osg::Node*> skeletons;
    // The roots come in the path order of modelsByPath.
    for (const auto& entry : modelsByPath)
        skeletons.push_back(entry.second->rootTransform().get());
    return skeletons;
}

void AnimationReplay::showShin(int show) {
    // Each replay actor gets the flag as it is, through showSkin.
    for (auto& entry : modelsByPath)
        entry.second->showSkin(show);
}

void AnimationReplay::showBones(int show) {
    for (auto& entry : modelsByPath)
        entry.second->showBones(show);
}
