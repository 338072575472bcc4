#pragma once
// One row of a node-to-bone binding: which node of the suit drives which bone, and the rotations
// the calibration computes for it. Created by ModelConnection's loader and owned by it.
//
// The calibration values (calibrationQuat, initialQuat, alignmentQuat, zPoseVector, iPoseVector)
// are read by the reader threads: write them only while holding the connection's
// connectionMutex.

#include <QString>
#include <osg/Matrixd>
#include <osg/Quat>

class ConnectionEntry {
public:
    ConnectionEntry();

    QString nodeName;      // display name of the body part
    QString connectedBone; // model bone the node drives
    uint32_t nodeAddress = 0;
    uint32_t sensorType = 0; // node number + 1; also the bone id and the live channel key
    uint32_t parentType = 0;
    int navigatenode = 0; // non-zero: the node's position feeds the foot track
    bool RotateYFirst = true;
    float PosOneZRotate = 0.0f;
    int linkStatus = 0;

    osg::Quat calibrationQuat; // node orientation at the end of the I pose
    osg::Quat initialQuat;     // from the file; heading rotation for pattern 0 after calibration
    int rotationpattern = 0;   // 0 heading-aligned formula, otherwise the vector-pair formula
    float zPoseVector[3] = {0.0f, 0.0f, 0.0f};
    float iPoseVector[3] = {0.0f, 0.0f, 0.0f};
    osg::Quat alignmentQuat;
    osg::Matrixd boneStackMatrix; // filled by ModelConnection::bindBones
    osg::Matrixd boneMatrix;

    // Node kind (bits 7..6 of the node byte) of the nodes this row binds: body rows carry the
    // bone ids 1..17, finger rows the sensor types above them.
    uint32_t nodeKind() const;
};
