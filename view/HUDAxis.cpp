/*
 * Camera node that draws its children in a corner of the view, over the scene already drawn. Each
 * cull pass rebuilds its projection and its view matrix from the camera it follows.
 */
#include "HUDAxis.h"

#include <osg/NodeVisitor>

HUDAxis::HUDAxis() {
    setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    setViewMatrix(osg::Matrixd::identity());
    setClearMask(GL_DEPTH_BUFFER_BIT);
    setRenderOrder(osg::Camera::POST_RENDER, 0);
    setAllowEventFocus(false);
    setViewport(0, 0, 80, 80);
}

HUDAxis::HUDAxis(const HUDAxis& other, const osg::CopyOp& copyop)
    : osg::Camera(other, copyop), mainCamera(other.mainCamera) {}

void HUDAxis::accept(osg::NodeVisitor& visitor) {
    if (visitor.validNodeMask(*this)) {
        visitor.pushOntoNodePath(this);
        // Dispatching as a camera lets the cull visitor give the overlay its own viewport, clear
        // mask and render order.
        visitor.apply(*static_cast<osg::Camera*>(this));
        visitor.popFromNodePath();
    }
}

void HUDAxis::traverse(osg::NodeVisitor& visitor) {
    // Near and far are left to the cull traversal's automatic computation from the axes' bounds.
    setProjectionMatrixAsOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 0.0);

    osg::ref_ptr<osg::Camera> camera;
    if (visitor.getVisitorType() == osg::NodeVisitor::CULL_VISITOR && mainCamera.lock(camera)) {
        osg::Matrixd view = camera->getViewMatrix();
        view.setTrans(0.0, 0.0, 0.0);
        // The 0.7 scale shrinks the children inside the orthographic box that runs from -1 to 1.
        setViewMatrix(view * osg::Matrixd::scale(0.7, 0.7, 0.7));
    }
    osg::Group::traverse(visitor);
}
