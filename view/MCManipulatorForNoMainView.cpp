/*
 * Moves a secondary view's camera, whose position is eyeBase plus panOffset and whose orientation
 * is fixed. The wheel, the middle button and Ctrl with the right button change only panOffset.
 * Home resets all three values to the view's preset.
 */
#include "MCManipulatorForNoMainView.h"

#include "CameraMath.h"

using cameramath::rotated;

MCManipulatorForNoMainView::MCManipulatorForNoMainView(int viewIndex, ViewerWidget* owner)
    : MCManipulatorBase(owner), viewIndex_(viewIndex) {}

MCManipulatorForNoMainView::~MCManipulatorForNoMainView() = default;

osg::Matrixd MCManipulatorForNoMainView::getMatrix() const {
    return cameramath::cameraMatrix(orientation, eyeBase + panOffset);
}

osg::Matrixd MCManipulatorForNoMainView::getInverseMatrix() const {
    return cameramath::viewMatrix(orientation, eyeBase + panOffset);
}

// The wheel moves 0.5 along the view direction; everything else is shared with the main view.
bool MCManipulatorForNoMainView::handle(const osgGA::GUIEventAdapter& event,
                                        osgGA::GUIActionAdapter& actionAdapter) {
    using E = osgGA::GUIEventAdapter;
    if (event.getEventType() != E::SCROLL)
        return handlePointerAndKeys(event, actionAdapter);
    if (event.getScrollingMotion() == E::SCROLL_UP) {
        // Each notch moves 0.5 along the turned Z axis, whatever the camera's distance: minus for
        // wheel up, plus for wheel down.
        panOffset -= rotated(osg::Vec3(0.0f, 0.0f, 0.5f), orientation);
        return true;
    }
    if (event.getScrollingMotion() == E::SCROLL_DOWN) {
        panOffset += rotated(osg::Vec3(0.0f, 0.0f, 0.5f), orientation);
        return true;
    }
    return false;
}

bool MCManipulatorForNoMainView::processMotion(float dx, float dy, unsigned int buttonMask) {
    const unsigned int modifiers = previousModifiers();
    const osg::Vec3 before = panOffset;
    // The middle button pans 2 × dx and 2 × dy in the camera's own plane, with no scaling by
    // distance.
    if (buttonMask == 2) {
        panOffset += rotated(osg::Vec3(-2.0f * dx, 0.0f, 0.0f), orientation);
        panOffset += rotated(osg::Vec3(0.0f, -2.0f * dy, 0.0f), orientation);
    } else if (buttonMask == 4 && modifiers == osgGA::GUIEventAdapter::MODKEY_CTRL) {
        panOffset += rotated(osg::Vec3(-2.0f * dx, 0.0f, 0.0f), orientation);
        const float a = 2.0f * std::fabs(dy);
        if (dy > 0.0f)
            panOffset -= rotated(osg::Vec3(0.0f, 0.0f, a), orientation);
        else
            panOffset += rotated(osg::Vec3(0.0f, 0.0f, a), orientation);
    } else {
        // Other buttons, the left one included, are left to other handlers.
        return false;
    }
    if (!cameramath::finite(panOffset))
        panOffset = before;
    return true;
}

void MCManipulatorForNoMainView::home(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter& actionAdapter) {
    if (!getNode())
        return;
    const double quarter = 1.5707963267948966;
    eyeBase = osg::Vec3(0.0f, 0.0f, 10.0f);
    panOffset = osg::Vec3();
    orientation = osg::Quat();
    // Every preset starts at distance 10 along Z with no pan. View 2 sits at height 4 (10 - 6)
    // with no turn. Views 1 and 3 turn both the orientation and the eye by quarter turns. Any
    // other index keeps the start unchanged.
    switch (viewIndex_) {
    case 1: // front, from minus Y
        orientation = osg::Quat(quarter, osg::Vec3d(1.0, 0.0, 0.0));
        eyeBase = rotated(eyeBase, orientation);
        break;
    case 2: // top, from above
        eyeBase += osg::Vec3(0.0f, 0.0f, -6.0f);
        break;
    case 3: // side, from plus X
        orientation =
            osg::Quat(quarter, osg::Vec3d(1.0, 0.0, 0.0)) * osg::Quat(quarter, osg::Vec3d(0.0, 0.0, 1.0));
        eyeBase = rotated(eyeBase, orientation);
        break;
    default:
        break;
    }
    actionAdapter.requestRedraw();
}
