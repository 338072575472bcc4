// The reader on a single core inflates every array in the reading thread, where a thread of the
// pool could only take turns with it, and builds the same scene as with the pool on several. A
// file of its own: the pool's threads are shared by the whole process and never go, so the read
// on one core comes first.

#include "FbxDocument.h"
#include "ReaderWriterFBX.h"
#include "StandardCharacter.h"
#include "ThreadCores.h"

#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <vector>

namespace {

// Every geometry's arrays and primitive sets as bytes, in traversal order.
class SceneBytes : public osg::NodeVisitor {
public:
    SceneBytes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    std::vector<std::string> geometries;

    void apply(osg::Geometry& g) override {
        std::string bytes = g.getName() + '\n';
        const auto add = [&bytes](const osg::BufferData* data) {
            bytes += data ? std::to_string(data->getTotalDataSize()) + ':' : std::string("none:");
            if (data && data->getTotalDataSize())
                bytes.append(static_cast<const char*>(data->getDataPointer()), data->getTotalDataSize());
        };
        add(g.getVertexArray());
        add(g.getNormalArray());
        add(g.getColorArray());
        for (unsigned unit = 0; unit < 8; ++unit)
            add(g.getTexCoordArray(unit));
        for (unsigned i = 0; i < g.getNumPrimitiveSets(); ++i) {
            const osg::PrimitiveSet* p = g.getPrimitiveSet(i);
            bytes += std::to_string(p->getMode()) + '/' + std::to_string(p->getType()) + '/' +
                     std::to_string(p->getNumIndices()) + ':';
            if (p->getDrawElements())
                add(p);
            else if (p->getNumIndices())
                bytes += std::to_string(p->index(0)) + ':';
        }
        geometries.push_back(std::move(bytes));
        traverse(g);
    }
};

std::vector<std::string> sceneBytes(osg::Node* node) {
    SceneBytes bytes;
    node->accept(bytes);
    return bytes.geometries;
}

// Limits this thread to its first given core, and gives them all back.
class CoresGuard {
public:
    CoresGuard() { sched_getaffinity(0, sizeof m_given, &m_given); }
    ~CoresGuard() { restore(); }
    bool limitTo(unsigned core) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }
    bool restore() { return sched_setaffinity(0, sizeof m_given, &m_given) == 0; }

private:
    cpu_set_t m_given;
};

TEST(ReaderWriterFBXCores, OneCoreInflatesInTheReadingThreadAndBuildsTheSameScene) {
    const std::string file = "character.fbx";
    std::string error;
    ASSERT_TRUE(StandardCharacter::write(file, StandardCharacter::Options(), error)) << error;
    const std::vector<unsigned> given = bw::coresOfThisThread();
    ASSERT_FALSE(given.empty());

    ReaderWriterFBX reader;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    CoresGuard guard;
    ASSERT_TRUE(guard.limitTo(given.front()));
    osgDB::ReaderWriter::ReadResult one = reader.readNode(file, options.get());
    ASSERT_TRUE(one.validNode()) << one.message();
    EXPECT_EQ(fbx::inflatingThreads(), 0u);
    const std::vector<std::string> onOneCore = sceneBytes(one.getNode());
    ASSERT_FALSE(onOneCore.empty());

    ASSERT_TRUE(guard.restore());
    if (given.size() < 2)
        GTEST_SKIP() << "one core only: the read with the pool cannot be compared";
    osgDB::ReaderWriter::ReadResult several = reader.readNode(file, options.get());
    ASSERT_TRUE(several.validNode()) << several.message();
    // The arrays went to the pool this time, and the scene is the same to the byte.
    EXPECT_GT(fbx::inflatingThreads(), 0u);
    EXPECT_TRUE(sceneBytes(several.getNode()) == onOneCore);
}

} // namespace
