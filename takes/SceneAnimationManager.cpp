#include "SceneAnimationManager.h"
#include "SkeletonFinders.h"

#include "ActorDecorations.h"
#include "ActorModel.h"
#include "AnimationReplay.h"
#include "BoneVisitors.h"
#include "ExportMath.h"
#include "FileErrorText.h"
#include "GlobalObjectManage.h"
#include "MassCenterModel.h"
#include "MotionCoreLinks.h"
#include "SharedDefs.h"
#include "TimeLineDock.h"
#include "exportData.h"
#include "exportFileToBVH.h"
#include "exportFileToFbx.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <osg/AutoTransform>
#include <osg/MatrixTransform>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <osgAnimation/Skeleton>

namespace {

// Rounding slack of the accumulated time when it is counted in frames.
constexpr double FrameSlack = 1e-9;

TimeLineReading readTimeLineDock() {
    TimeLineReading r;
    const TimeLineDock* dock = GlobalObjectManage::instance()->timeLineDock;
    if (!dock)
        return r;
    r.speed = dock->currentSpeed();
    r.fps = dock->currentFps();
    r.rangeStart = dock->playRangeStart();
    r.rangeEnd = dock->playRangeEnd();
    r.loop = dock->loopChecked();
    return r;
}

bool usableSpeed(double v) {
    return std::isfinite(v) && v > 0;
}

// A rate below one frame per second is no whole frame: the time line cannot convert with it.
bool usableRate(double v) {
    return std::isfinite(v) && v >= 1.0;
}

} // namespace

SceneAnimationManager::SceneAnimationManager() : QObject(nullptr), readTimeLine(readTimeLineDock) {
    // The export writes the replay's current model: the take last loaded, highlighted or selected.
    exportModel = [] {
        const AnimationReplay* replay = GlobalObjectManage::instance()->animationReplay;
        return replay ? replay->currentModel : nullptr;
    };
}

SceneAnimationManager::~SceneAnimationManager() = default;

void SceneAnimationManager::update(double x) {
    SceneAnimation::update(x);
    if (!playing)
        return;
    const TimeLineReading r = readTimeLine ? readTimeLine() : TimeLineReading();
    // Without a usable frame rate or speed there are no range ends and no frames: the clock holds,
    // and the time that passes meanwhile is not played later.
    if (!usableRate(r.fps) || !usableSpeed(r.speed)) {
        lastUpdateTime = x;
        pendingFrameTime = 0;
        return;
    }
    const double start = r.rangeStart / r.fps;
    const double end = r.rangeEnd / r.fps;
    const double d = x - lastUpdateTime;

    switch (playMode) {
    case Forward:
    case Backward:
        // Every update plays the time since the last one, however short: at the 10 ms render
        // cadence nothing is dropped.
        if (d <= 0) {
            lastUpdateTime = x;
            return;
        }
        if (playMode == Forward) {
            forwardTime += r.speed * d;
            checkForward(start, end, r.loop);
        } else {
            backwardTime -= r.speed * d;
            checkBackward(start, end, r.loop);
        }
        break;
    case ForwardFrames:
    case BackwardFrames: {
        if (d <= 0) {
            lastUpdateTime = x;
            return;
        }
        // The elapsed take time is counted in whole frames, rounded to the nearest; what the
        // rounding left over (or took ahead) stays for the next update.
        pendingFrameTime += r.speed * d;
        lastUpdateTime = x;
        if (pendingFrameTime * r.fps < 1.0 - FrameSlack)
            return;
        const int n = int(pendingFrameTime * r.fps + 0.5);
        pendingFrameTime -= n / r.fps;
        if (playMode == ForwardFrames) {
            forwardTime += n / r.fps;
            checkForward(start, end, r.loop);
        } else {
            backwardTime -= n / r.fps;
            checkBackward(start, end, r.loop);
        }
        break;
    }
    default:
        break;
    }
    lastUpdateTime = x;
}

void SceneAnimationManager::checkForward(double start, double end, bool loop) {
    if (forwardTime >= end) {
        if (loop) {
            forwardTime = start;
        } else {
            forwardTime = end;
            playing = false;
        }
    }
    playAnimationAtTime(forwardTime);
    emit currentUpdateTime(forwardTime);
}

