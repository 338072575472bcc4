#include "GLWidget.h"

#include "GraphicsWindowQt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QTouchEvent>
#include <QWheelEvent>
#include <osg/Camera>
#include <osgGA/EventQueue>

// Qt's own, exported from its GUI library without a public header: sets the context every GL
// widget's context shares with (QOpenGLContext::globalShareContext()).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// Every GL widget shares one context group. Without it Qt gives a GL widget a new context whenever
// the widget moves to another top-level window (full-window mode), and OpenSceneGraph's objects of
// the old context would be lost. Qt makes the group's context while the application object starts,
// loading the GL driver before the program has checked that no other instance runs: a second start,
// which only looks and leaves, waited on the driver (long, on a loaded machine). Qt leaves alone a
// group context that is given to it beforehand; this one becomes real when the first GL widget is
// built. Both must be in place before the application object exists, hence a static initialiser.
const bool contextsShared = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qt_gl_set_global_share_context(new QOpenGLContext);
    qAddPostRoutine([] {
        delete QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
    });
    return true;
}();

void makeContextGroupReal() {
    QOpenGLContext* group = QOpenGLContext::globalShareContext();
    if (!group || group->isValid())
        return;
    group->setScreen(QGuiApplication::primaryScreen());
    group->setFormat(QSurfaceFormat::defaultFormat());
    group->create();
}

} // namespace

GLWidget::GLWidget(QWidget* parent) : QOpenGLWidget(parent) {
    makeContextGroupReal();
    // The default behaviour clears the framebuffer before each paint, erasing what the viewer drew.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

GLWidget::~GLWidget() {
    // Release while this object is still whole: the base class's destructor tears down the context.
    if (context()) {
        disconnect(context(), nullptr, this, nullptr);
        if (GraphicsWindowQt* window = window_.get())
            window->contextAboutToBeDestroyed();
    }
}

void GLWidget::setGraphicsWindow(GraphicsWindowQt* window) {
    window_ = window;
}

GraphicsWindowQt* GLWidget::getGraphicsWindow() const {
    return window_.get();
}

void GLWidget::markDrawn() {
    framebufferFresh_ = false;
    update();
}

unsigned int GLWidget::modifierMask(Qt::KeyboardModifiers modifiers) {
    unsigned int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= osgGA::GUIEventAdapter::MODKEY_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= osgGA::GUIEventAdapter::MODKEY_CTRL;
    if (modifiers & Qt::AltModifier)
        mask |= osgGA::GUIEventAdapter::MODKEY_ALT;
    if (modifiers & Qt::MetaModifier)
        mask |= osgGA::GUIEventAdapter::MODKEY_META;
    return mask;
}

unsigned int GLWidget::mouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

int GLWidget::keySymbol(int qtKey, const QString& text) {
    using K = osgGA::GUIEventAdapter;
    struct Pair {
        int qt;
        int osg;
    };
    static const Pair table[] = {
        {Qt::Key_Escape, K::KEY_Escape},
        {Qt::Key_Tab, K::KEY_Tab},
        {Qt::Key_Backtab, K::KEY_Tab},
        {Qt::Key_Backspace, K::KEY_BackSpace},
        {Qt::Key_Return, K::KEY_Return},
        {Qt::Key_Enter, K::KEY_KP_Enter},
        {Qt::Key_Insert, K::KEY_Insert},
        {Qt::Key_Delete, K::KEY_Delete},
        {Qt::Key_Pause, K::KEY_Pause},
        {Qt::Key_Print, K::KEY_Print},
        {Qt::Key_SysReq, K::KEY_Sys_Req},
        {Qt::Key_Clear, K::KEY_Clear},
        {Qt::Key_Home, K::KEY_Home},
        {Qt::Key_End, K::KEY_End},
        {Qt::Key_Left, K::KEY_Left},
        {Qt::Key_Up, K::KEY_Up},
        {Qt::Key_Right, K::KEY_Right},
        {Qt::Key_Down, K::KEY_Down},
        {Qt::Key_PageUp, K::KEY_Page_Up},
        {Qt::Key_PageDown, K::KEY_Page_Down},
        {Qt::Key_Shift, K::KEY_Shift_L},
        {Qt::Key_Control, K::KEY_Control_L},
        {Qt::Key_Meta, K::KEY_Meta_L},
        {Qt::Key_Alt, K::KEY_Alt_L},
        {Qt::Key_CapsLock, K::KEY_Caps_Lock},
        {Qt::Key_NumLock, K::KEY_Num_Lock},
        {Qt::Key_ScrollLock, K::KEY_Scroll_Lock},
        {Qt::Key_Menu, K::KEY_Menu},
        {Qt::Key_Help, K::KEY_Help},
        {Qt::Key_F1, K::KEY_F1},
        {Qt::Key_F2, K::KEY_F2},
        {Qt::Key_F3, K::KEY_F3},
        {Qt::Key_F4, K::KEY_F4},
        {Qt::Key_F5, K::KEY_F5},
        {Qt::Key_F6, K::KEY_F6},
        {Qt::Key_F7, K::KEY_F7},
        {Qt::Key_F8, K::KEY_F8},
        {Qt::Key_F9, K::KEY_F9},
        {Qt::Key_F10, K::KEY_F10},
        {Qt::Key_F11, K::KEY_F11},
        {Qt::Key_F12, K::KEY_F12},
        {Qt::Key_Space, K::KEY_Space},
    };
    for (const Pair& pair : table)
        if (pair.qt == qtKey)
            return pair.osg;
    // Printable keys are their (Latin-1) character, as the library's key symbols are.
    if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() < 0x7f)
        return text.at(0).unicode();
    if (qtKey >= 0x20 && qtKey < 0x7f) {
        if (qtKey >= 'A' && qtKey <= 'Z')
            return qtKey - 'A' + 'a';
        return qtKey;
    }
    return 0;
}

