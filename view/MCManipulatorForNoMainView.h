#pragma once
// Camera manipulator of a secondary view of the four-view layout (1 front, 2 top, 3 side): pans and
// moves forward or back, never rotates; space restores the view's preset. GUI thread only.

#include "MCManipulatorBase.h"

#include <osg/Quat>
#include <osg/Vec3>

class MCManipulatorForNoMainView : public MCManipulatorBase {
public:
    MCManipulatorForNoMainView(int viewIndex, ViewerWidget* owner);

    const char* className() const override { return "MCManipulatorForNoMainView"; }

    using osgGA::CameraManipulator::home;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;
    osg::Matrixd getMatrix() const override;
    osg::Matrixd getInverseMatrix() const override;
    void home(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;

    bool processMotion(float dx, float dy, unsigned int buttonMask) override;

    int viewIndex() const { return viewIndex_; }

    // Camera position = eyeBase + panOffset.
    osg::Vec3 eyeBase;
    osg::Vec3 panOffset;
    osg::Quat orientation;

protected:
    ~MCManipulatorForNoMainView() override;

private:
    const int viewIndex_;
};