void SceneAnimationManager::checkBackward(double start, double end, bool loop) {
    if (backwardTime <= start) {
        if (loop) {
            backwardTime = end;
        } else {
            backwardTime = start;
            playing = false;
        }
    }
    playAnimationAtTime(backwardTime);
    emit currentUpdateTime(backwardTime);
}

void SceneAnimationManager::setPlayData(double a, double b) {
    forwardTime = a;
    backwardTime = b;
    lastUpdateTime = _lastUpdate;
    pendingFrameTime = 0;
    playing = true;
}

void SceneAnimationManager::setPlayModel(int mode) {
    playMode = mode;
}

void SceneAnimationManager::stopPlayAnimation() {
    playing = false;
    for (ActorModel* model : replayModels) {
        if (!model || !model->modelRoot())
            continue;
        AnimationFinder finder;
        model->modelRoot()->accept(finder);
        auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(finder.result.get());
        if (!manager)
            continue;
        for (const osg::ref_ptr<osgAnimation::Animation>& animation : manager->getAnimationList())
            manager->stopAnimation(animation.get());
    }
}

void SceneAnimationManager::setAnimationAtTime(double t) {
    evaluateModels(t);
}

void SceneAnimationManager::playAnimationAtTime(double t) {
    evaluateModels(t);
}

void SceneAnimationManager::evaluateModels(double t) {
    for (ActorModel* model : replayModels) {
        if (!model)
            continue;
        if (osg::Group* root = model->modelRoot()) {
            AnimationFinder finder;
            root->accept(finder);
            if (finder.result) {
                for (const osg::ref_ptr<osgAnimation::Animation>& animation :
                     finder.result->getAnimationList()) {
                    for (const osg::ref_ptr<osgAnimation::Channel>& channel : animation->getChannels()) {
                        // A fresh target takes the sampled value whole; the model's own manager
                        // may not have reset it since the last evaluation.
                        if (osgAnimation::Target* target = channel->getTarget())
                            target->reset();
                        channel->update(t, 1.0f, 0);
                    }
                }
                // The bones take the new values at once: the skin may come before them in the
                // next update traversal and would otherwise show the time set before this one,
                // and the gravity marker below reads them.
                std::map<std::string, osg::Vec3f> positions;
                InitMatrixInSkeletonSpaceVisitor pose(&positions);
                root->accept(pose);
            }
        }
        placeGravityMarker(model);
    }
}

void SceneAnimationManager::removeReplayModel(ActorModel* model) {
    const bool wasPlaying = playing;
    stopPlayAnimation();
    if (!model)
        return;
    const auto it = std::find(replayModels.begin(), replayModels.end(), model);
    if (it != replayModels.end())
        replayModels.erase(it);
    if (!replayModels.empty() && wasPlaying)
        playing = true;
}

void SceneAnimationManager::placeGravityMarker(ActorModel* model) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->gravityGroup() : nullptr;
    if (!group || !model)
        return;
    const osg::ref_ptr<osgAnimation::Skeleton> skeleton = model->rootTransform();
    if (!skeleton)
        return;
    const osg::Vec3f s(skeleton->getMatrix().getTrans());
    const ActorDecorations* held = ActorDecorations::of(skeleton.get());
    if (osg::MatrixTransform* marker =
            held ? ActorDecorations::inGroup(held->gravityMarker, group.get(), true) : nullptr) {
        std::map<std::string, osg::Vec3f> positions;
        boneTransVisitor visitor(&positions);
        if (model->modelRoot())
            model->modelRoot()->accept(visitor);
        float joints[MassCenterModel::JointCount * 3] = {};
        for (int j = 0; j < MassCenterModel::JointCount; ++j) {
            const auto found = positions.find(MassCenterModel::JointNames[j]);
            if (found == positions.end())
                continue;
            joints[3 * j] = found->second.x();
            joints[3 * j + 1] = found->second.y();
            joints[3 * j + 2] = found->second.z();
        }
        float c[3];
        MassCenterModel().computeCenter(joints, c);
        const osg::Vec3f p = osg::Vec3f(c[0], c[1], c[2]) + s;
        for (unsigned k = 0; k < marker->getNumChildren(); ++k) {
            auto* at = dynamic_cast<osg::AutoTransform*>(marker->getChild(k));
            if (!at)
                continue;
            if (at->getName() == "gravity")
                at->setPosition(p);
            else if (at->getName() == "gravityPt")
                at->setPosition(osg::Vec3f(p.x(), p.y(), 0.0f));
        }
    }
}

