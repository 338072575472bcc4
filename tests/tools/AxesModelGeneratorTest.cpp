// The committed axes model is what the generator writes, and it is the model the overlay expects.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReadFile>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AxesModelGeneratorTest, CommittedModelMatchesTheGenerator) {
    const QString generator = qEnvironmentVariable("BW_BINARY_DIR") + "/tools/bw_make_axes";
    ASSERT_EQ(QProcess::execute(generator, {"axes.osgt"}), 0);
    const QByteArray generated = readAll("axes.osgt");
    ASSERT_FALSE(generated.isEmpty());
    EXPECT_EQ(generated, readAll(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/axes.osgt"));
    EXPECT_NE(QProcess::execute(generator, {}), 0);
}

TEST(AxesModelGeneratorTest, ModelHasThreeColouredArrowsOfUnitLength) {
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(
        (qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/axes.osgt").toStdString());
    ASSERT_TRUE(node.valid());
    osg::Geode* geode = node->asGeode();
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ(geode->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    ASSERT_EQ(geode->getNumDrawables(), 4u);
    const char* names[3] = {"AxisX", "AxisY", "AxisZ"};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        const osg::Geometry* arrow = geode->getDrawable(axis)->asGeometry();
        ASSERT_NE(arrow, nullptr);
        EXPECT_EQ(arrow->getName(), names[axis]);
        const osg::BoundingBox box = arrow->getBoundingBox();
        EXPECT_NEAR(box._max[axis], 1.0f, 1e-5f); // the tip
        EXPECT_NEAR(box._min[axis], 0.0f, 1e-5f);
        // The dominant colour channel names the axis: X red, Y green, Z blue.
        const auto* colours = dynamic_cast<const osg::Vec4Array*>(arrow->getColorArray());
        ASSERT_NE(colours, nullptr);
        const osg::Vec4 c = colours->front();
        for (int other = 0; other < 3; ++other) {
            if (other != axis) {
                EXPECT_GT(c[axis], c[other]);
            }
        }
    }
    // Everything lies within a unit of the origin, so at 0.7 of its size it fits the overlay's square.
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
        const auto* vertices =
            dynamic_cast<const osg::Vec3Array*>(geode->getDrawable(i)->asGeometry()->getVertexArray());
        ASSERT_NE(vertices, nullptr);
        for (const osg::Vec3& v : *vertices)
            EXPECT_LE(v.length(), 1.0f + 1e-5f);
    }
}
