/*
 * Adapts an OpenSceneGraph embedded graphics window to a GLWidget that it creates, with a surface
 * format taken from the traits, and links the two so the widget's input reaches this window's
 * event queue. The viewer's make-current, release and swap calls map onto the widget's context and
 * framebuffer, and a swap only asks Qt to compose the picture. Before the widget's context is
 * destroyed, contextAboutToBeDestroyed releases the GL objects and sets a flag. The next
 * makeCurrentImplementation then applies the whole state again to the new context. The library
 * side counts device pixels and the widget side Qt's logical pixels, so sizes are converted both
 * ways.
 */
#include "GraphicsWindowQt.h"

#include "GLWidget.h"

#include <QCursor>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <osg/GLObjects>
#include <osg/State>
#include <osg/VertexArrayState>
#include <osgGA/EventQueue>

GraphicsWindowQt::GraphicsWindowQt(osg::GraphicsContext::Traits* traits)
    : osgViewer::GraphicsWindowEmbedded(traits) {
    // Starts from the application's default format and overrides only what the traits describe;
    // without traits only the renderable type and profile change.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    if (_traits.valid()) {
        format.setRedBufferSize(static_cast<int>(_traits->red));
        format.setGreenBufferSize(static_cast<int>(_traits->green));
        format.setBlueBufferSize(static_cast<int>(_traits->blue));
        format.setAlphaBufferSize(static_cast<int>(_traits->alpha));
        format.setDepthBufferSize(static_cast<int>(_traits->depth));
        format.setStencilBufferSize(static_cast<int>(_traits->stencil));
        // Multisampling needs sampleBuffers: without it the widget gets 0 samples whatever the
        // traits' sample count is.
        format.setSamples(_traits->sampleBuffers ? static_cast<int>(_traits->samples) : 0);
        format.setSwapInterval(_traits->vsync ? 1 : 0);
        format.setSwapBehavior(_traits->doubleBuffer ? QSurfaceFormat::DoubleBuffer
                                                     : QSurfaceFormat::SingleBuffer);
    }

    widget_ = new GLWidget;
    widget_->setFormat(format);
    if (_traits.valid()) {
        widget_->setWindowTitle(QString::fromStdString(_traits->windowName));
        // A traits size of 0 or less still gives a widget of at least 1 by 1.
        widget_->resize(std::max(1, _traits->width), std::max(1, _traits->height));
    }
    // The widget keeps an observer pointer to this window, so it sees null once the window is
    // gone.
    widget_->setGraphicsWindow(this);

    // Qt's y grows downwards; the adapter turns that into the library's normalized coordinates.
    getEventQueue()->getCurrentEventState()->setMouseYOrientation(
        osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    // Matches the event queue's window rectangle to the traits before the widget is ever shown;
    // syncSize corrects it later.
    getEventQueue()->syncWindowRectangleWithGraphicsContext();
}

GraphicsWindowQt::~GraphicsWindowQt() {
    if (widget_) {
        // Detached first so the widget's destructor does not call back into this window while it
        // is being destroyed.
        widget_->setGraphicsWindow(nullptr);
        // A widget that never went into a layout has no other owner.
        if (!widget_->parent())
            delete widget_.data();
    }
}

bool GraphicsWindowQt::isReady() const {
    // The widget has no context until Qt first initializes it on showing, so drawing waits until
    // then.
    return widget_ && widget_->context() && widget_->context()->isValid();
}

void GraphicsWindowQt::setTouchEventsEnabled(bool enabled) {
    if (widget_)
        widget_->setAttribute(Qt::WA_AcceptTouchEvents, enabled);
}

bool GraphicsWindowQt::realizeImplementation() {
    // Realizing makes no GL context: that belongs to the widget, and isReady gates every use of
    // it.
    realized_ = true;
    return true;
}

void GraphicsWindowQt::closeImplementation() {
    realized_ = false;
}

bool GraphicsWindowQt::makeCurrentImplementation() {
    if (!isReady()) {
        // Never let a draw meant for this view land in whichever context happens to be current.
        if (QOpenGLContext* current = QOpenGLContext::currentContext())
            current->doneCurrent();
        // False tells the viewer this frame cannot be drawn into this window.
        return false;
    }
    widget_->makeCurrent();
    // The widget draws into its own framebuffer object, which Qt replaces on every resize.
    setDefaultFboId(widget_->defaultFramebufferObject());
    // Set by contextAboutToBeDestroyed, so the full reset runs once, on the first make-current in
    // the new context.
    if (needsStateReset_) {
        needsStateReset_ = false;
        // The new context starts from OpenGL's defaults: every mode, attribute and client array
        // the state believes applied has to be applied again.
        osg::State* state = getState();
        state->reset();
        state->dirtyAllModes();
        state->dirtyAllAttributes();
        state->setCurrentToGlobalVertexArrayState();
        if (osg::VertexArrayState* arrays = state->getCurrentVertexArrayState()) {
            arrays->assignAllDispatchers();
            arrays->resetBufferObjectPointers();
            arrays->setRequiresSetArrays(true);
        }
    }
    // Done on every make-current; it returns at once while the size is unchanged.
    syncSize();
    return true;
}

bool GraphicsWindowQt::releaseContextImplementation() {
    if (isReady())
        widget_->doneCurrent();
    return true;
}

