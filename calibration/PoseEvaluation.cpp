#include "PoseEvaluation.h"

#include "ConnectionEntry.h"
#include "OrientationMath.h"
#include "tvusbRecords.h"

#include <QDebug>
#include <cmath>
#include <osg/Matrixd>

void PoseSamples::clear() {
    vectorSamples.clear();
    headingSamples.clear();
    quatSamples.clear();
    fieldState.clear();
}

// Each list becomes one element, its mean; an empty list becomes a zero vector or a zero heading.
// A second call leaves the means unchanged. Quaternions and field states are not averaged, and
// writeRows takes the last quaternion.
void PoseSamples::averageSamples() {
    for (auto& entry : vectorSamples) {
        std::vector<osg::Vec3f>& list = entry.second;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (const osg::Vec3f& v : list) {
            x += v.x();
            y += v.y();
            z += v.z();
        }
        if (!list.empty()) {
            const float n = float(list.size());
            x /= n;
            y /= n;
            z /= n;
        }
        list.assign(1, osg::Vec3f(x, y, z));
    }
    for (auto& entry : headingSamples) {
        std::vector<float>& list = entry.second;
        double sum = 0.0;
        for (float h : list)
            sum += h;
        if (!list.empty())
            sum /= double(list.size());
        list.assign(1, float(sum));
    }
}

namespace PoseEvaluation {

// Kind goes above the six number bits: kind 1, number 5 gives 64 + 5 = 69.
int nodeKeyOfAddress(uint32_t address) {
    return int((NodeAddress::nodeKind(address) << 6) | NodeAddress::nodeNumber(address));
}

// sensorType counts from 1, so sensorType 1 is number 0, matching the address key's low six bits.
int nodeKeyOfRow(const ConnectionEntry& row) {
    return int((row.nodeKind() << 6) | ((row.sensorType - 1) & 0x3F));
}

// Rejects NaN or infinite components and any vector whose squared length is at most 1e-12, that
// is, a length of at most 1e-6.
bool usableVector(const float v[3]) {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return false;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1e-12f;
}

// Orientation frames must also carry a quaternion with a finite group6, finite components and a
// squared norm above 1e-6.
bool usableFrame(const SensorFrame& frame, bool withOrientation) {
    if (!usableVector(frame.group2))
        return false;
    if (!withOrientation)
        return true;
    if (!carriesQuaternion(frame) || !std::isfinite(frame.group6))
        return false;
    double norm = 0.0;
    for (float c : frame.quat) {
        if (!std::isfinite(c))
            return false;
        norm += double(c) * c;
    }
    return norm > 1e-6;
}

// frame.quat is read with its first component as w, since osg::Quat takes x, y, z, w. Only I-pose
// frames add headings and quaternions; fieldState keeps just the latest frame's flag.
void addSample(PoseSamples& samples, const SensorFrame& frame, bool iPose) {
    const int node = nodeKeyOfAddress(frame.id);
    if (iPose)
        samples.headingSamples[node].push_back(frame.group6);
    samples.vectorSamples[node].push_back(osg::Vec3f(frame.group2[0], frame.group2[1], frame.group2[2]));
    if (iPose)
        samples.quatSamples[node].push_back(
            osg::Quat(frame.quat[1], frame.quat[2], frame.quat[3], frame.quat[0]));
    samples.fieldState[node] = frame.magneticNormal;
}

// Takes each list's first element, so it gives means only after averageSamples.
std::map<int, osg::Vec3f> vectorMeans(const PoseSamples& averaged) {
    std::map<int, osg::Vec3f> out;
    for (const auto& entry : averaged.vectorSamples)
        if (!entry.second.empty())
            out[entry.first] = entry.second.front();
    return out;
}

// Averages in place: the caller's raw vector and heading lists are replaced by their means.
std::map<int, osg::Vec3f> zPoseMeans(PoseSamples& zSamples) {
    zSamples.averageSamples();
    return vectorMeans(zSamples);
}

int rowsWithSamples(const QList<ConnectionEntry*>& rows, const std::map<int, osg::Vec3f>& means) {
    int n = 0;
    for (const ConnectionEntry* row : rows)
        if (means.count(nodeKeyOfRow(*row)))
            ++n;
    return n;
}

// Two passes: every matched row gets its Z vector before the second pass reads zPoseVector back.
// Rows without a Z mean keep what they held.
void writeRows(const QList<ConnectionEntry*>& rows, const std::map<int, osg::Vec3f>& zMeans,
               const PoseSamples& iAveraged) {
    for (ConnectionEntry* row : rows) {
        const int node = nodeKeyOfRow(*row);
        const auto z = zMeans.find(node);
        if (z != zMeans.end())
            for (int i = 0; i < 3; ++i)
                row->zPoseVector[i] = z->second[i];
    }
    for (ConnectionEntry* row : rows) {
        const int node = nodeKeyOfRow(*row);
        // Heading rows start from identity; with a heading mean they turn about z by 180 minus it,
        // so a heading of 90 gives 90 degrees, about 1.5708 radians.
        if (row->rotationpattern == 0) {
            row->initialQuat = osg::Quat(0, 0, 0, 1);
            const auto h = iAveraged.headingSamples.find(node);
            if (h != iAveraged.headingSamples.end() && !h->second.empty()) {
                const float angle = (180.0f - h->second.front()) * 3.1415927f / 180.0f;
                row->initialQuat.makeRotate(double(angle), osg::Vec3d(0, 0, 1));
            }
        } else {
            const auto v = iAveraged.vectorSamples.find(node);
            if (v != iAveraged.vectorSamples.end() && !v->second.empty())
                for (int i = 0; i < 3; ++i)
                    row->iPoseVector[i] = v->second.front()[i];
            const osg::Vec3f zv(row->zPoseVector[0], row->zPoseVector[1], row->zPoseVector[2]);
            const osg::Vec3f iv(row->iPoseVector[0], row->iPoseVector[1], row->iPoseVector[2]);
            // A failure is only logged; the row's other values stay written.
            if (!calculateCoordConvert(zv, iv, row->rotationpattern, &row->alignmentQuat))
                qDebug() << "functin \"calculateCoordConvert()\" failed!";
        }
        const auto q = iAveraged.quatSamples.find(node);
        if (q != iAveraged.quatSamples.end() && !q->second.empty())
            row->calibrationQuat = q->second.back();
    }
}

} // namespace PoseEvaluation

int calculateCoordConvert(osg::Vec3f z, osg::Vec3f i, int pattern, osg::Quat* out) {
    const float up[3] = {0.0f, 0.0f, 1.0f};
    float side[3] = {-1.0f, 0.0f, 0.0f};
    if (pattern == 1)
        side[0] = 0.0f, side[1] = -1.0f;
    else if (pattern == 2)
        side[0] = 0.0f, side[1] = 1.0f;
    else if (pattern == 3)
        side[0] = 1.0f;
    const osg::Vec3f axis(z.y() * i.z() - z.z() * i.y(), z.z() * i.x() - z.x() * i.z(),
                          z.x() * i.y() - z.y() * i.x());
    osg::Matrixd m;
    m.makeRotate(1.5707963267948966, osg::Vec3d(axis));
    const osg::Vec3d turned = m.preMult(osg::Vec3d(i));
    const float a1[3] = {i.x(), i.y(), i.z()};
    const float a2[3] = {float(turned.x()), float(turned.y()), float(turned.z())};
    return orientationFromVectorPairs(a1, a2, up, side, out);
}
