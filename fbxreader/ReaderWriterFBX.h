#pragma once
// The scene-graph reader for FBX character files, compiled into the program and registered for
// "fbx" at start-up. Each readNode call is self-contained: it reads the file into its own
// fbx::Scene, converts it, runs the post-passes and returns the graph under the axis conversion.

#include "FbxSceneConverter.h"

#include <osg/Matrixd>
#include <osgDB/ReaderWriter>

#include <set>

namespace fbx {
struct AxisSystem;
}

class ReaderWriterFBX : public osgDB::ReaderWriter {
public:
    ReaderWriterFBX();
    ~ReaderWriterFBX() override;
    const char* className() const override { return "FBX reader/writer"; }
    ReadResult readNode(const std::string& file, const osgDB::Options* options) const override;
    using osgDB::ReaderWriter::readNode;
};

// Flags of one read, from the option string.
struct FbxReadOptions {
    bool useFbxRoot = false;
    bool lightmapTextures = false;
    bool tessellatePolygons = false;
    bool zUp = false;
};
FbxReadOptions parseFbxReadOptions(const osgDB::Options* options);

void collectSkinLinkedNodes(const fbx::Model* node, std::set<const fbx::Model*>& nodes);
void applyBindMatrices(const BindMatrixMap& bindMatrices, const BoneNodeMap& boneNodes);
bool isPlainRootGroup(const osg::Node* node);
// The axis conversion of a file; convert is false when the file is already in the target system
// and needs none.
osg::Matrixd fbxAxisConversion(const fbx::AxisSystem& axes, bool zUp, bool& convert);
// Puts root under the conversion M (or folds M into a root transform) and returns the new root.
osg::ref_ptr<osg::Node> applyAxisConversion(osg::Node* root, const osg::Matrixd& m, bool useFbxRoot);
// Installs the animation manager as the root's update callback (under a new group when the root
// already has one) and returns the new root.
osg::ref_ptr<osg::Node> installAnimationManager(osg::Node* root,
                                                osgAnimation::BasicAnimationManager* manager);

void registerFbxReaderWriter();
void unregisterFbxReaderWriter();
