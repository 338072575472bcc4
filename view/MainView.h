#pragma once
// The main window's central widget: the tool strip (view layout and mode menus, the three grab
// buttons that steer the main camera while held, the follow button) above the container of the
// main 3D view. Other parts switch live and replay mode through setMode and read replayMode.
// GUI thread only.

#include <QWidget>

class QAction;
class QHBoxLayout;
class QMouseEvent;
class QPRButton;
class QPushButton;
class QToolButton;
class ReplayActorsLink;
class ViewerWidget;

namespace Ui {
class MainView;
}

class MainView : public QWidget {
    Q_OBJECT
public:
    explicit MainView(QWidget* parent);
    ~MainView() override;

    // Live (false) or replay (true) mode; repeats every step even when the mode is unchanged, and
    // hands the visibility switch to the take replay when there is one.
    void setMode(bool replay);
    // The take replay, handed over by the shell once it is built; also given to the 3D view.
    void setReplayActors(ReplayActorsLink* replay);
    ReplayActorsLink* replayActors() const { return replay; }

    int replayMode = 0; // 0 live, 1 replay; written only by setMode
    ViewerWidget* viewerWidget = nullptr;
    Ui::MainView* ui = nullptr;

    // The tool strip's buttons, menus' actions and the 3D view's container, for code that drives
    // or reads them as the user would.
    QPushButton* modeButton() const;
    QAction* liveModeAction() const;
    QAction* replayModeAction() const;
    QPushButton* viewStyleButton() const;
    QAction* oneViewAction() const;
    QAction* fourViewAction() const;
    QAction* fullWindowAction() const;
    QPRButton* rollButton() const;
    QPRButton* moveButton() const;
    QPRButton* scaleButton() const;
    QToolButton* followButton() const;
    QWidget* toolStrip() const;
    QWidget* centralArea() const;
    QHBoxLayout* showerLayout() const;
    QWidget* viewShower() const;

signals:
    // The follow button, before the camera changes mode: the actor list makes its current actor
    // followed, or no longer.
    void followCurrentModel(bool on);

public slots:
    void onReplayModel();
    void onNormalModel();
    void onOneViewActionTrigled();
    void onFourViewActionTrigled();
    void onFullWindowActionTrigled();
    void onButtonFollowClick(bool on);
    void onExitFullWindowWidget();

protected:
    // Moves made while a grab button is held travel up from the button to here.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ReplayActorsLink* replay = nullptr;
};
