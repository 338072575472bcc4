#pragma once
// Camera manipulator of the main 3D view: orbits, pans and zooms with mouse, wheel and the grab
// buttons, follows the current actor when asked, goes home on space and reports Escape to its
// viewer widget. GUI thread only (render step and Qt event handlers).

#include <QPointer>
#include <osg/Quat>
#include <osg/Vec3>
#include <osgGA/CameraManipulator>

class ViewerWidget;

class MCManipulator : public osgGA::CameraManipulator {
public:
    explicit MCManipulator(ViewerWidget* owner);

    const char* className() const override { return "MCManipulator"; }

    using osgGA::CameraManipulator::home;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;
    // Placing the camera from a matrix is not supported: the camera stays where it is.
    void setByMatrix(const osg::Matrixd&) override {}
    void setByInverseMatrix(const osg::Matrixd& matrix) override {
        setByMatrix(osg::Matrixd::inverse(matrix));
    }
    osg::Matrixd getMatrix() const override;
    osg::Matrixd getInverseMatrix() const override;
    void setNode(osg::Node* node) override { node_ = node; }
    const osg::Node* getNode() const override { return node_.get(); }
    osg::Node* getNode() override { return node_.get(); }
    void home(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;
    void init(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;

    // One motion step: dx, dy in normalized window units (or grab offsets / 200), the button mask of
    // the step's first event. The modifier mask is taken from the previous event.
    bool processMotion(float dx, float dy, unsigned int buttonMask);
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
    void pushEvent(const osgGA::GUIEventAdapter& event);
    void clearEvents();
    bool motionStep();
    void recomputeViewVector();

    osg::ref_ptr<const osgGA::GUIEventAdapter> previousEvent_;
    osg::ref_ptr<const osgGA::GUIEventAdapter> currentEvent_;
    osg::ref_ptr<osg::Node> node_;
    QPointer<ViewerWidget> owner_;
};
