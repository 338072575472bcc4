#include "FaceTrackDock.h"

#include "FaceTrackManager.h"
#include "ui_FaceTrackDock.h"

#include <QCloseEvent>

FaceTrackDock::FaceTrackDock(QWidget* parent) : QDockWidget(parent), ui(new Ui::FaceTrackDock) {
    ui->setupUi(this);
    faceTrackManager = std::make_unique<FaceTrackManager>();
    faceTrackManager->showTaceTrackDlg(false);
    // The panel replaces the form's empty content widget and becomes part of the dock's tree,
    // which owns it from now on.
    setWidget(faceTrackManager->getMainWidget());
    delete ui->widget;
    ui->widget = nullptr;
}

FaceTrackDock::~FaceTrackDock() {
    faceTrackManager.reset();
    delete ui;
}

void FaceTrackDock::closeEvent(QCloseEvent* event) {
    emit faceTrackDockClose();
    QDockWidget::closeEvent(event);
}
