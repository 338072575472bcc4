/*
 * Tests how GLWidget turns Qt input into OpenSceneGraph events. The static mappings for modifiers,
 * buttons and keys are checked on their own; then a single-threaded CompositeViewer drives a view
 * whose graphics window wraps the widget, and a recording handler shows what each frame delivered.
 * Qt events only queue in the window, so every check follows viewer->frame(). Resizing, deleting
 * the widget, and a window whose widget was never shown are covered as well.
 */
#include "GLWidget.h"
#include "GraphicsWindowQt.h"
#include "MCViewManage.h"
#include "ViewTestSupport.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <osgViewer/CompositeViewer>

using namespace viewtest;
using E = osgGA::GUIEventAdapter;

TEST(GLWidgetTest, ModifiersButtonsAndKeysMapToTheLibrarysValues) {
    struct Modifiers {
        Qt::KeyboardModifiers qt;
        unsigned int mask;
    };
    const Modifiers modifiers[] = {
        {Qt::NoModifier, 0},     {Qt::ShiftModifier, 0x03}, {Qt::ControlModifier, 0x0C},
        {Qt::AltModifier, 0x30}, {Qt::MetaModifier, 0xC0},  {Qt::AltModifier | Qt::ShiftModifier, 0x33},
        {Qt::KeypadModifier, 0},
    };
    for (const Modifiers& m : modifiers)
        EXPECT_EQ(GLWidget::modifierMask(m.qt), m.mask) << m.qt;

    EXPECT_EQ(GLWidget::mouseButton(Qt::LeftButton), 1u);
    EXPECT_EQ(GLWidget::mouseButton(Qt::MiddleButton), 2u);
    EXPECT_EQ(GLWidget::mouseButton(Qt::RightButton), 3u);
    // Buttons with no counterpart in the table map to 0.
    EXPECT_EQ(GLWidget::mouseButton(Qt::BackButton), 0u);

    struct Key {
        int qt;
        QString text;
        int symbol;
    };
    // Symbols follow the text where there is any, so S with "s" and with "S" differ, and with no
    // text S gives the same value as lowercase "s"; Left and F5, which bring no text, map to the
    // library's named symbols, and an unknown key gives 0.
    const Key keys[] = {
        {Qt::Key_Escape, "\x1b", 65307},
        {Qt::Key_Space, " ", 32},
        {Qt::Key_S, "s", 115},
        {Qt::Key_S, "S", 83},
        {Qt::Key_S, "", 115},
        {Qt::Key_1, "1", '1'},
        {Qt::Key_Left, "", E::KEY_Left},
        {Qt::Key_F5, "", E::KEY_F5},
        {Qt::Key_Return, "\r", E::KEY_Return},
        {Qt::Key_unknown, "", 0},
    };
    for (const Key& k : keys)
        EXPECT_EQ(GLWidget::keySymbol(k.qt, k.text), k.symbol) << k.qt;
}

namespace {

// Keeps every non-frame event reaching the view, held by ref_ptr so each outlives the event queue;
// returning false leaves it unhandled for any other handler.
struct Recorder : osgGA::GUIEventHandler {
    std::vector<osg::ref_ptr<const E>> events;
    bool handle(const E& event, osgGA::GUIActionAdapter&) override {
        if (event.getEventType() != E::FRAME)
            events.push_back(&event);
        return false;
    }
    // The newest recorded event of the given type, or null when there is none.
    const E* last(E::EventType type) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)->getEventType() == type)
                return it->get();
        return nullptr;
    }
};

} // namespace

