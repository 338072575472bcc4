/*
 * Tests the main view's camera manipulator and the secondary views' manipulator by feeding them
 * synthetic OSG events and direct calls to home, zoom and processMotion, then checking their
 * fields against values worked out here. Most tests use Fixture, which gives the manipulator a
 * node and sends it home first, because home does nothing without one; every fixture test
 * therefore starts with the eye at (0, -5, 1.5) and one redraw already counted. The camera's
 * position is taken as eyeBase plus zoomOffset plus both pans. A counting action adapter lets the
 * tests check what each event asks of the viewer.
 */
#include "MCManipulator.h"
#include "MCManipulatorForNoMainView.h"

#include <cmath>
#include <gtest/gtest.h>
#include <osg/Group>
#include <osgGA/GUIActionAdapter>

namespace {

using E = osgGA::GUIEventAdapter;

// Records what the manipulator asks of its viewer: redraws counts every redraw request,
// continuousOff counts only requests to turn continuous update off, and pointer warps are ignored.
struct ActionAdapter : osgGA::GUIActionAdapter {
    int redraws = 0;
    int continuousOff = 0;
    void requestRedraw() override { ++redraws; }
    void requestContinuousUpdate(bool on) override {
        if (!on)
            ++continuousOff;
    }
    void requestWarpPointer(float, float) override {}
};

// The input range is -1..1 on both axes with y growing upwards, so x and y pass through as the
// manipulator's own coordinates; the masks use OSG's bits, 1 left, 2 middle and 4 right.
osg::ref_ptr<E> mouse(E::EventType type, float x, float y, unsigned int buttons, unsigned int modifiers = 0) {
    osg::ref_ptr<E> event = new E;
    event->setEventType(type);
    event->setInputRange(-1.0f, -1.0f, 1.0f, 1.0f);
    event->setMouseYOrientation(E::Y_INCREASING_UPWARDS);
    event->setX(x);
    event->setY(y);
    event->setButtonMask(buttons);
    event->setModKeyMask(modifiers);
    return event;
}

osg::ref_ptr<E> scroll(E::ScrollingMotion motion) {
    osg::ref_ptr<E> event = new E;
    event->setEventType(E::SCROLL);
    event->setScrollingMotion(motion);
    return event;
}

// key(0) also serves as a neutral event for home and init, which do not look at the key.
osg::ref_ptr<E> key(int symbol) {
    osg::ref_ptr<E> event = new E;
    event->setEventType(E::KEYDOWN);
    event->setKey(symbol);
    return event;
}

bool finite(const osg::Vec3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

void expectVec(const osg::Vec3& actual, const osg::Vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

osg::Vec3 position(const MCManipulator& m) {
    return m.eyeBase + m.zoomOffset + m.verticalPan + m.horizontalPan;
}

struct Fixture {
    osg::ref_ptr<MCManipulator> m = new MCManipulator(nullptr);
    ActionAdapter aa;
    Fixture() {
        m->setNode(new osg::Group);
        // setNode must come before home, which needs a node; this home leaves aa.redraws at 1.
        m->home(*key(0), aa);
    }
    // A drag from (x0, y0) to (x1, y1) with the given buttons and modifiers.
    bool drag(float x0, float y0, float x1, float y1, unsigned int buttons, unsigned int modifiers = 0) {
        // The push starts a fresh history, so the drag moves by (x1 - x0, y1 - y0); the result is
        // whatever the drag's handling returns.
        m->handle(*mouse(E::PUSH, x0, y0, buttons, modifiers), aa);
        return m->handle(*mouse(E::DRAG, x1, y1, buttons, modifiers), aa);
    }
};

} // namespace

TEST(MCManipulatorTest, HomeNeedsANodeAndPlacesTheCameraBehindTheOrigin) {
    osg::ref_ptr<MCManipulator> m = new MCManipulator(nullptr);
    ActionAdapter aa;
    // Without a node home leaves every field as constructed and asks for no redraw.
    m->home(*key(0), aa);
    EXPECT_EQ(m->eyeBase, osg::Vec3());
    EXPECT_EQ(aa.redraws, 0);
    EXPECT_EQ(m->getNode(), nullptr);

    m->setNode(new osg::Group);
    // Pans are set so home can be seen clearing them; follow mode and its base must survive home.
    m->horizontalPan.set(3, 4, 5);
    m->followMode = true;
    m->followBase.set(1, 1, 1);
    m->home(*key(0), aa);
    EXPECT_EQ(aa.redraws, 1);
    EXPECT_EQ(m->eyeBase, osg::Vec3(0, -5, 1.5f));
    EXPECT_EQ(m->viewVector, osg::Vec3(0, -5, 1.5f));
    EXPECT_EQ(m->zoomOffset, osg::Vec3());
    EXPECT_EQ(m->horizontalPan, osg::Vec3());
    EXPECT_EQ(m->verticalPan, osg::Vec3());
    EXPECT_TRUE(m->followMode);
    EXPECT_EQ(m->followBase, osg::Vec3(1, 1, 1));

    // Looking along +Y and slightly down, Z up, from (0, -5, 1.5).
    const osg::Matrixd matrix = m->getMatrix();
    expectVec(osg::Vec3(matrix.getTrans()), osg::Vec3(0, -5, 1.5f));
    // The camera looks along its -Z; 5π/11 from straight down puts the view about 8.2 degrees
    // below the horizontal, so forward is about (0, 0.990, -0.142).
    const osg::Vec3 forward = osg::Vec3(osg::Vec3d(0, 0, -1) * osg::Matrixd::rotate(m->orientation));
    const double angle = 5.0 * osg::PI / 11.0;
    expectVec(forward, osg::Vec3(0, std::sin(angle), -std::cos(angle)));
    // getInverseMatrix must invert getMatrix to within 1e-9 in every element.
    const osg::Matrixd product = m->getMatrix() * m->getInverseMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-9);
}

TEST(MCManipulatorTest, WheelZoomsTowardsTheCentreWithAFloorAndAwayWithoutLimit) {
    Fixture f;
    // One notch up moves the eye 15% of the view vector towards the centre: zoomOffset becomes
    // -0.15 of the home vector and the vector keeps 0.85 of it.
    EXPECT_TRUE(f.m->handle(*scroll(E::SCROLL_UP), f.aa));
    expectVec(f.m->zoomOffset, osg::Vec3(0, -5, 1.5f) * -0.15f);
    expectVec(f.m->viewVector, osg::Vec3(0, -5, 1.5f) * 0.85f);

    // Home length is sqrt(25 + 2.25) = 5.22; after 10 notches it is 5.22 × 0.85^10 = 1.03, and an
    // 11th would give 0.87, below the floor of 1, so the other 21 notches are refused yet still
    // report handled.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(f.m->handle(*scroll(E::SCROLL_UP), f.aa));
    const float home = osg::Vec3(0, -5, 1.5f).length();
    EXPECT_NEAR(f.m->viewVector.length(), home * std::pow(0.85f, 10), 1e-4f);
    EXPECT_GE(f.m->viewVector.length(), 1.0f);
    expectVec(position(*f.m), osg::Vec3(0, -5, 1.5f) * std::pow(0.85f, 10), 1e-4f);

    const osg::Vec3 before = f.m->viewVector;
    // Zooming out has no cap: 40 notches grow the length by 1.15^40, checked to a relative 1e-3.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(f.m->handle(*scroll(E::SCROLL_DOWN), f.aa));
    EXPECT_NEAR(f.m->viewVector.length(), before.length() * std::pow(1.15f, 40), before.length() * 1e-3f);
    EXPECT_FALSE(f.m->handle(*scroll(E::SCROLL_LEFT), f.aa));
}

TEST(MCManipulatorTest, ZoomSignFollowsTheSidesOfTheGroundPlane) {
    struct Case {
        const char* name;
        float viewZ, eyeZ;
        bool outward;
        bool adds;
    };
    // The sign of the step depends on the z of viewVector and eyeBase: same-signed z follows the
    // direction asked, opposite signs reverse it, an eye at z 0 always adds, and a view at z 0
    // always subtracts.
    const Case cases[] = {
        {"above, inward", 1, 1, false, false},      {"above, outward", 1, 1, true, true},
        {"below, inward", -1, -1, false, false},    {"below, outward", -1, -1, true, true},
        {"eye level, inward", 1, 0, false, true},   {"eye level, outward", 1, 0, true, true},
        {"mixed, inward", 1, -1, false, true},      {"mixed, outward", 1, -1, true, false},
        {"flat view, inward", 0, -1, false, false}, {"flat view, outward", 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<MCManipulator> m = new MCManipulator(nullptr);
        m->viewVector.set(0, -4, c.viewZ);
        m->eyeBase.set(0, -4, c.eyeZ);
        // Whichever the sign, zoomOffset gets ±0.25 of the old view vector and the vector is
        // scaled by 1 ± 0.25.
        m->zoom(0.25f, c.outward);
        const float sign = c.adds ? 1.0f : -1.0f;
        expectVec(m->zoomOffset, osg::Vec3(0, -4, c.viewZ) * (0.25f * sign));
        expectVec(m->viewVector, osg::Vec3(0, -4, c.viewZ) * (1.0f + 0.25f * sign));
    }
    // A subtracting step that would leave the view vector shorter than 1 is refused.
    osg::ref_ptr<MCManipulator> m = new MCManipulator(nullptr);
    m->viewVector.set(0, -1.1f, 0.1f);
    m->eyeBase.set(0, -1.1f, 0.1f);
    // The length is sqrt(1.21 + 0.01) = 1.105, and 0.85 of it is 0.939, below the floor of 1, so
    // the step is refused and nothing changes.
    m->zoom(0.15f, false);
    EXPECT_EQ(m->zoomOffset, osg::Vec3());
    EXPECT_EQ(m->viewVector, osg::Vec3(0, -1.1f, 0.1f));
}

TEST(MCManipulatorTest, OrbitTurnsEyeAndZoomAboutTheCentreAndKeepsPans) {
    struct Case {
        float dx, dy;
    };
    const Case cases[] = {{0.1f, 0.0f}, {0.0f, 0.1f}, {-0.3f, 0.2f}, {1.2f, -0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        Fixture f;
        // A zoom first makes zoomOffset non-zero, so its turn is checked too.
        f.m->zoom(0.15f, false);
        f.m->verticalPan.set(0, 0, 0.5f);
        f.m->horizontalPan.set(1, 0, 0);
        const osg::Quat start = f.m->orientation;
        const osg::Vec3 eye = f.m->eyeBase, zoom = f.m->zoomOffset;

        // Independent arithmetic with the quaternion's own rotation of a vector.
        const osg::Quat q1(-c.dx, osg::Vec3d(0, 0, 1));
        osg::Vec3d right = (start * q1) * osg::Vec3d(1, 0, 0);
        right.normalize();
        const osg::Quat q2(c.dy, right);
        const osg::Quat turn = q1 * q2;
        const osg::Vec3 expectedEye = turn * osg::Vec3d(eye);
        const osg::Vec3 expectedZoom = turn * osg::Vec3d(zoom);
        const osg::Vec3 e = expectedEye + expectedZoom;
        // The view vector is the turned eye offset stretched along itself until its z has grown by
        // the vertical pan's height of 0.5.
        const osg::Vec3 expectedView = e * ((e.z() + 0.5f) / e.z());

        EXPECT_TRUE(f.m->processMotion(c.dx, c.dy, 1));
        expectVec(f.m->eyeBase, expectedEye);
        expectVec(f.m->zoomOffset, expectedZoom);
        expectVec(f.m->viewVector, expectedView, 1e-4f);
        EXPECT_EQ(f.m->verticalPan, osg::Vec3(0, 0, 0.5f));
        EXPECT_EQ(f.m->horizontalPan, osg::Vec3(1, 0, 0));
        // The orientation is the start composed with both turns, compared element by element.
        const osg::Quat expectedOrientation = start * q1 * q2;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(f.m->orientation[i], expectedOrientation[i], 1e-9);
        // The camera keeps facing the orbit centre as before: eye offset and view turn together.
        const osg::Vec3 forward = osg::Vec3(osg::Vec3d(0, 0, -1) * osg::Matrixd::rotate(f.m->orientation));
        const osg::Vec3 forwardBefore = osg::Vec3(osg::Vec3d(0, 0, -1) * osg::Matrixd::rotate(start));
        osg::Vec3 toCentre = -(f.m->eyeBase + f.m->zoomOffset), toCentreBefore = -(eye + zoom);
        toCentre.normalize();
        toCentreBefore.normalize();
        // The angle between the view direction and the direction to the orbit centre must not
        // change.
        EXPECT_NEAR(forward * toCentre, forwardBefore * toCentreBefore, 1e-5f);
    }
}

TEST(MCManipulatorTest, ButtonsAndModifiersChooseTheMotion) {
    const unsigned int shift = E::MODKEY_SHIFT, alt = E::MODKEY_ALT, ctrl = E::MODKEY_CTRL;
    enum Effect { Orbit, Pan, PanAndZoom, Nothing };
    struct Case {
        const char* name;
        unsigned int buttons, modifiers;
        Effect effect;
    };
    // Left, with or without shift, or middle with alt orbits; middle alone or with alt and shift
    // pans; ctrl with right pans and zooms; any other mix, even two buttons, does nothing, though
    // the drag still reports handled.
    const Case cases[] = {
        {"left", 1, 0, Orbit},
        {"left with shift", 1, shift, Orbit},
        {"middle with alt", 2, alt, Orbit},
        {"middle with alt and shift", 2, alt | shift, Pan},
        {"middle", 2, 0, Pan},
        {"right with ctrl", 4, ctrl, PanAndZoom},
        {"right", 4, 0, Nothing},
        {"right with ctrl and shift", 4, ctrl | shift, Nothing},
        {"left and right", 5, 0, Nothing},
        {"no button", 0, 0, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const osg::Quat orientation = f.m->orientation;
        const osg::Vec3 pan = f.m->horizontalPan, zoom = f.m->zoomOffset;
        EXPECT_TRUE(f.drag(0.0f, 0.0f, 0.1f, 0.05f, c.buttons, c.modifiers));
        const bool turned = !(f.m->orientation == orientation);
        const bool panned = f.m->horizontalPan != pan;
        const bool zoomed = f.m->zoomOffset != zoom;
        EXPECT_EQ(turned, c.effect == Orbit);
        EXPECT_EQ(panned, c.effect == Pan || c.effect == PanAndZoom);
        EXPECT_EQ(zoomed, c.effect == PanAndZoom);
        // Home counts one redraw, and each effective motion adds one more.
        EXPECT_EQ(f.aa.redraws, 1 + (c.effect == Nothing ? 0 : 1)); // home, then the motion
    }
}

TEST(MCManipulatorTest, PanStepScalesWithTheViewVectorAndHasAFloor) {
    struct Case {
        const char* name;
        osg::Vec3 viewVector;
        float verticalZ;
        float step;
    };
    // The step is 0.05 of the view vector's length with a floor of 1. A raised centre lengthens it
    // by the vertical pan's height over the view's z, here 15/30, giving 0.05 × 75 = 3.75. A view
    // flat or almost flat in the ground plane drops that term and uses its length alone, 40.
    const Case cases[] = {
        {"short view: floor of 1", {0, -5, 1.5f}, 0.0f, 1.0f},
        {"long view", {0, -40, 30}, 0.0f, 0.05f * 50.0f},
        {"raised centre", {0, -40, 30}, 15.0f, 0.05f * (50.0f + 50.0f * 0.5f)},
        {"view flat in the ground plane", {0, -40, 0}, 2.0f, 0.05f * 40.0f},
        {"view almost flat", {0, -40, 1e-30f}, 2.0f, 0.05f * 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.m->viewVector = c.viewVector;
        f.m->eyeBase = osg::Vec3(0, -5, 1.5f);
        f.m->verticalPan.set(0, 0, c.verticalZ);
        const float dx = 0.1f, dy = -0.05f;
        // Button mask 2 selects panning.
        EXPECT_TRUE(f.m->processMotion(dx, dy, 2));
        const osg::Vec3 right = osg::Vec3(osg::Vec3d(1, 0, 0) * osg::Matrixd::rotate(f.m->orientation));
        const osg::Vec3 up = osg::Vec3(osg::Vec3d(0, 1, 0) * osg::Matrixd::rotate(f.m->orientation));
        // The pans move by -2 × motion × step along the camera's right and up, added to any
        // earlier vertical pan.
        expectVec(f.m->horizontalPan, right * (-2.0f * dx * c.step), 1e-4f);
        expectVec(f.m->verticalPan, osg::Vec3(0, 0, c.verticalZ) + up * (-2.0f * dy * c.step), 1e-4f);
        EXPECT_TRUE(finite(f.m->viewVector));
    }
}

TEST(MCManipulatorTest, CtrlRightDragPansAcrossWithoutFloorAndZooms) {
    struct Case {
        const char* name;
        float dx, dy;
        bool closer;
    };
    // An upward move shortens the view vector by |dy| and a downward one lengthens it; with no
    // vertical move it keeps its length.
    const Case cases[] = {{"up: closer", 0.1f, 0.2f, true},
                          {"down: away", -0.1f, -0.2f, false},
                          {"sideways only", 0.1f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const osg::Vec3 view = f.m->viewVector;
        EXPECT_TRUE(f.drag(0.0f, 0.0f, c.dx, c.dy, 4, E::MODKEY_CTRL));
        // No floor: |eyeBase| = 5.22 gives a step of 0.26.
        const float step = 0.05f * osg::Vec3(0, -5, 1.5f).length();
        const osg::Vec3 right = osg::Vec3(osg::Vec3d(1, 0, 0) * osg::Matrixd::rotate(f.m->orientation));
        expectVec(f.m->horizontalPan, right * (-2.0f * c.dx * step), 1e-4f);
        const float amount = std::fabs(c.dy);
        expectVec(f.m->viewVector, view * (c.closer ? 1.0f - amount : 1.0f + amount), 1e-4f);
    }
}

TEST(MCManipulatorTest, GrabModesSteerWithoutButtons) {
    struct Case {
        const char* name;
        bool rotate, pan, zoom;
    };
    const Case cases[] = {{"rotate", true, false, false},
                          {"pan", false, true, false},
                          {"zoom", false, false, true},
                          {"none", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.m->rotateMode = c.rotate;
        f.m->panMode = c.pan;
        f.m->zoomMode = c.zoom;
        const osg::Quat orientation = f.m->orientation;
        const osg::Vec3 pan = f.m->horizontalPan, view = f.m->viewVector;
        // 20 pixels right and 10 up, as the viewer widget hands them on.
        const bool handled = f.m->processMotion(20.0f / 200.0f, 10.0f / 200.0f, 0);
        EXPECT_EQ(handled, c.rotate || c.pan || c.zoom);
        EXPECT_EQ(!(f.m->orientation == orientation), c.rotate);
        EXPECT_EQ(f.m->horizontalPan != pan, c.pan);
        if (c.zoom)
            expectVec(f.m->viewVector, view * 0.95f, 1e-4f);
    }
}

TEST(MCManipulatorTest, FollowModeFreezesDragsAndWheelButNotHome) {
    Fixture f;
    f.m->followMode = true;
    f.m->horizontalPan.set(2, 3, 0);
    const osg::Matrixd before = f.m->getMatrix();
    // In follow mode wheel, drags and grab motions still report handled but leave the matrix as it
    // was; space still goes home and clears the pan.
    EXPECT_TRUE(f.m->handle(*scroll(E::SCROLL_UP), f.aa));
    EXPECT_TRUE(f.m->handle(*scroll(E::SCROLL_DOWN), f.aa));
    EXPECT_TRUE(f.drag(0, 0, 0.3f, 0.3f, 1));
    EXPECT_TRUE(f.drag(0, 0, 0.3f, 0.3f, 2));
    f.m->zoomMode = true;
    EXPECT_TRUE(f.m->processMotion(0.1f, 0.1f, 0));
    EXPECT_EQ(f.m->getMatrix(), before);
    EXPECT_TRUE(f.m->handle(*key(E::KEY_Space), f.aa));
    EXPECT_EQ(f.m->horizontalPan, osg::Vec3());
}

TEST(MCManipulatorTest, KeysAndTheEventHistory) {
    Fixture f;
    // Only a lower-case 's' is consumed; 'a' and 'S' are not.
    EXPECT_TRUE(f.m->handle(*key('s'), f.aa));
    EXPECT_FALSE(f.m->handle(*key('a'), f.aa));
    EXPECT_FALSE(f.m->handle(*key('S'), f.aa));
    // Escape reports handled for a manipulator built without an owner.
    EXPECT_TRUE(f.m->handle(*key(E::KEY_Escape), f.aa)); // no owner: handled, nothing else
    // Mouse moves and frame events without buttons are not handled.
    EXPECT_FALSE(f.m->handle(*mouse(E::MOVE, 0.5f, 0.5f, 0), f.aa));
    EXPECT_FALSE(f.m->handle(*mouse(E::FRAME, 0.5f, 0.5f, 0), f.aa));

    // A push starts a new history: the first drag after it moves from the push, not from an older drag.
    f.drag(0.0f, 0.0f, 0.1f, 0.0f, 2);
    const osg::Vec3 afterFirst = f.m->horizontalPan;
    f.m->handle(*mouse(E::RELEASE, 0.1f, 0.0f, 0), f.aa);
    // A push alone does not move the camera, even far from the last drag.
    f.m->handle(*mouse(E::PUSH, 0.5f, 0.0f, 2), f.aa);
    const osg::Vec3 afterPush = f.m->horizontalPan;
    EXPECT_EQ(afterPush, afterFirst);
    // A drag at the same place as the push: no motion.
    const int redraws = f.aa.redraws;
    // A drag to where the push was has zero length and asks for no redraw.
    f.m->handle(*mouse(E::DRAG, 0.5f, 0.0f, 2), f.aa);
    EXPECT_EQ(f.aa.redraws, redraws);

    // init drops the history as well.
    f.m->init(*key(0), f.aa);
    // After init there is no earlier position, so this drag moves nothing.
    f.m->handle(*mouse(E::DRAG, 0.9f, 0.0f, 2), f.aa);
    EXPECT_EQ(f.m->horizontalPan, afterFirst);

    // Space goes home and asks for one redraw and no continuous update.
    f.aa = ActionAdapter();
    EXPECT_TRUE(f.m->handle(*key(E::KEY_Space), f.aa));
    EXPECT_EQ(f.m->horizontalPan, osg::Vec3());
    EXPECT_EQ(f.aa.redraws, 2);
    EXPECT_EQ(f.aa.continuousOff, 1);
}

TEST(MCManipulatorTest, SetByMatrixLeavesTheCamera) {
    Fixture f;
    // An orbit first makes the matrix non-trivial, so leaving it unchanged is a real check.
    f.m->processMotion(0.2f, 0.1f, 1);
    const osg::Matrixd before = f.m->getMatrix();
    // Both setters are ignored and leave the camera where it was.
    f.m->setByMatrix(osg::Matrixd::translate(100, 100, 100));
    f.m->setByInverseMatrix(osg::Matrixd::rotate(1.0, osg::Vec3d(0, 1, 0)));
    EXPECT_EQ(f.m->getMatrix(), before);
}

// Orbiting until the eye is level with the orbit centre makes the z components the pan step and the
// view vector divide by zero (or nearly so); the camera must stay finite and near the scene.
TEST(MCManipulatorTest, DegenerateStepsNeverLoseTheCamera) {
    struct Case {
        const char* name;
        void (*setUp)(MCManipulator&);
    };
    const Case cases[] = {
        {"eye orbited level with a raised centre",
         [](MCManipulator& m) {
             // The home eye sits atan(1.5 / 5) = atan(0.3) above the ground plane as seen from the
             // origin, so an orbit of that angle brings it level while the centre is raised by
             // 0.8.
             m.verticalPan.set(0, 0, 0.8f);
             m.processMotion(0.0f, static_cast<float>(std::atan(0.3)), 1);
         }},
        {"eye exactly level",
         [](MCManipulator& m) {
             m.eyeBase.set(0, -5, 0);
             m.viewVector.set(0, -5, 0);
             m.verticalPan.set(0, 0, 1.0f);
         }},
        {"view vector zero before the first home",
         [](MCManipulator& m) {
             // Every vector is zero, as it is before the first home.
             m.eyeBase = osg::Vec3();
             m.viewVector = osg::Vec3();
             m.zoomOffset = osg::Vec3();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.setUp(*f.m);
        for (int i = 0; i < 50; ++i) {
            // Each round mixes a pan, orbits of ±1e-4 about level, a ctrl-right drag and a zoom
            // in, then checks the position is finite, within 1e4 of the origin, and the inverse
            // matrix is not NaN.
            f.m->processMotion(0.05f, 0.02f, 2);                   // pan
            f.m->processMotion(0.0f, (i % 2) ? 1e-4f : -1e-4f, 1); // tiny orbits around level
            f.drag(0.0f, 0.0f, 0.05f, 0.01f, 4, E::MODKEY_CTRL);
            f.m->zoom(0.15f, false);
            ASSERT_TRUE(finite(position(*f.m))) << i;
            ASSERT_TRUE(finite(f.m->viewVector)) << i;
            ASSERT_LT(position(*f.m).length(), 1.0e4f) << i;
            const osg::Matrixd inverse = f.m->getInverseMatrix();
            ASSERT_FALSE(inverse.isNaN()) << i;
        }
    }
}

TEST(MCManipulatorTest, NonFiniteInputIsRefused) {
    Fixture f;
    const osg::Matrixd before = f.m->getMatrix();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN or infinite amounts through the orbit, pan and zoom-mode paths and through zoom must be
    // refused, leaving the matrix unchanged.
    f.m->processMotion(nan, 0.1f, 1);
    f.m->processMotion(0.1f, inf, 2);
    f.m->zoomMode = true;
    f.m->processMotion(0.0f, inf, 0);
    f.m->zoom(inf, true);
    EXPECT_EQ(f.m->getMatrix(), before);
}

// The secondary views.

TEST(MCManipulatorForNoMainViewTest, HomePresetsLookFromFrontTopAndSide) {
    struct Case {
        int index;
        osg::Vec3 eye, forward, up;
    };
    // Index 1 looks from the front at -Y 10, 2 from above at height 4, and 3 from the side at +X
    // 10; 0 and 7 both look from above at height 10.
    const Case cases[] = {
        {1, {0, -10, 0}, {0, 1, 0}, {0, 0, 1}}, {2, {0, 0, 4}, {0, 0, -1}, {0, 1, 0}},
        {3, {10, 0, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, {0, 0, 10}, {0, 0, -1}, {0, 1, 0}},
        {7, {0, 0, 10}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        osg::ref_ptr<MCManipulatorForNoMainView> m = new MCManipulatorForNoMainView(c.index, nullptr);
        ActionAdapter aa;
        // Without a node home asks for no redraw.
        m->home(*key(0), aa);
        EXPECT_EQ(aa.redraws, 0); // no node yet
        m->setNode(new osg::Group);
        // A non-zero pan offset shows home clearing it.
        m->panOffset.set(5, 5, 5);
        m->home(*key(0), aa);
        EXPECT_EQ(aa.redraws, 1);
        EXPECT_EQ(m->panOffset, osg::Vec3());
        expectVec(m->eyeBase, c.eye);
        const osg::Matrixd rotation = osg::Matrixd::rotate(m->orientation);
        expectVec(osg::Vec3(osg::Vec3d(0, 0, -1) * rotation), c.forward);
        expectVec(osg::Vec3(osg::Vec3d(0, 1, 0) * rotation), c.up);
        expectVec(osg::Vec3(m->getMatrix().getTrans()), c.eye);
    }
}

TEST(MCManipulatorForNoMainViewTest, PansAndMovesButNeverTurns) {
    osg::ref_ptr<MCManipulatorForNoMainView> m = new MCManipulatorForNoMainView(1, nullptr);
    ActionAdapter aa;
    m->setNode(new osg::Group);
    m->home(*key(0), aa);
    const osg::Quat orientation = m->orientation;

    // Front view: forward is +Y, right is +X, up is +Z.
    EXPECT_TRUE(m->handle(*scroll(E::SCROLL_UP), aa));
    expectVec(m->panOffset, osg::Vec3(0, 0.5f, 0));
    EXPECT_TRUE(m->handle(*scroll(E::SCROLL_DOWN), aa));
    expectVec(m->panOffset, osg::Vec3());
    EXPECT_EQ(aa.redraws, 1); // the wheel asks for none

    // Middle drag with any modifiers pans.
    m->handle(*mouse(E::PUSH, 0, 0, 2, E::MODKEY_SHIFT | E::MODKEY_ALT), aa);
    m->handle(*mouse(E::DRAG, 0.1f, 0.2f, 2, E::MODKEY_SHIFT | E::MODKEY_ALT), aa);
    expectVec(m->panOffset, osg::Vec3(-0.2f, 0, -0.4f));

    // Ctrl + right: across, and forward for an upward move, back for a downward one.
    m->panOffset = osg::Vec3();
    // Ctrl with right moves across by -2 × dx and forwards by 2 × dy, so an upward move goes
    // forward and a downward one back.
    m->handle(*mouse(E::PUSH, 0, 0, 4, E::MODKEY_CTRL), aa);
    m->handle(*mouse(E::DRAG, 0.1f, 0.2f, 4, E::MODKEY_CTRL), aa);
    expectVec(m->panOffset, osg::Vec3(-0.2f, 0.4f, 0));
    m->panOffset = osg::Vec3();
    m->handle(*mouse(E::PUSH, 0, 0, 4, E::MODKEY_CTRL), aa);
    m->handle(*mouse(E::DRAG, 0.0f, -0.2f, 4, E::MODKEY_CTRL), aa);
    expectVec(m->panOffset, osg::Vec3(0, -0.4f, 0));

    // Left drags and plain right drags do nothing here.
    m->panOffset = osg::Vec3();
    m->handle(*mouse(E::PUSH, 0, 0, 1), aa);
    // A left drag is reported handled by handle although processMotion refuses the left button and
    // nothing moves.
    EXPECT_TRUE(m->handle(*mouse(E::DRAG, 0.3f, 0.3f, 1), aa));
    EXPECT_FALSE(m->processMotion(0.3f, 0.3f, 1));
    m->handle(*mouse(E::PUSH, 0, 0, 4), aa);
    m->handle(*mouse(E::DRAG, 0.3f, 0.3f, 4), aa);
    EXPECT_EQ(m->panOffset, osg::Vec3());
    EXPECT_TRUE(m->orientation == orientation);

    // Keys: space restores the preset, "s" is consumed, other letters are not.
    m->panOffset.set(1, 2, 3);
    EXPECT_TRUE(m->handle(*key(E::KEY_Space), aa));
    EXPECT_EQ(m->panOffset, osg::Vec3());
    EXPECT_TRUE(m->handle(*key('s'), aa));
    EXPECT_FALSE(m->handle(*key('x'), aa));
    EXPECT_TRUE(m->handle(*key(E::KEY_Escape), aa));

    const osg::Matrixd before = m->getMatrix();
    // setByMatrix is ignored here too.
    m->setByMatrix(osg::Matrixd::translate(1, 2, 3));
    EXPECT_EQ(m->getMatrix(), before);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m->handle(*mouse(E::PUSH, 0, 0, 2), aa);
    // A NaN pan step is refused, leaving the matrix unchanged.
    m->processMotion(nan, 0.0f, 2);
    EXPECT_EQ(m->getMatrix(), before);
}
