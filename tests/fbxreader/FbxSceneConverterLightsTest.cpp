/*
 * Checks how the converter turns FBX light and camera attributes into OSG light sources and camera
 * views. The first test builds three lights and calls readFbxLight on each model directly, passing
 * one shared counter. It then checks the light numbers, the positions, the spot values, the
 * colours scaled by intensity, and the attenuation. The second test runs a whole conversion and
 * checks where cameras and lights land under the root.
 */
#include "ConverterHarness.h"
#include "NotifyCapture.h"

#include <osg/CameraView>
#include <osg/LightSource>

using namespace fbxtest;
using RR = osgDB::ReaderWriter::ReadResult;

namespace {
// Adds model `id` under the root and a Light attribute at `id + 1` under that model, then returns
// the attribute so the caller can set its properties. Each call takes two ids, so callers space
// them by ten.
Node& light(TreeBuilder& t, int64_t id) {
    t.model(id, "L" + std::to_string(id), "Light");
    Node& a = t.object("NodeAttribute", id + 1, "", "Light");
    t.oo(id, 0);
    t.oo(id + 1, id);
    return a;
}
// Gives null when the read produced no LightSource, so the combined ASSERT below stops the test
// before any of the dereferences that follow it.
osg::Light* lightOf(RR& r) {
    auto* src = dynamic_cast<osg::LightSource*>(r.getObject());
    return src ? src->getLight() : nullptr;
}
} // namespace

TEST(FbxSceneConverterLights, LightKindsColoursAndNumbers) {
    TreeBuilder t;
    Node& dir = light(t, 10);
    // LightType 1 is expected to give a directional light, whose position has w = 0, whereas the
    // spot light below gets w = 1.
    pInt(dir, "LightType", 1, "enum");
    Node& spot = light(t, 20);
    pInt(spot, "LightType", 2, "enum");
    pDouble(spot, "InnerAngle", 45);
    pDouble(spot, "OuterAngle", 60);
    pVec3(spot, "Color", 1, 0.5, 0, "ColorRGB");
    pDouble(spot, "Intensity", 50);
    pInt(spot, "DecayType", 3, "enum");
    pDouble(spot, "DecayStart", 2);
    pVec3(spot, "ShadowColor", 0.1, 0.1, 0.1, "ColorRGB");
    Node& narrow = light(t, 30);
    pInt(narrow, "LightType", 2, "enum");
    pDouble(narrow, "InnerAngle", 0);
    pDouble(narrow, "Intensity", 100);
    ConverterHarness h(t);

    // The counter is shared by the three reads and each successful read advances it, so the lights
    // read in call order take numbers 0, 1 and 2.
    int counter = 0;
    RR d = h.converter->readFbxLight(*h.model(10), counter);
    RR s = h.converter->readFbxLight(*h.model(20), counter);
    RR n = h.converter->readFbxLight(*h.model(30), counter);
    EXPECT_EQ(counter, 3);
    ASSERT_TRUE(lightOf(d) && lightOf(s) && lightOf(n));
    EXPECT_EQ(lightOf(d)->getLightNum(), 0);
    EXPECT_EQ(lightOf(n)->getLightNum(), 2);
    EXPECT_EQ(lightOf(d)->getPosition(), osg::Vec4(0, 0, 0, 0));
    EXPECT_EQ(lightOf(s)->getPosition(), osg::Vec4(0, 0, 0, 1));
    // With inner angle 45 and outer angle 60, the cutoff is the outer angle and the exponent is 1.
    // The narrow light, whose inner angle is 0, gets an exponent of about 128.0001.
    EXPECT_FLOAT_EQ(lightOf(s)->getSpotExponent(), 1.0f);
    EXPECT_FLOAT_EQ(lightOf(s)->getSpotCutoff(), 60.0f);
    EXPECT_NEAR(lightOf(n)->getSpotExponent(), 128.0001f, 1e-3);
    // Colour (1, 0.5, 0) at intensity 50 becomes (0.5, 0.25, 0), which is the colour times 50/100.
    // Diffuse and specular both take this value with alpha 1.
    EXPECT_EQ(lightOf(s)->getDiffuse(), osg::Vec4(0.5f, 0.25f, 0, 1));
    EXPECT_EQ(lightOf(s)->getSpecular(), osg::Vec4(0.5f, 0.25f, 0, 1));
    // DecayType 3 with DecayStart 2 sets the quadratic term to 2, while the linear term stays at a
    // fresh osg::Light's default.
    EXPECT_FLOAT_EQ(lightOf(s)->getQuadraticAttenuation(), 2.0f);
    EXPECT_FLOAT_EQ(lightOf(s)->getLinearAttenuation(),
                    osg::ref_ptr<osg::Light>(new osg::Light)->getLinearAttenuation());
    // ShadowColor shows up as the ambient colour, with alpha 1.
    EXPECT_EQ(lightOf(s)->getAmbient(), osg::Vec4(0.1f, 0.1f, 0.1f, 1));
    // The narrow light has no Color and has intensity 100, so its diffuse is plain white.
    EXPECT_EQ(lightOf(n)->getDiffuse(), osg::Vec4(1, 1, 1, 1));

    // Not a light: an error, and the counter stays.
    t = TreeBuilder();
    t.model(1, "Plain", "Null");
    t.oo(1, 0);
    ConverterHarness h2(t);
    int c2 = 5;
    EXPECT_EQ(h2.converter->readFbxLight(*h2.model(1), c2).status(), RR::ERROR_IN_READING_FILE);
    EXPECT_EQ(c2, 5);
    // readFbxCamera also rejects a model whose attribute is Null.
    EXPECT_EQ(h2.converter->readFbxCamera(*h2.model(1)).status(), RR::ERROR_IN_READING_FILE);
}