bool SceneAnimationManager::beginExportOf(ActorModel* model, QString* failure) {
    auto fail = [failure](const QString& message) {
        if (failure)
            *failure = message;
        qDebug("export not started: %s", qPrintable(message));
        return false;
    };
    endExport();
    exportData* driver = exportDriver ? exportDriver : GlobalObjectManage::instance()->exportDriver;
    if (!driver)
        return fail(tr("导出模块不存在"));
    if (!model || !model->modelRoot())
        return fail(tr("没有选中要导出的动画"));
    const int frames = exportData::exportFrameCount(exportStart, exportEnd, exportStep);
    if (frames < 1)
        return fail(tr("导出范围或帧率无效"));

    // Everything the loop reads of the model is taken now, in the GUI thread: the key containers
    // (held here, so they outlive a model that is removed meanwhile), the rest rotations and the
    // bones the model has.
    std::map<std::string, osg::ref_ptr<osgAnimation::QuatKeyframeContainer>> rotationKeys;
    AnimationFinder finder;
    model->modelRoot()->accept(finder);
    if (finder.result) {
        for (const osg::ref_ptr<osgAnimation::Animation>& animation : finder.result->getAnimationList()) {
            for (const osg::ref_ptr<osgAnimation::Channel>& channel : animation->getChannels()) {
                const std::string& target = channel->getTargetName();
                if (target == "LeftFootReporter" || target == "RightFootReporter")
                    continue;
                if (target == "Hips") {
                    auto* c = dynamic_cast<osgAnimation::Vec3LinearChannel*>(channel.get());
                    if (c && !exportTranslations && c->getSamplerTyped())
                        exportTranslations = c->getSamplerTyped()->getKeyframeContainerTyped();
                } else if (auto* c = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(channel.get())) {
                    if (c->getSamplerTyped() && !rotationKeys.count(target))
                        rotationKeys[target] = c->getSamplerTyped()->getKeyframeContainerTyped();
                }
            }
        }
    }
    exportRestRotations = model->restRotations();
    exportHasHips = model->findBone("Hips") != nullptr;
    // Bones the take turns beyond the table (the spine between its nodes, the neck, the toes)
    // come first in every frame: the FBX keys them, and the BVH folds their turns into the joints
    // below them, which it can only do once it has them.
    for (const auto& [bone, keys] : rotationKeys) {
        if (bone == "Hips" || std::find(BoneNames.begin(), BoneNames.end(), bone) != BoneNames.end() ||
            !model->findBone(bone))
            continue;
        exportBones.push_back(ExportBone{bone, keys});
    }
    for (const std::string& bone : BoneNames) {
        if (!model->findBone(bone))
            continue;
        const auto keys = rotationKeys.find(bone);
        ExportBone entry{bone, nullptr};
        if (bone != "Hips" && keys != rotationKeys.end())
            entry.rotations = keys->second;
        exportBones.push_back(entry);
    }
    // The rest translation of "Hips": its stack without the replay's own translation, which
    // still holds whatever the view showed last.
    const osg::Vec3d hips = ExportMath::restLocal(model, "Hips").getTrans();
    for (int i = 0; i < 3; ++i)
        rootPosition[i] = hips[i];

    const int format = driver->format;
    if (format == exportData::Bvh) {
        BvhWriter* writer = driver->bvhExport->writer();
        if (!writer->open(driver->outputPath.toStdString())) {
            const int error = writer->lastError();
            endExport();
            const QString file = QDir::toNativeSeparators(QFileInfo(driver->outputFile()).absoluteFilePath());
            return fail(error ? tr("无法创建文件 %1（%2）").arg(file, fileErrorText(error))
                              : tr("无法创建文件 %1").arg(file));
        }
    } else {
        fbxWriter* writer = driver->fbxExport->writer();
        if (!writer->loadTemplateScene()) {
            endExport();
            return fail(tr("无法读取模板模型 %1").arg(QString::fromStdString(writer->templatePath)));
        }
        writer->resetAnimStack();
        writer->frameRate = 1.0 / exportStep;
        writer->expectedFrames = frames;
    }

    setAnimationAtTime(exportStart);

    activeDriver = driver;
    activeFormat = format;
    for (const ExportBone& bone : exportBones) {
        BoneFrame frame;
        if (bone.name == "Hips") {
            osg::Vec3f v;
            if (exportTranslations)
                ExportMath::sample(*exportTranslations, exportStart, v);
            frame = boneFrameAt(exportStart, "Hips", osg::Quat(), v);
        } else {
            osg::Quat q;
            if (bone.rotations)
                ExportMath::sample(*bone.rotations, exportStart, q);
            frame = boneFrameAt(exportStart, bone.name, q);
        }
        const bool inTable = std::find(BoneNames.begin(), BoneNames.end(), bone.name) != BoneNames.end();
        if (format == exportData::Bvh && inTable)
            driver->bvhExport->writer()->addJoint(model, frame, exportStep, frames);
        else if (format == exportData::Bvh)
            continue;
        else
            driver->fbxExport->writer()->bindBone(frame);
    }
    if (format == exportData::Bvh && !driver->bvhExport->writer()->headerWritten()) {
        driver->bvhExport->writer()->discard();
        endExport();
        return fail(tr("模型缺少导出所需的骨骼，无法写出 BVH 文件"));
    }
    emit startExportData(exportStart, exportEnd, exportStep);
    return true;
}

