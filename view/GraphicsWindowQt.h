#pragma once
// The graphics window of one 3D view: an OpenSceneGraph embedded window whose drawing goes into the
// framebuffer of a QOpenGLWidget. The composite viewer renders into it from the GUI thread; the
// widget hands Qt's input events to the window's event queue. Stands in for osgQt, which has no
// QOpenGLWidget-based form on this platform.

#include <QPointer>
#include <osgViewer/GraphicsWindow>

class GLWidget;

class GraphicsWindowQt : public osgViewer::GraphicsWindowEmbedded {
public:
    // Creates its own GLWidget (no parent) with a surface format taken from the traits.
    explicit GraphicsWindowQt(osg::GraphicsContext::Traits* traits);

    const char* className() const override { return "GraphicsWindowQt"; }

    // The widget that shows this window; null once Qt has deleted it.
    GLWidget* getGLWidget() const { return widget_; }

    void setTouchEventsEnabled(bool enabled);

    // True while the widget exists and has a usable OpenGL context.
    bool isReady() const;

    bool valid() const override { return true; }
    bool realizeImplementation() override;
    bool isRealizedImplementation() const override { return realized_; }
    void closeImplementation() override;
    bool makeCurrentImplementation() override;
    bool releaseContextImplementation() override;
    void swapBuffersImplementation() override;
    void runOperations() override;
    void grabFocus() override;
    void grabFocusIfPointerInWindow() override;
    void raiseWindow() override;
    void setWindowName(const std::string& name) override;
    void requestWarpPointer(float x, float y) override;
    bool setWindowRectangleImplementation(int x, int y, int width, int height) override;
    void useCursor(bool cursorOn) override;
    void setCursor(MouseCursor cursor) override;

    // Called by the widget (GUI thread).
    // Keeps the traits, the camera viewports and the event queue at the widget's size in device pixels.
    void syncSize();
    // The widget's context is about to go (reparenting to a new top-level window, or destruction):
    // everything OpenSceneGraph made in it is released while it is still current.
    void contextAboutToBeDestroyed();

protected:
    ~GraphicsWindowQt() override;

private:
    QPointer<GLWidget> widget_;
    bool realized_ = false;
    bool needsStateReset_ = false;
};
