#pragma once
// The main 3D view: a Qt widget that is also the composite viewer of every 3D view. It owns the
// scene of the main view (marks, foot tracks, gravity markers, the lit actors, the actors, the
// floor and the axis overlay), renders all views from a 10 ms timer in the GUI thread, and steers
// the main camera with the grab buttons of the main view's tool strip.

#include "HUDAxis.h"
#include "MCManipulator.h"

#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <osg/Group>
#include <osg/ref_ptr>
#include <osgViewer/CompositeViewer>

class MCViewManage;
class QGridLayout;
class QMouseEvent;
class ToolkitDraw;

class ViewerWidget : public QWidget, public osgViewer::CompositeViewer {
    Q_OBJECT
public:
    explicit ViewerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ViewerWidget() override;

    osg::ref_ptr<osg::Node> axesNode() const { return axesNode_; }
    osg::ref_ptr<osg::Group> modelGroup() const { return modelGroup_; }
    osg::ref_ptr<osg::Group> floorGroup() const { return floorGroup_; }
    osg::ref_ptr<osg::Group> footTrackGroup() const { return footTrackGroup_; }
    osg::ref_ptr<osg::Group> gravityGroup() const { return gravityGroup_; }
    osg::ref_ptr<osg::Group> sceneRoot() const { return sceneRoot_; }
    osg::ref_ptr<HUDAxis> axisOverlay() const { return axisOverlay_; }
    QPointF grabPosition() const { return grabPosition_; }
    // The floor builder; its floorSurface is switched by the calibration panel.
    ToolkitDraw* toolkitDraw() const { return toolkitDraw_; }

    // Used by the actor removal and the trajectory switch.
    osg::ref_ptr<osg::Group> litGroup;
    osg::ref_ptr<osg::Group> markGroup;
    std::shared_ptr<MCViewManage> viewManager;
    QGridLayout* gridLayout = nullptr;
    osg::ref_ptr<MCManipulator> mainManipulator;
    int movementMarksOn = 0;

signals:
    void ExitFullWindowWidget();

public slots:
    void onButtonRollPressed(QMouseEvent* event);
    void onButtonRollReleased();
    void onButtonMovePressed(QMouseEvent* event);
    void onButtonMoveReleased();
    void onButtonScalePressed(QMouseEvent* event);
    void onButtonScaleReleased();
    void handleMouseMove(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUpMainView();
    void startGrab(QMouseEvent* event);
    void endGrab();

    QTimer repaintTimer;
    QPointF grabPosition_{-1.0, -1.0};
    // True while this widget holds one entry of the application's override-cursor stack.
    bool grabCursorPushed_ = false;
    osg::ref_ptr<osg::Group> sceneRoot_;
    osg::ref_ptr<osg::Group> modelGroup_;
    osg::ref_ptr<osg::Group> footTrackGroup_;
    osg::ref_ptr<osg::Group> gravityGroup_;
    osg::ref_ptr<osg::Group> floorGroup_;
    osg::ref_ptr<osg::Node> axesNode_;
    osg::ref_ptr<osg::Node> templateModel_;
    osg::ref_ptr<HUDAxis> axisOverlay_;
    ToolkitDraw* toolkitDraw_ = nullptr;
};
