#include "FaceTrackManager.h"
#include "ReaderLines.h"

#include <QLabel>
#include <QVBoxLayout>

FaceTrackManager::FaceTrackManager() : panel(new QWidget) {
    panel->setObjectName(QStringLiteral("faceTrackPanel"));
    auto* notice = new QLabel(panel);
    notice->setObjectName(QStringLiteral("faceTrackNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    setReaderText(notice, QStringLiteral("此系统上不支持面部追踪"));
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(notice);
}

FaceTrackManager::~FaceTrackManager() {
    // A taken panel belongs to its parent, which may still show it or may have deleted it.
    if (panel && !panel->parent())
        delete panel.data();
}

void FaceTrackManager::showTaceTrackDlg(bool show) {
    if (show && panel)
        panel->show();
}

QWidget* FaceTrackManager::getMainWidget() {
    return panel;
}