void GLWidget::initializeGL() {
    framebufferFresh_ = true;
    // A new context: a first show or a move to another top-level window (full-window mode).
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLWidget::onContextAboutToBeDestroyed,
            Qt::DirectConnection);
}

void GLWidget::onContextAboutToBeDestroyed() {
    if (GraphicsWindowQt* window = window_.get())
        window->contextAboutToBeDestroyed();
}

void GLWidget::resizeGL(int, int) {
    framebufferFresh_ = true;
    if (GraphicsWindowQt* window = window_.get())
        window->syncSize();
}

void GLWidget::paintGL() {
    // The viewer has drawn already; only a framebuffer that Qt has just made holds nothing yet.
    if (!framebufferFresh_)
        return;
    osg::Vec4 colour(0.0f, 0.0f, 0.0f, 1.0f);
    if (GraphicsWindowQt* window = window_.get())
        if (!window->getCameras().empty())
            colour = window->getCameras().front()->getClearColor();
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(colour.r(), colour.g(), colour.b(), colour.a());
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLWidget::aimAtThisView(osgGA::GUIEventAdapter* event) {
    // The composite viewer routes a key to the view of the last mouse event; before any mouse
    // event it has no view at all. A key typed into this widget belongs to this widget's view.
    GraphicsWindowQt* window = window_.get();
    if (!event || !window || window->getCameras().empty())
        return;
    event->addPointerData(
        new osgGA::PointerData(window->getCameras().front(), 0.0f, -1.0f, 1.0f, 0.0f, -1.0f, 1.0f));
}

void GLWidget::setModifiers(Qt::KeyboardModifiers modifiers) {
    if (GraphicsWindowQt* window = window_.get())
        window->getEventQueue()->getCurrentEventState()->setModKeyMask(modifierMask(modifiers));
}

bool GLWidget::event(QEvent* event) {
    GraphicsWindowQt* window = window_.get();
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        if (!window)
            break;
        auto* touch = static_cast<QTouchEvent*>(event);
        const float ratio = scale();
        osg::ref_ptr<osgGA::GUIEventAdapter> adapter;
        for (const QTouchEvent::TouchPoint& point : touch->touchPoints()) {
            const unsigned int id = static_cast<unsigned int>(point.id());
            const float x = static_cast<float>(point.pos().x()) * ratio;
            const float y = static_cast<float>(point.pos().y()) * ratio;
            osgGA::GUIEventAdapter::TouchPhase phase = osgGA::GUIEventAdapter::TOUCH_UNKNOWN;
            switch (point.state()) {
            case Qt::TouchPointPressed:
                phase = osgGA::GUIEventAdapter::TOUCH_BEGAN;
                break;
            case Qt::TouchPointMoved:
                phase = osgGA::GUIEventAdapter::TOUCH_MOVED;
                break;
            case Qt::TouchPointStationary:
                phase = osgGA::GUIEventAdapter::TOUCH_STATIONERY;
                break;
            case Qt::TouchPointReleased:
                phase = osgGA::GUIEventAdapter::TOUCH_ENDED;
                break;
            }
            if (!adapter) {
                if (phase == osgGA::GUIEventAdapter::TOUCH_BEGAN)
                    adapter = window->getEventQueue()->touchBegan(id, phase, x, y);
                else if (phase == osgGA::GUIEventAdapter::TOUCH_ENDED)
                    adapter = window->getEventQueue()->touchEnded(id, phase, x, y, 1);
                else
                    adapter = window->getEventQueue()->touchMoved(id, phase, x, y);
            } else {
                adapter->addTouchPoint(id, phase, x, y);
            }
        }
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QOpenGLWidget::event(event);
}

void GLWidget::keyPressEvent(QKeyEvent* event) {
    GraphicsWindowQt* window = window_.get();
    const int key = keySymbol(event->key(), event->text());
    if (!window || key == 0) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    setModifiers(event->modifiers());
    aimAtThisView(window->getEventQueue()->keyPress(key));
}

void GLWidget::keyReleaseEvent(QKeyEvent* event) {
    GraphicsWindowQt* window = window_.get();
    const int key = keySymbol(event->key(), event->text());
    if (!window || key == 0 || event->isAutoRepeat()) {
        QOpenGLWidget::keyReleaseEvent(event);
        return;
    }
    setModifiers(event->modifiers());
    aimAtThisView(window->getEventQueue()->keyRelease(key));
}

void GLWidget::mousePressEvent(QMouseEvent* event) {
    GraphicsWindowQt* window = window_.get();
    const unsigned int button = mouseButton(event->button());
    if (!window || button == 0)
        return;
    setModifiers(event->modifiers());
    window->getEventQueue()->mouseButtonPress(static_cast<float>(event->localPos().x()) * scale(),
                                              static_cast<float>(event->localPos().y()) * scale(), button);
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event) {
    GraphicsWindowQt* window = window_.get();
    const unsigned int button = mouseButton(event->button());
    if (!window || button == 0)
        return;
    setModifiers(event->modifiers());
    window->getEventQueue()->mouseButtonRelease(static_cast<float>(event->localPos().x()) * scale(),
                                                static_cast<float>(event->localPos().y()) * scale(), button);
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    GraphicsWindowQt* window = window_.get();
    const unsigned int button = mouseButton(event->button());
    if (!window || button == 0)
        return;
    setModifiers(event->modifiers());
    window->getEventQueue()->mouseDoubleButtonPress(static_cast<float>(event->localPos().x()) * scale(),
                                                    static_cast<float>(event->localPos().y()) * scale(),
                                                    button);
}

void GLWidget::mouseMoveEvent(QMouseEvent* event) {
    GraphicsWindowQt* window = window_.get();
    if (!window)
        return;
    setModifiers(event->modifiers());
    window->getEventQueue()->mouseMotion(static_cast<float>(event->localPos().x()) * scale(),
                                         static_cast<float>(event->localPos().y()) * scale());
}

void GLWidget::wheelEvent(QWheelEvent* event) {
    GraphicsWindowQt* window = window_.get();
    if (!window)
        return;
    setModifiers(event->modifiers());
    const QPoint delta = event->angleDelta();
    osgGA::GUIEventAdapter::ScrollingMotion motion;
    if (delta.y() != 0)
        motion = delta.y() > 0 ? osgGA::GUIEventAdapter::SCROLL_UP : osgGA::GUIEventAdapter::SCROLL_DOWN;
    else if (delta.x() != 0)
        motion = delta.x() > 0 ? osgGA::GUIEventAdapter::SCROLL_LEFT : osgGA::GUIEventAdapter::SCROLL_RIGHT;
    else
        return;
    window->getEventQueue()->mouseScroll(motion);
    event->accept();
}
