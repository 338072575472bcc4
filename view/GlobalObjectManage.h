#pragma once
// The one place through which the program's main components find each other. The main window
// fills the entries in the GUI thread while it builds itself, before any other thread of the
// program runs; afterwards they never change, which is what lets every thread read them without
// a lock. The registry owns nothing and is never destroyed.
//
// It sits with the 3D view, the lowest layer that reads it, so the view, the takes and the shell can
// all reach it; each entry is only a name here, and a layer can use an entry only if it may include
// that component's header.

class Tarnwick;
class MainView;
class ViewerWidget;
class TimeLineDock;
class ActorListDock;
class frameDataBuffer;
class UdpSocket;
class AnimationRecordToRaw;
class AnimationRecordManage;
class ActorOperationsDock;
class AnimationReplay;
class ToolkitDraw;
class exportData;
class tvusb;
class QStatusBar;

class GlobalObjectManage {
public:
    // Creates the registry on first use; call it first from the GUI thread.
    static GlobalObjectManage* instance() {
        static GlobalObjectManage* const registry = new GlobalObjectManage;
        return registry;
    }

    TimeLineDock* timeLineDock = nullptr;
    MainView* mainView = nullptr;
    Tarnwick* mainWindow = nullptr;
    ViewerWidget* mainViewer = nullptr; // the main view's 3D view
    ActorListDock* actorListDock = nullptr;
    frameDataBuffer* frameBuffer = nullptr;
    UdpSocket* udpSocket = nullptr;
    AnimationRecordToRaw* recordToRaw = nullptr;
    AnimationRecordManage* recordManage = nullptr;
    ActorOperationsDock* actorOperationsDock = nullptr;
    AnimationReplay* animationReplay = nullptr;
    ToolkitDraw* toolkitDraw = nullptr; // the floor toolkit of the main 3D view
    exportData* exportDriver = nullptr;
    tvusb* usbDevice = nullptr;
    QStatusBar* statusBar = nullptr; // the main window's status bar

private:
    GlobalObjectManage() = default;
    GlobalObjectManage(const GlobalObjectManage&) = delete;
    GlobalObjectManage& operator=(const GlobalObjectManage&) = delete;
};
