#pragma once
// What the main view's and the secondary views' camera manipulators share: the two latest mouse
// events and the motion step between them, drags, the keys (space home, "s" consumed, Escape to the
// viewer widget), the scene node, and the refusal to place the camera from a matrix. GUI thread only.

#include <QPointer>
#include <osgGA/CameraManipulator>

class ViewerWidget;

class MCManipulatorBase : public osgGA::CameraManipulator {
public:
    // Placing the camera from a matrix is not supported: the camera stays where it is.
    void setByMatrix(const osg::Matrixd&) override {}
    void setByInverseMatrix(const osg::Matrixd& matrix) override {
        setByMatrix(osg::Matrixd::inverse(matrix));
    }
    void setNode(osg::Node* node) override { node_ = node; }
    const osg::Node* getNode() const override { return node_.get(); }
    osg::Node* getNode() override { return node_.get(); }
    void init(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) override;

    // One motion step: dx, dy in normalized window units, the button mask of the step's first event.
    virtual bool processMotion(float dx, float dy, unsigned int buttonMask) = 0;

protected:
    explicit MCManipulatorBase(ViewerWidget* owner);
    ~MCManipulatorBase() override;

    // Push, release, drag and key down; every other event is left to other handlers (false).
    bool handlePointerAndKeys(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter);
    // The modifier mask of the previous event (0 without one).
    unsigned int previousModifiers() const;

private:
    void pushEvent(const osgGA::GUIEventAdapter& event);
    void clearEvents();
    bool motionStep();

    osg::ref_ptr<const osgGA::GUIEventAdapter> previousEvent_;
    osg::ref_ptr<const osgGA::GUIEventAdapter> currentEvent_;
    osg::ref_ptr<osg::Node> node_;
    QPointer<ViewerWidget> owner_;
};