TEST(GLWidgetTest, QtInputReachesTheViewInTheLibrarysCoordinates) {
    osg::ref_ptr<osgViewer::CompositeViewer> viewer = new osgViewer::CompositeViewer;
    viewer->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    // Stops Escape from marking the viewer done, since the test sends Escape later and keeps
    // calling frame.
    viewer->setKeyEventSetsDone(0);
    osg::ref_ptr<osgViewer::View> view = new osgViewer::View;
    osg::ref_ptr<GraphicsWindowQt> window = createGraphicsWindow("test");
    view->getCamera()->setGraphicsContext(window.get());
    view->getCamera()->setViewport(0, 0, 100, 100);
    view->setSceneData(new osg::Group);
    osg::ref_ptr<Recorder> recorder = new Recorder;
    view->addEventHandler(recorder.get());
    viewer->addView(view.get());

    GLWidget* widget = window->getGLWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getGraphicsWindow(), window.get());
    EXPECT_EQ(widget->updateBehavior(), QOpenGLWidget::PartialUpdate);
    widget->resize(400, 200);
    widget->show();
    ASSERT_TRUE(waitFor([&] { return widget->context() != nullptr; }));
    viewer->frame();
    // Traits count device pixels: at a ratio of 2 the 400 by 200 widget becomes 800 by 400.
    const float ratio = static_cast<float>(widget->devicePixelRatioF());
    EXPECT_EQ(window->getTraits()->width, static_cast<int>(400 * ratio));
    EXPECT_EQ(window->getTraits()->height, static_cast<int>(200 * ratio));

    // Keys before any mouse event still reach this view.
    QTest::keyClick(widget, Qt::Key_A);
    viewer->frame();
    ASSERT_NE(recorder->last(E::KEYDOWN), nullptr);
    EXPECT_EQ(recorder->last(E::KEYDOWN)->getKey(), 'a');

    QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 50));
    viewer->frame();
    const E* push = recorder->last(E::PUSH);
    ASSERT_NE(push, nullptr);
    // The library's range runs from 0 to size - 1; y grows upwards.
    const float w = 400 * ratio - 1, h = 200 * ratio - 1;
    // With ratio 1, w is 399 and h 199: x 100 gives 200/399 - 1, about -0.499, and y 50 gives 1 -
    // 100/199, about 0.497, positive because y is flipped.
    EXPECT_FLOAT_EQ(push->getXnormalized(), 2 * 100 * ratio / w - 1);
    EXPECT_FLOAT_EQ(push->getYnormalized(), 1 - 2 * 50 * ratio / h);
    // Handlers see the library's window coordinates: origin bottom left.
    EXPECT_FLOAT_EQ(push->getX(), 100 * ratio);
    EXPECT_FLOAT_EQ(push->getY(), h - 50 * ratio);
    EXPECT_EQ(push->getMouseYOrientation(), E::Y_INCREASING_UPWARDS);
    EXPECT_EQ(push->getButtonMask(), static_cast<unsigned int>(E::LEFT_MOUSE_BUTTON));
    EXPECT_EQ(push->getModKeyMask(), static_cast<unsigned int>(E::MODKEY_CTRL));

    // Sent directly so the move carries the held left button and Alt, which makes it a DRAG whose
    // modifier mask is Alt alone.
    QMouseEvent drag(QEvent::MouseMove, QPointF(300, 150), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(widget, &drag);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
    QTest::mousePress(widget, Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    QTest::mouseRelease(widget, Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    viewer->frame();
    const E* moved = recorder->last(E::DRAG);
    ASSERT_NE(moved, nullptr);
    EXPECT_FLOAT_EQ(moved->getXnormalized(), 2 * 300 * ratio / w - 1);
    EXPECT_FLOAT_EQ(moved->getYnormalized(), 1 - 2 * 150 * ratio / h);
    EXPECT_EQ(moved->getModKeyMask(), static_cast<unsigned int>(E::MODKEY_ALT));
    const E* release = recorder->last(E::RELEASE);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->getButton(), static_cast<int>(E::RIGHT_MOUSE_BUTTON));
    EXPECT_FLOAT_EQ(release->getXnormalized(), 2 * 200 * ratio / w - 1);

    QWheelEvent up(QPointF(10, 10), widget->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &up);
    QWheelEvent down(QPointF(10, 10), widget->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &down);
    // Clearing before this frame leaves only the two wheel events queued since the last one, in
    // the order they were sent.
    recorder->events.clear();
    viewer->frame();
    ASSERT_EQ(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0]->getScrollingMotion(), E::SCROLL_UP);
    EXPECT_EQ(recorder->events[0]->getModKeyMask(), static_cast<unsigned int>(E::MODKEY_SHIFT));
    EXPECT_EQ(recorder->events[1]->getScrollingMotion(), E::SCROLL_DOWN);

    QTest::keyClick(widget, Qt::Key_S);
    QTest::keyClick(widget, Qt::Key_Escape);
    viewer->frame();
    std::vector<int> keys;
    for (const auto& event : recorder->events)
        if (event->getEventType() == E::KEYDOWN)
            keys.push_back(event->getKey());
    EXPECT_EQ(keys, (std::vector<int>{'s', E::KEY_Escape}));

    // The new size reaches the traits and the camera's viewport by the next frame, after a short
    // wait for Qt to apply it.
    widget->resize(200, 300);
    QTest::qWait(50);
    viewer->frame();
    EXPECT_EQ(window->getTraits()->width, static_cast<int>(200 * ratio));
    EXPECT_EQ(window->getTraits()->height, static_cast<int>(300 * ratio));
    EXPECT_EQ(static_cast<int>(view->getCamera()->getViewport()->height()), static_cast<int>(300 * ratio));

    // Once Qt has deleted the widget, frames skip the window instead of drawing elsewhere.
    delete widget;
    // The window learns of the deletion: its widget pointer becomes null and it reports not ready,
    // and the two frames after it must still run.
    EXPECT_EQ(window->getGLWidget(), nullptr);
    EXPECT_FALSE(window->isReady());
    viewer->frame();
    viewer->frame();
}

TEST(GLWidgetTest, AWindowThatNeverShowedItsWidgetDeletesIt) {
    QPointer<GLWidget> widget;
    {
        // Its widget is never shown; when this block drops the only reference to the window, the
        // widget is deleted with it, which the QPointer shows by turning null.
        osg::ref_ptr<GraphicsWindowQt> window = createGraphicsWindow("unused");
        widget = window->getGLWidget();
        ASSERT_FALSE(widget.isNull());
        // Unshown, the window is not ready and cannot be made current.
        EXPECT_FALSE(window->isReady());
        EXPECT_FALSE(window->makeCurrent());
    }
    EXPECT_TRUE(widget.isNull());
}