BoneFrame SceneAnimationManager::boneFrameAt(double t, const std::string& bone, const osg::Quat& q,
                                             const osg::Vec3f& v) const {
    BoneFrame frame;
    frame.name = bone;
    frame.time = t - exportStart;
    const auto rest = exportRestRotations.find(bone);
    const osg::Quat r = rest == exportRestRotations.end() ? osg::Quat() : rest->second;
    if (bone == "Hips") {
        // The root keeps its rest rotation; its position is where the model shows it: the rest
        // translation plus the replayed offset turned back by the rest rotation.
        frame.rotation = r;
        const osg::Vec3d p =
            osg::Vec3d(rootPosition[0], rootPosition[1], rootPosition[2]) + r * osg::Vec3d(v);
        for (int i = 0; i < 3; ++i)
            frame.position[i] = float(p[i]);
    } else {
        frame.rotation = q * r; // the replayed turn, then the rest rotation
    }
    return frame;
}

void SceneAnimationManager::writeBoneFrame(const BoneFrame& frame) {
    if (!activeDriver)
        return;
    if (activeFormat == exportData::Bvh)
        activeDriver->bvhExport->writer()->writeFrame(frame);
    else
        activeDriver->fbxExport->writer()->addBoneKeys(frame);
}

void SceneAnimationManager::exportFrame(double t) {
    if (!activeDriver)
        return;
    // One record per bone of the model in table order, "Hips" first, whatever channels the take
    // brought: a frame line always holds every joint.
    for (const ExportBone& bone : exportBones) {
        if (bone.name == "Hips") {
            osg::Vec3f v;
            if (exportTranslations)
                ExportMath::sample(*exportTranslations, t, v);
            exportRootPosition(t, v);
        } else {
            osg::Quat q;
            if (bone.rotations)
                ExportMath::sample(*bone.rotations, t, q);
            exportBoneRotation(t, q, bone.name);
        }
    }
}

void SceneAnimationManager::exportBoneRotation(double t, const osg::Quat& q, const std::string& bone) {
    writeBoneFrame(boneFrameAt(t, bone, q));
}

void SceneAnimationManager::exportRootPosition(double t, const osg::Vec3f& v) {
    if (exportHasHips)
        writeBoneFrame(boneFrameAt(t, "Hips", osg::Quat(), v));
}

void SceneAnimationManager::endExport() {
    activeDriver = nullptr;
    exportBones.clear();
    exportTranslations = nullptr;
    exportRestRotations.clear();
}

bool SceneAnimationManager::beginExport(QString* failure) {
    return beginExportOf(exportModel ? exportModel() : nullptr, failure);
}
