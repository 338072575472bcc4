/*
 * Turns mouse and wheel steps into the main camera's state: an orientation, plus a position summed
 * from four offsets. The view matrices are built from that state. Each motion step captures the
 * state first and restores it if the step left any value infinite or NaN. Rotation turns eyeBase
 * and zoomOffset together with the orientation. Panning moves the two pan offsets. Zooming moves
 * zoomOffset and viewVector by the same amount, and viewVector also sets how large pan and zoom
 * steps are.
 */
#include "MCManipulator.h"

#include "CameraMath.h"

using cameramath::rotated;

namespace {

// Snapshot of every value a motion step can change, so keepFinite can roll all of them back
// together.
struct CameraState {
    osg::Vec3 verticalPan, horizontalPan, eyeBase, zoomOffset, viewVector;
    osg::Quat orientation;
};

CameraState capture(const MCManipulator& m) {
    return {m.verticalPan, m.horizontalPan, m.eyeBase, m.zoomOffset, m.viewVector, m.orientation};
}

bool finite(const CameraState& s) {
    return cameramath::finite(s.verticalPan) && cameramath::finite(s.horizontalPan) &&
           cameramath::finite(s.eyeBase) && cameramath::finite(s.zoomOffset) &&
           cameramath::finite(s.viewVector) && cameramath::finite(s.orientation);
}

// A step that would leave any value infinite or NaN is undone: the camera is never lost.
void keepFinite(MCManipulator& m, const CameraState& before) {
    if (finite(capture(m)))
        return;
    m.verticalPan = before.verticalPan;
    m.horizontalPan = before.horizontalPan;
    m.eyeBase = before.eyeBase;
    m.zoomOffset = before.zoomOffset;
    m.viewVector = before.viewVector;
    m.orientation = before.orientation;
}

// The masks are compared with ==, so the modifier must be held alone: Alt together with Ctrl
// matches neither.
const unsigned int altAlone = osgGA::GUIEventAdapter::MODKEY_ALT;
const unsigned int ctrlAlone = osgGA::GUIEventAdapter::MODKEY_CTRL;

} // namespace

MCManipulator::MCManipulator(ViewerWidget* owner) : MCManipulatorBase(owner) {}

MCManipulator::~MCManipulator() = default;

osg::Matrixd MCManipulator::getMatrix() const {
    return cameramath::cameraMatrix(orientation, position());
}

osg::Matrixd MCManipulator::getInverseMatrix() const {
    return cameramath::viewMatrix(orientation, position());
}

// The wheel zooms unless following; everything else is shared with the secondary views.
bool MCManipulator::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actionAdapter) {
    using E = osgGA::GUIEventAdapter;
    if (event.getEventType() != E::SCROLL)
        return handlePointerAndKeys(event, actionAdapter);
    // Wheel up zooms toward the orbit centre and wheel down away from it, by 0.15 of viewVector
    // per notch. In follow mode the wheel is still consumed, but the camera does not move.
    if (event.getScrollingMotion() == E::SCROLL_UP) {
        if (!followMode)
            zoom(0.15f, false);
        return true;
    }
    if (event.getScrollingMotion() == E::SCROLL_DOWN) {
        if (!followMode)
            zoom(0.15f, true);
        return true;
    }
    return false;
}