void GraphicsWindowQt::swapBuffersImplementation() {
    // Qt composes the widget's framebuffer on its next paint; that is the swap.
    if (widget_)
        widget_->markDrawn();
}

void GraphicsWindowQt::runOperations() {
    // No queued operation runs while the widget has no usable context.
    if (!isReady())
        return;
    osgViewer::GraphicsWindowEmbedded::runOperations();
}

void GraphicsWindowQt::grabFocus() {
    if (widget_)
        widget_->setFocus(Qt::ActiveWindowFocusReason);
}

void GraphicsWindowQt::grabFocusIfPointerInWindow() {
    if (widget_ && widget_->underMouse())
        widget_->setFocus(Qt::ActiveWindowFocusReason);
}

void GraphicsWindowQt::raiseWindow() {
    if (widget_)
        widget_->raise();
}

void GraphicsWindowQt::setWindowName(const std::string& name) {
    if (_traits.valid())
        _traits->windowName = name;
    if (widget_)
        widget_->setWindowTitle(QString::fromStdString(name));
}

void GraphicsWindowQt::requestWarpPointer(float x, float y) {
    if (!widget_)
        return;
    const qreal ratio = widget_->devicePixelRatioF();
    // The library's coordinates are device pixels; for example x 200 at ratio 2 puts the cursor at
    // logical x 100.
    QCursor::setPos(widget_->mapToGlobal(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio))));
    getEventQueue()->mouseWarped(x, y);
}

bool GraphicsWindowQt::setWindowRectangleImplementation(int x, int y, int width, int height) {
    if (!widget_)
        return false;
    const qreal ratio = widget_->devicePixelRatioF();
    // Converts device pixels to logical pixels, as in requestWarpPointer: 800 wide at ratio 2
    // gives a widget 400 wide.
    widget_->setGeometry(static_cast<int>(x / ratio), static_cast<int>(y / ratio),
                         static_cast<int>(width / ratio), static_cast<int>(height / ratio));
    return true;
}

void GraphicsWindowQt::useCursor(bool cursorOn) {
    // Cursor on gives back the widget's inherited cursor; off blanks it.
    setCursor(cursorOn ? InheritCursor : NoCursor);
}

void GraphicsWindowQt::setCursor(MouseCursor cursor) {
    if (!widget_)
        return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (cursor) {
    case InheritCursor:
        // Returns so the shape is not set afterwards, which would override the inherited cursor.
        widget_->unsetCursor();
        return;
    case NoCursor:
        shape = Qt::BlankCursor;
        break;
    case InfoCursor:
    case HelpCursor:
        shape = Qt::WhatsThisCursor;
        break;
    case WaitCursor:
        shape = Qt::WaitCursor;
        break;
    case TextCursor:
        shape = Qt::IBeamCursor;
        break;
    case CrosshairCursor:
        shape = Qt::CrossCursor;
        break;
    case HandCursor:
        shape = Qt::PointingHandCursor;
        break;
    case UpDownCursor:
    case TopSideCursor:
    case BottomSideCursor:
        shape = Qt::SizeVerCursor;
        break;
    case LeftRightCursor:
    case LeftSideCursor:
    case RightSideCursor:
        shape = Qt::SizeHorCursor;
        break;
    case TopLeftCorner:
    case BottomRightCorner:
        shape = Qt::SizeFDiagCursor;
        break;
    case TopRightCorner:
    case BottomLeftCorner:
        shape = Qt::SizeBDiagCursor;
        break;
    case CycleCursor:
        shape = Qt::SizeAllCursor;
        break;
    default:
        shape = Qt::ArrowCursor;
        break;
    }
    widget_->setCursor(shape);
}

void GraphicsWindowQt::syncSize() {
    if (!widget_)
        return;
    const qreal ratio = widget_->devicePixelRatioF();
    // Rounds to the nearest device pixel, at least 1: 101 logical pixels at ratio 1.5 give 151.5 +
    // 0.5, so 152.
    const int width = std::max(1, static_cast<int>(widget_->width() * ratio + 0.5));
    const int height = std::max(1, static_cast<int>(widget_->height() * ratio + 0.5));
    // Unchanged sizes end here, so the per-frame call does no work.
    if (_traits.valid() && _traits->x == 0 && _traits->y == 0 && _traits->width == width &&
        _traits->height == height)
        return;
    // The window's rectangle is the widget's own area: drawing starts at the framebuffer's origin.
    resized(0, 0, width, height);
    // The event queue gets the same rectangle, so mouse coordinates normalize against the current
    // size.
    getEventQueue()->windowResize(0, 0, width, height);
}

void GraphicsWindowQt::contextAboutToBeDestroyed() {
    if (!isReady())
        return;
    // Made current so the releases below run in the context that owns the objects.
    widget_->makeCurrent();
    osg::State* state = getState();
    for (osg::Camera* camera : getCameras())
        camera->releaseGLObjects(state);
    state->releaseGLObjects();
    // Deletes the GL objects still held for this context's ID while that context can still carry
    // out the deletions.
    osg::deleteAllGLObjects(state->getContextID());
    widget_->doneCurrent();
    // The next makeCurrentImplementation then applies the whole state again in the new context.
    needsStateReset_ = true;
}
