#pragma once
// The face-tracking dock: hosts the face-tracking manager's panel. Created once by the main
// window, which toggles it and updates its menu action from faceTrackDockClose. GUI thread only.

#include <QDockWidget>
#include <memory>

class FaceTrackManager;
class QCloseEvent;

namespace Ui {
class FaceTrackDock;
}

class FaceTrackDock : public QDockWidget {
    Q_OBJECT
public:
    explicit FaceTrackDock(QWidget* parent = nullptr);
    ~FaceTrackDock() override;

signals:
    // Sent while the dock is still visible; the dock closes afterwards.
    void faceTrackDockClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::FaceTrackDock* ui;
    // Destroyed before the dock's widget tree, so while the dock still holds the panel.
    std::unique_ptr<FaceTrackManager> faceTrackManager;
};
