#pragma once
// Face tracking has no library on this system: this manager only offers the face-tracking panel,
// which says so. GUI thread only.
//
// Ownership of the panel: whoever takes it into a widget tree (the face-tracking dock) owns it
// from then on. The manager deletes the panel only while nobody has taken it, and its destructor
// copes with the panel already being gone.

#include <QPointer>
#include <QWidget>

class FaceTrackManager {
public:
    FaceTrackManager();
    ~FaceTrackManager();
    FaceTrackManager(const FaceTrackManager&) = delete;
    FaceTrackManager& operator=(const FaceTrackManager&) = delete;

    // True shows the panel at once (as a window of its own while nobody has taken it); false
    // leaves it to whoever embeds it.
    void showTaceTrackDlg(bool show);
    // The panel; null only after someone else deleted it.
    QWidget* getMainWidget();

private:
    QPointer<QWidget> panel;
};