TEST(FbxSceneConverterLights, CamerasAndTheirPlaceInTheGraph) {
    TreeBuilder t;
    t.model(1, "Cam", "Camera");
    Node& cam = t.object("NodeAttribute", 2, "", "Camera");
    pDouble(cam, "FieldOfView", 40);
    pDouble(cam, "FocalLength", 35);
    pInt(cam, "ApertureMode", 0, "enum");
    Node& moved = t.model(3, "MovedCam", "Camera");
    pVec3(moved, "Lcl Translation", 1, 0, 0, "Lcl Translation");
    Node& cam2 = t.object("NodeAttribute", 4, "", "Camera");
    pInt(cam2, "ApertureMode", 1, "enum");
    t.oo(1, 0);
    t.oo(2, 1);
    t.oo(3, 0);
    t.oo(4, 3);
    light(t, 10);
    light(t, 20);
    ConverterHarness h(t);
    // The capture has to be installed before convert() so that the aperture-mode warning is
    // counted. Only one of the two cameras produces it.
    auto capture = NotifyCapture::install();
    h.convert();
    osg::setNotifyHandler(new osg::StandardNotifyHandler);
    EXPECT_EQ(capture->count("readFbxCamera: Unsupported Camera aperture mode."), 1);

    osg::Group* root = h.root->asGroup();
    // Expects four root children in connection order: Cam, MovedCam, then the two lights.
    ASSERT_EQ(root->getNumChildren(), 4u);
    // An untransformed camera node is the camera view itself, without the node's name.
    auto* view = dynamic_cast<osg::CameraView*>(root->getChild(0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->getName().empty());
    EXPECT_DOUBLE_EQ(view->getFieldOfView(), 40);
    EXPECT_DOUBLE_EQ(view->getFocalLength(), 35);
    // ApertureMode 0 leaves the field-of-view mode at a fresh CameraView's default.
    EXPECT_EQ(view->getFieldOfViewMode(),
              osg::ref_ptr<osg::CameraView>(new osg::CameraView)->getFieldOfViewMode());
    // A transformed one keeps its transform with the view inside.
    auto* mt = dynamic_cast<osg::MatrixTransform*>(root->getChild(1));
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getName(), "MovedCam");
    auto* view2 = dynamic_cast<osg::CameraView*>(mt->getChild(0));
    ASSERT_NE(view2, nullptr);
    // The camera with ApertureMode 1 ends up with the horizontal field-of-view mode.
    EXPECT_EQ(view2->getFieldOfViewMode(), osg::CameraView::HORIZONTAL);
    // Lights are numbered in walk order.
    EXPECT_EQ(dynamic_cast<osg::LightSource*>(root->getChild(2))->getLight()->getLightNum(), 0);
    EXPECT_EQ(dynamic_cast<osg::LightSource*>(root->getChild(3))->getLight()->getLightNum(), 1);
}
