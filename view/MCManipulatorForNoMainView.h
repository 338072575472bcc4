#pragma once
// Camera manipulator of a secondary view of the four-view layout (1 front, 2 top, 3 side): pans and
// moves forward or back, never rotates; space restores the view's preset. GUI thread only.

#include <QPointer>
#include <osg/Quat>
#include <osg/Vec3>
#include <osgGA/CameraManipulator>

class ViewerWidget;

class MCManipulatorForNoMainView : public osgGA::CameraManipulator {
public:
    MCManipulatorForNoMainView(int viewIndex, ViewerWidget* owner);

    const char* className() const override { return "MCManipulatorForNoMainView"; }

    using osgGA::CameraManipulator::home;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;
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

    bool processMotion(float dx, float dy, unsigned int buttonMask);

    int viewIndex() const { return viewIndex_; }

    // Camera position = eyeBase + panOffset.
    osg::Vec3 eyeBase;
    osg::Vec3 panOffset;
    osg::Quat orientation;

protected:
    ~MCManipulatorForNoMainView() override;

private:
    bool motionStep();

    const int viewIndex_;
    osg::ref_ptr<const osgGA::GUIEventAdapter> previousEvent_;
    osg::ref_ptr<const osgGA::GUIEventAdapter> currentEvent_;
    osg::ref_ptr<osg::Node> node_;
    QPointer<ViewerWidget> owner_;
};
