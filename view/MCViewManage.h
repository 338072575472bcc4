#pragma once
// Owns the views of the 3D view widget and their OpenGL widgets, and switches between the one-view
// layout (the main view alone) and the four-view layout (main, front, top, side). A view and its
// widget carry the name ViewNames[index]. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <osgViewer/View>
#include <string>
#include <vector>

class GraphicsWindowQt;
class ViewerWidget;

class MCViewManage : public QObject {
    Q_OBJECT
public:
    explicit MCViewManage(ViewerWidget* owner);
    ~MCViewManage() override;

    // The view of that index, created when missing; null outside 0..3.
    osgViewer::View* getOrCreateView(int index);
    // The view of that index, or null when there is none or the index is outside 0..3.
    osgViewer::View* findView(int index);
    // Takes the view out of the composite viewer and forgets it (and, for 1..3, its widget).
    void removeView(int index);
    // The GL widget of that view, created with its graphics window when missing; null outside 0..3.
    QWidget* getOrCreateViewWidget(int index);

    void oneViewLayout();
    void fourViewLayout();
    void setUpSecondaryView(int index);
    void placeSecondaryViews();

    std::vector<osg::ref_ptr<osgViewer::View>> views;
    // Not owned: the grid owns them; a widget Qt has deleted reads as null.
    std::vector<QPointer<QWidget>> viewWidgets;
    QTimer placementTimer;
    int secondaryReady = 0;
    ViewerWidget* owner;

public slots:
    void checkOtherViewIsCreated();
};

// A graphics window for the view of that name: 100 x 100, double buffered, no decoration, with the
// samples the display settings ask for.
GraphicsWindowQt* createGraphicsWindow(const std::string& name);
