/*
 * Tests HUDAxis, a camera drawn after the main one into a fixed 80 by 80 viewport at the origin,
 * clearing only depth so it draws over the image already there. The first test checks these
 * settings and that cloning keeps the weak link to the main camera; the second checks that each
 * cull copies only the rotation of that camera, scaled by 0.7, into the HUD's view matrix.
 */
#include "HUDAxis.h"

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osgUtil/CullVisitor>

TEST(HUDAxisTest, OverlayCameraSettings) {
    osg::ref_ptr<HUDAxis> hud = new HUDAxis;
    EXPECT_STREQ(hud->className(), "HUDAxis");
    EXPECT_STREQ(hud->libraryName(), "osg");
    EXPECT_EQ(hud->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
    EXPECT_EQ(hud->getViewMatrix(), osg::Matrixd::identity());
    EXPECT_EQ(hud->getClearMask(), static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT));
    EXPECT_EQ(hud->getRenderOrder(), osg::Camera::POST_RENDER);
    EXPECT_EQ(hud->getRenderOrderNum(), 0);
    EXPECT_FALSE(hud->getAllowEventFocus());
    ASSERT_NE(hud->getViewport(), nullptr);
    EXPECT_EQ(hud->getViewport()->x(), 0);
    EXPECT_EQ(hud->getViewport()->y(), 0);
    EXPECT_EQ(hud->getViewport()->width(), 80);
    EXPECT_EQ(hud->getViewport()->height(), 80);

    osg::ref_ptr<osg::Camera> main = new osg::Camera;
    hud->mainCamera = main;
    hud->addChild(new osg::Geode);
    // A deep copy duplicates the children but still observes the same main camera, and lock
    // confirms that camera is alive.
    osg::ref_ptr<HUDAxis> deep = static_cast<HUDAxis*>(hud->clone(osg::CopyOp::DEEP_COPY_ALL));
    EXPECT_NE(deep->getChild(0), hud->getChild(0));
    osg::ref_ptr<osg::Camera> observed;
    EXPECT_TRUE(deep->mainCamera.lock(observed));
    EXPECT_EQ(observed.get(), main.get());
    osg::ref_ptr<osg::Object> fresh = hud->cloneType();
    EXPECT_NE(dynamic_cast<HUDAxis*>(fresh.get()), nullptr);
    EXPECT_TRUE(hud->isSameKindAs(deep.get()));
    EXPECT_FALSE(hud->isSameKindAs(main.get()));
}

TEST(HUDAxisTest, CullTakesTheRotationOfTheMainCameraOnly) {
    osg::ref_ptr<HUDAxis> hud = new HUDAxis;
    osg::ref_ptr<osg::Camera> main = new osg::Camera;
    const osg::Matrixd rotation = osg::Matrixd::rotate(0.7, osg::Vec3d(1, 2, 3));
    main->setViewMatrix(rotation * osg::Matrixd::translate(4, -5, 6));
    hud->mainCamera = main;

    // Other traversals leave the view matrix alone.
    osg::NodeVisitor update(osg::NodeVisitor::UPDATE_VISITOR, osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    hud->traverse(update);
    EXPECT_EQ(hud->getViewMatrix(), osg::Matrixd::identity());

    osg::ref_ptr<osgUtil::CullVisitor> cull = new osgUtil::CullVisitor;
    hud->traverse(*cull);
    // The main view matrix is the rotation followed by translate(4, -5, 6); the HUD keeps the
    // rotation, drops the translation and shrinks it by 0.7.
    const osg::Matrixd expected = rotation * osg::Matrixd::scale(0.7, 0.7, 0.7);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(hud->getViewMatrix()(r, c), expected(r, c), 1e-12) << r << c;
    // The projection spans -1 .. 1; its depth terms are left to the cull's near/far computation.
    const osg::Matrixd& projection = hud->getProjectionMatrix();
    EXPECT_DOUBLE_EQ(projection(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(projection(1, 1), 1.0);

    // Panning the main camera changes nothing; once the camera is gone the last rotation stays.
    main->setViewMatrix(rotation * osg::Matrixd::translate(-40, 3, 2));
    hud->traverse(*cull);
    EXPECT_TRUE(hud->getViewMatrix().getTrans().length() < 1e-12);
    // mainCamera is held weakly, so dropping the test's only reference destroys the camera; the
    // next cull then keeps the matrix it set last.
    main = nullptr;
    hud->traverse(*cull);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(hud->getViewMatrix()(r, c), expected(r, c), 1e-12);
}
