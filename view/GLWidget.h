#pragma once
// The OpenGL widget of one 3D view. OpenSceneGraph draws into its framebuffer between Qt's paints
// (GraphicsWindowQt makes it current); Qt composes that picture. Input events become osgGA events
// in the window's coordinates and modifier masks. GUI thread only.

#include <QOpenGLWidget>
#include <osg/observer_ptr>
#include <osgGA/GUIEventAdapter>

class GraphicsWindowQt;

class GLWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit GLWidget(QWidget* parent = nullptr);
    ~GLWidget() override;

    void setGraphicsWindow(GraphicsWindowQt* window);
    GraphicsWindowQt* getGraphicsWindow() const;
    // The viewer has drawn a frame into the framebuffer: let Qt compose it.
    void markDrawn();

    // Qt keyboard modifiers as the osgGA modifier mask (both sides of each key).
    static unsigned int modifierMask(Qt::KeyboardModifiers modifiers);
    // Qt key as the osgGA key symbol; 0 when there is none. The text carries the character for
    // printable keys.
    static int keySymbol(int qtKey, const QString& text);
    // Qt mouse button as the osgGA button number (1 left, 2 middle, 3 right); 0 for others.
    static unsigned int mouseButton(Qt::MouseButton button);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void onContextAboutToBeDestroyed();
    void setModifiers(Qt::KeyboardModifiers modifiers);
    void aimAtThisView(osgGA::GUIEventAdapter* event);
    float scale() const { return static_cast<float>(devicePixelRatioF()); }

    osg::observer_ptr<GraphicsWindowQt> window_;
    // Set when Qt made a new framebuffer that OpenSceneGraph has not drawn into yet.
    bool framebufferFresh_ = true;
};
