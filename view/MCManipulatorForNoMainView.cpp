#include "MCManipulatorForNoMainView.h"

#include "CameraMath.h"
#include "ViewerWidget.h"

using cameramath::rotated;

MCManipulatorForNoMainView::MCManipulatorForNoMainView(int viewIndex, ViewerWidget* owner)
    : viewIndex_(viewIndex), owner_(owner) {}

MCManipulatorForNoMainView::~MCManipulatorForNoMainView() = default;

osg::Matrixd MCManipulatorForNoMainView::getMatrix() const {
    return osg::Matrixd::rotate(orientation) * osg::Matrixd::translate(eyeBase + panOffset);
}

osg::Matrixd MCManipulatorForNoMainView::getInverseMatrix() const {
    return osg::Matrixd::translate(-(eyeBase + panOffset)) * osg::Matrixd::rotate(orientation.inverse());
}

bool MCManipulatorForNoMainView::motionStep() {
    if (!previousEvent_ || !currentEvent_)
        return false;
    const float dx = currentEvent_->getXnormalized() - previousEvent_->getXnormalized();
    const float dy = currentEvent_->getYnormalized() - previousEvent_->getYnormalized();
    if (dx == 0.0f && dy == 0.0f)
        return false;
    return processMotion(dx, dy, previousEvent_->getButtonMask());
}

bool MCManipulatorForNoMainView::handle(const osgGA::GUIEventAdapter& event,
                                        osgGA::GUIActionAdapter& actionAdapter) {
    using E = osgGA::GUIEventAdapter;
    switch (event.getEventType()) {
    case E::SCROLL:
        if (event.getScrollingMotion() == E::SCROLL_UP) {
            panOffset -= rotated(osg::Vec3(0.0f, 0.0f, 0.5f), orientation);
            return true;
        }
        if (event.getScrollingMotion() == E::SCROLL_DOWN) {
            panOffset += rotated(osg::Vec3(0.0f, 0.0f, 0.5f), orientation);
            return true;
        }
        return false;
    case E::PUSH:
    case E::RELEASE:
        previousEvent_ = nullptr;
        currentEvent_ = nullptr;
        [[fallthrough]];
    case E::DRAG:
        previousEvent_ = currentEvent_;
        currentEvent_ = &event;
        if (motionStep())
            actionAdapter.requestRedraw();
        actionAdapter.requestContinuousUpdate(false);
        return true;
    case E::KEYDOWN:
        if (event.getKey() == E::KEY_Space) {
            previousEvent_ = nullptr;
            currentEvent_ = nullptr;
            home(event, actionAdapter);
            actionAdapter.requestRedraw();
            actionAdapter.requestContinuousUpdate(false);
            return true;
        }
        if (event.getKey() == 's')
            return true;
        if (event.getKey() == E::KEY_Escape) {
            if (owner_)
                emit owner_->ExitFullWindowWidget();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool MCManipulatorForNoMainView::processMotion(float dx, float dy, unsigned int buttonMask) {
    const unsigned int modifiers = previousEvent_ ? previousEvent_->getModKeyMask() : 0u;
    const osg::Vec3 before = panOffset;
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
        return false;
    }
    if (!cameramath::finite(panOffset))
        panOffset = before;
    return true;
}

void MCManipulatorForNoMainView::home(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter& actionAdapter) {
    if (!node_)
        return;
    const double quarter = 1.5707963267948966;
    eyeBase = osg::Vec3(0.0f, 0.0f, 10.0f);
    panOffset = osg::Vec3();
    orientation = osg::Quat();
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

void MCManipulatorForNoMainView::init(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) {
    previousEvent_ = nullptr;
    currentEvent_ = nullptr;
}