bool MCManipulator::processMotion(float dx, float dy, unsigned int buttonMask) {
    if (followMode)
        return true;
    const unsigned int modifiers = previousModifiers();
    const CameraState before = capture(*this);

    // Left button, middle button with Alt alone, or rotate mode: turn by -dx about world Z, then
    // by dy about the camera's right axis as it lies after that first turn.
    if (rotateMode || buttonMask == 1 || (buttonMask == 2 && modifiers == altAlone)) {
        const osg::Quat q1(-dx, osg::Vec3d(0.0, 0.0, 1.0));
        osg::Vec3 right = rotated(osg::Vec3(1.0f, 0.0f, 0.0f), orientation * q1);
        if (right.length() > 0.0f)
            right.normalize();
        const osg::Quat q2(dy, osg::Vec3d(right));
        orientation = orientation * q1 * q2;
        // eyeBase and zoomOffset turn with the same rotation as the orientation, so the eye orbits
        // rather than spinning in place.
        eyeBase = rotated(eyeBase, q1 * q2);
        zoomOffset = rotated(zoomOffset, q1 * q2);
        recomputeViewVector();
        keepFinite(*this, before);
        return true;
    }
    if (panMode || buttonMask == 2) {
        const float length = viewVector.length();
        float ratio = 0.0f;
        // A view vector flat in the ground plane has no height to scale by: the plain length does.
        const float step = cameramath::groundRatio(verticalPan.z(), viewVector, ratio)
                               ? 0.05f * (length + length * ratio)
                               : 0.05f * length;
        // The step never drops below 1, so close views still pan: with length 10 and ratio 0.5 the
        // step of 0.75 becomes 1.
        const float s = step < 1.0f ? 1.0f : step;
        horizontalPan += rotated(osg::Vec3(-2.0f * dx, 0.0f, 0.0f), orientation) * s;
        verticalPan += rotated(osg::Vec3(0.0f, -2.0f * dy, 0.0f), orientation) * s;
        recomputeViewVector();
        keepFinite(*this, before);
        return true;
    }
    // Right button with Ctrl alone pans sideways and zooms by |dy|, toward the centre when dy is
    // positive. Here the step has no lower bound of 1.
    if (buttonMask == 4 && modifiers == ctrlAlone) {
        const float length = eyeBase.length();
        float ratio = 0.0f;
        const float step = cameramath::groundRatio(verticalPan.z(), eyeBase, ratio)
                               ? 0.05f * (length + length * ratio)
                               : 0.05f * length;
        horizontalPan += rotated(osg::Vec3(-2.0f * dx, 0.0f, 0.0f), orientation) * step;
        zoom(std::fabs(dy), !(dy > 0.0f));
        keepFinite(*this, before);
        return true;
    }
    if (zoomMode) {
        zoom(std::fabs(dy), !(dy > 0.0f));
        keepFinite(*this, before);
        return true;
    }
    return false;
}

void MCManipulator::recomputeViewVector() {
    const osg::Vec3 e = eyeBase + zoomOffset;
    float ratio = 0.0f;
    // With the eye level with the orbit centre the scaling is undefined; the vector stays as it was.
    if (cameramath::groundRatio(verticalPan.z(), e, ratio))
        viewVector = e * (1.0f + ratio);
}

void MCManipulator::zoom(float amount, bool outward) {
    const osg::Vec3 s = viewVector * amount;
    // The direction hangs on the heights of viewVector and eyeBase. With viewVector.z 2 and
    // eyeBase.z 1.5, an inward step subtracts and an outward step adds. With eyeBase.z -1 instead,
    // the two swap.
    const bool sameSideUp = viewVector.z() > 0.0f && eyeBase.z() > 0.0f;
    const bool sameSideDown = viewVector.z() <= 0.0f && eyeBase.z() < 0.0f;
    bool subtract;
    if (!outward)
        subtract = sameSideUp || sameSideDown;
    else
        subtract = !((viewVector.z() > 0.0f && eyeBase.z() >= 0.0f) ||
                     (viewVector.z() <= 0.0f && eyeBase.z() <= 0.0f));
    if (subtract) {
        // A step that would leave viewVector shorter than 1 is dropped whole: at length 1.1 and
        // amount 0.15 it would leave 0.935, so nothing moves.
        if ((viewVector - s).length() < 1.0f)
            return;
        zoomOffset -= s;
        viewVector -= s;
    } else {
        const osg::Vec3 zoomAfter = zoomOffset + s;
        const osg::Vec3 viewAfter = viewVector + s;
        // An outward step that overflows to infinity or NaN is dropped.
        if (!cameramath::finite(zoomAfter) || !cameramath::finite(viewAfter))
            return;
        zoomOffset = zoomAfter;
        viewVector = viewAfter;
    }
}

void MCManipulator::home(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter& actionAdapter) {
    if (!getNode())
        return;
    eyeBase = osg::Vec3();
    zoomOffset = osg::Vec3();
    viewVector = osg::Vec3();
    // Both offsets are zero and eyeBase equals viewVector, so the camera sits exactly at the
    // preset eye.
    eyeBase = osg::Vec3(0.0f, -5.0f, 1.5f);
    viewVector = osg::Vec3(0.0f, -5.0f, 1.5f);
    verticalPan = osg::Vec3();
    horizontalPan = osg::Vec3();
    orientation = osg::Quat(1.427996660722633, osg::Vec3d(1.0, 0.0, 0.0));
    actionAdapter.requestRedraw();
}
