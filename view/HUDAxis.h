#pragma once
// Overlay camera that draws the orientation axes in the bottom-left 80 x 80 pixels of a view. It
// copies only the rotation of the view's camera, so the axes turn with the scene but ignore pan
// and zoom. Lives in the view's scene; runs inside the single-threaded cull traversal.

#include <osg/Camera>
#include <osg/observer_ptr>

class HUDAxis : public osg::Camera {
public:
    HUDAxis();
    HUDAxis(const HUDAxis& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    osg::Object* cloneType() const override { return new HUDAxis(); }
    osg::Object* clone(const osg::CopyOp& copyop) const override { return new HUDAxis(*this, copyop); }
    bool isSameKindAs(const osg::Object* object) const override {
        return dynamic_cast<const HUDAxis*>(object) != nullptr;
    }
    const char* libraryName() const override { return "osg"; }
    const char* className() const override { return "HUDAxis"; }

    void accept(osg::NodeVisitor& visitor) override;
    void traverse(osg::NodeVisitor& visitor) override;

    // The camera whose rotation the axes follow; not kept alive by the overlay.
    osg::observer_ptr<osg::Camera> mainCamera;

protected:
    ~HUDAxis() override = default;
};
