#pragma once
// Turns the samples of the standard poses into the calibration rotations of a binding's rows.
// Pure functions over the sample tables, GUI thread; the panel collects the samples and decides
// when to write.
//
// Samples are keyed by the node key: node kind in bits 7..6, node number in bits 5..0, so a
// finger node never lands on the body node of the same number.

#include <QList>
#include <cstdint>
#include <map>
#include <osg/Quat>
#include <osg/Vec3f>
#include <vector>

class ConnectionEntry;
struct SensorFrame;

struct PoseSamples {
    std::map<int, std::vector<osg::Vec3f>> vectorSamples;
    std::map<int, std::vector<float>> headingSamples;
    std::map<int, std::vector<osg::Quat>> quatSamples;
    std::map<int, int> fieldState; // magneticNormal of the last sample, 0 = strong field

    void clear();
    // Every vector and heading list becomes its mean (an empty list the single value 0).
    void averageSamples();
};

namespace PoseEvaluation {

int nodeKeyOfAddress(uint32_t address);
int nodeKeyOfRow(const ConnectionEntry& row);

// A sample the evaluation can use: finite, and a vector or rotation of non-zero length.
bool usableVector(const float v[3]);
bool usableFrame(const SensorFrame& frame, bool withOrientation);

// Appends the frame's samples (the vector always; heading and orientation for the I pose).
void addSample(PoseSamples& samples, const SensorFrame& frame, bool iPose);

// The mean Z-pose vector of every node that has one (samples averaged first).
std::map<int, osg::Vec3f> zPoseMeans(PoseSamples& zSamples);

// Rows whose node has a mean in `means`; the calibration needs at least one in each pose.
int rowsWithSamples(const QList<ConnectionEntry*>& rows, const std::map<int, osg::Vec3f>& means);
std::map<int, osg::Vec3f> vectorMeans(const PoseSamples& averaged);

// Writes the Z means, then the I-pose results of the averaged I samples, into the rows. The caller
// holds the binding's lock.
void writeRows(const QList<ConnectionEntry*>& rows, const std::map<int, osg::Vec3f>& zMeans,
               const PoseSamples& iAveraged);

} // namespace PoseEvaluation

// 1 with *out set to the rotation that takes the I-pose vector up and its turn away from the
// Z-pose vector onto the pattern's side; 0 (out untouched) when that frame is degenerate.
int calculateCoordConvert(osg::Vec3f zVector, osg::Vec3f iVector, int pattern, osg::Quat* out);
