#pragma once
// Camera manipulator of the main 3D view: orbits, pans and zooms with mouse, wheel and the grab
// buttons, follows the current actor when asked, goes home on space and reports Escape to its
// viewer widget. GUI thread only (render step and Qt event handlers).

#include "MCManipulatorBase.h"

#include <osg/Quat>
#include <osg/Vec3>

class MCManipulator : public MCManipulatorBase {
public:
    explicit MCManipulator(ViewerWidget* owner);

    const char* className() const override { return "MCManipulator"; }

    using osgGA::CameraManipulator::home;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;
    osg::Matrixd getMatrix() const override;
    osg::Matrixd getInverseMatrix() const override;
    void home(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;

    // One motion step: dx, dy in normalized window units (or grab offsets / 200), the button mask of
    // the step's first event. The modifier mask is taken from the previous event.
    bool processMotion(float dx, float dy, unsigned int buttonMask) override;
    // One zoom step of amount x viewVector, towards (outward false) or away from the orbit centre.
    void zoom(float amount, bool outward);

    // Camera position = eyeBase + zoomOffset + verticalPan + horizontalPan.
    osg::Vec3 verticalPan;
    osg::Vec3 horizontalPan;
    osg::Quat orientation;
    osg::Vec3 eyeBase;
    osg::Vec3 zoomOffset;
    osg::Vec3 viewVector;
    bool rotateMode = false;
    bool panMode = false;
    bool zoomMode = false;
    bool followMode = false;
    osg::Vec3 followBase;

protected:
    ~MCManipulator() override;

private:
    osg::Vec3 position() const { return eyeBase + zoomOffset + verticalPan + horizontalPan; }
    void recomputeViewVector();
};
