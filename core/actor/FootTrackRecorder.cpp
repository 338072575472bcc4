/*
 * Keeps one position track per foot, fed by reader threads and interpolated for the per-frame
 * update; while a take is recorded, each change of a foot's contact becomes colour key rows.
 * FootTrackRecorder maps each foot sensor type to a PositionTrack under tableMutex, and each track
 * guards its own samples with its own mutex. addSample creates a foot's track on its first sample,
 * bound to the foot bone found by name. sampleAt reads both feet under the table lock, so clear
 * cannot delete a track mid-read.
 */
#include "FootTrackRecorder.h"

#include "ActorModel.h"
#include "KeyFrameRingBuffer.h"
#include "MotionCoreLinks.h"
#include "SkeletonShapes.h"

#include <QMutexLocker>
#include <cmath>
#include <osg/Geode>

void PositionTrack::add(const FootSample& sample) {
    QMutexLocker lock(&mutex);
    // At 8999 samples, indices 2 to 5999 are erased (5998 samples), which leaves 3001 before the
    // push. The cursor restarts at 1 because the stored positions have shifted.
    if (samples.size() >= SampleLimit) {
        samples.erase(samples.begin() + CutFrom, samples.begin() + CutTo);
        cursor = 1;
    }
    samples.push_back(sample);
}

size_t PositionTrack::size() const {
    QMutexLocker lock(&mutex);
    return samples.size();
}

void PositionTrack::sampleAt(double t, FootSample* out) {
    QMutexLocker lock(&mutex);
    // The scan resumes at the cursor, so steadily rising times cost little. A t before the
    // cursor's interval, or at or past the last sample, falls to the end case, which resets the
    // cursor.
    size_t i = size_t(cursor < 1 ? 1 : cursor);
    for (; i < samples.size(); ++i) {
        if (samples[i].time > t && t >= samples[i - 1].time)
            break;
        cursor = int(i + 1);
    }
    if (i >= samples.size()) {
        cursor = 1;
        *out = FootSample{t, 0, lastPosition.x(), lastPosition.y(), lastPosition.z()};
        return;
    }
    const FootSample& a = samples[i - 1];
    const FootSample& b = samples[i];
    const double dt = t - a.time;
    osg::Vec3f p(a.x, a.y, a.z);
    // For samples at times 1 and 2, t = 1.5 gives f = 0.5, the midpoint. When t lies within 1e-5
    // of a, a's position is used as it is.
    if (dt > 1e-5) {
        const float f = float(dt / (b.time - a.time));
        p = osg::Vec3f(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
    }
    // The result reads 0 (planted) only when both neighbours are planted.
    const int contact = (a.contact != 0 || b.contact != 0) ? 1 : 0;
    // A NaN position falls back to the last valid one. A valid position becomes that fallback,
    // which the end case also returns.
    if (std::isnan(p.x()) || std::isnan(p.y()) || std::isnan(p.z()))
        p = lastPosition;
    else
        lastPosition = p;
    *out = FootSample{t, contact, p.x(), p.y(), p.z()};
}

FootTrackRecorder::FootTrackRecorder(ActorModel* model) : model(model) {
    // Without a model no marker is hung, and a foot whose bone is not found gets none.
    if (!model)
        return;
    const std::pair<const char*, osg::Vec3f> markers[] = {{"LeftFoot", leftMarkerOffset},
                                                          {"RightFoot", rightMarkerOffset}};
    for (const auto& [name, offset] : markers)
        if (osgAnimation::Bone* bone = model->findBone(name))
            bone->addChild(SkeletonShapes::createWarePoint(offset));
}

FootTrackRecorder::~FootTrackRecorder() {
    clear();
}

void FootTrackRecorder::addSample(int sensorType, int contact, const osg::Vec3f* position, double time) {
    const char* boneName = sensorType == LeftFootType    ? "LeftFoot"
                           : sensorType == RightFootType ? "RightFoot"
                                                         : nullptr;
    // Only sensor types 14 and 17 with a non-null position are kept; every other sample is
    // dropped.
    if (!boneName || !position)
        return;
    QMutexLocker lock(&tableMutex);
    std::unique_ptr<PositionTrack>& track = tracks[sensorType];
    // The first sample of a foot creates its track, bound to that foot's bone, or to none without
    // a model.
    if (!track)
        track = std::make_unique<PositionTrack>(model ? model->boneByName(boneName) : nullptr);
    track->add(FootSample{time, contact, position->x(), position->y(), position->z()});

    // Samples are stored regardless; colour rows need recording on and a bound bone, whose name
    // labels the rows.
    if (!recording.load() || !track->bone.valid())
        return;
    const auto previous = contactStates.find(sensorType);
    // A repeated contact value writes nothing, while a foot's first value after recording starts
    // always writes.
    if (previous != contactStates.end() && previous->second == contact)
        return;
    contactStates[sensorType] = contact;
    const double green[4] = {0.0, 1.0, 0.0, 1.0};
    const double red[4] = {1.0, 0.0, 0.0, 1.0};
    // First the colour of the previous value, then that of the new one.
    const double* first = contact != 0 ? red : green;
    const double* second = contact != 0 ? green : red;
    TakeRingSource* rings = MotionCoreLinks::instance().takeRings;
    const std::shared_ptr<KeyFrameRingBuffer> ring = rings ? rings->ringForModel(model) : nullptr;
    // The new contact state is already stored, so a change met without a ring is never written
    // later.
    if (!ring)
        return;
    const double base = recordingBase.load();
    KeyFrameData row;
    row.name = track->bone->getName();
    row.type = KeyFrameData::ContactColour;
    // Times are relative to recordingBase. For example, contact going to 0 at 10.0 with base 4.0
    // writes green at 6.0, then red at 6.001.
    row.time = time - base;
    std::copy(first, first + 4, row.values);
    ring->push(row);
    row.time = time - base + 0.001;
    std::copy(second, second + 4, row.values);
    ring->push(row);
}

void FootTrackRecorder::sampleAt(double t, FootSample* left, FootSample* right) {
    QMutexLocker lock(&tableMutex);
    const auto l = tracks.find(LeftFootType);
    // A null output or a missing track leaves that output untouched.
    if (l != tracks.end() && left)
        l->second->sampleAt(t, left);
    const auto r = tracks.find(RightFootType);
    if (r != tracks.end() && right)
        r->second->sampleAt(t, right);
}

void FootTrackRecorder::clear() {
    QMutexLocker lock(&tableMutex);
    tracks.clear();
}

size_t FootTrackRecorder::trackSize(int sensorType) const {
    QMutexLocker lock(&tableMutex);
    const auto it = tracks.find(sensorType);
    return it == tracks.end() ? 0 : it->second->size();
}
