#pragma once
// The time-stamped track of each foot node's position and contact flag of one actor. Reader
// threads add samples; the per-frame update samples both feet at its time; while a take is
// recorded every change of a foot's contact becomes two colour rows of the take.
//
// Locks: the actor's mutex (held by the per-frame update around sampleAt), then tableMutex, then a
// track's own mutex; the take ring's lock last, inside its push.

#include <QMutex>
#include <atomic>
#include <map>
#include <memory>
#include <osg/Vec3f>
#include <osg/ref_ptr>
#include <osgAnimation/Bone>
#include <vector>

class ActorModel;

struct FootSample {
    double time = 0.0; // seconds on the actor's key-frame time line
    int contact = 1;   // the frame's contact byte; 0 is a planted foot
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// One foot's samples in arrival order.
class PositionTrack {
public:
    // A track holding this many samples is cut before the next one is appended: samples 2 to
    // CutTo - 1 go, the first two and the newest stay.
    static constexpr size_t SampleLimit = 8999;
    static constexpr size_t CutFrom = 2;
    static constexpr size_t CutTo = 6000;

    explicit PositionTrack(osgAnimation::Bone* bone) : bone(bone) {}
    void add(const FootSample& sample);
    // Interpolates at t; outside the samples: contact 0 at the last valid position.
    void sampleAt(double t, FootSample* out);
    size_t size() const;

    mutable QMutex mutex;
    osg::ref_ptr<osgAnimation::Bone> bone; // the bound foot bone, or null
    osg::Vec3f lastPosition;
    std::vector<FootSample> samples;
    int cursor = 1;
};

class FootTrackRecorder {
public:
    static constexpr int LeftFootType = 14;
    static constexpr int RightFootType = 17;

    // The actor owns the recorder, which therefore only observes it. Hangs the foot point markers.
    explicit FootTrackRecorder(ActorModel* model);
    ~FootTrackRecorder();

    // Reader thread, never with the actor's mutex held.
    void addSample(int sensorType, int contact, const osg::Vec3f* position, double time);
    // GUI thread, under the actor's mutex. Leaves a foot's output as it is when it has no track.
    void sampleAt(double t, FootSample* left, FootSample* right);
    // GUI thread: deletes every track; the recorded contact states stay.
    void clear();
    // Samples held for a foot (0 without a track).
    size_t trackSize(int sensorType) const;

    osg::Vec3f leftMarkerOffset{0.06f, 0.1f, 0.0f};
    osg::Vec3f rightMarkerOffset{0.06f, 0.1f, 0.0f};
    std::atomic<double> recordingBase{0.0};
    std::atomic<int> recording{0};

private:
    ActorModel* model;
    mutable QMutex tableMutex; // guards tracks and contactStates
    std::map<int, std::unique_ptr<PositionTrack>> tracks;
    std::map<int, int> contactStates;
};
