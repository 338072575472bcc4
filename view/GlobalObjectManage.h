#pragma once
// The one place through which the program's main components find each other. The main window
// fills the entries in the GUI thread while it builds itself and clears some in its destructor.
// Other threads read entries without a lock, so an entry is set before any work that reads it can
// reach another thread, and cleared only after that thread has stopped. The registry owns nothing
// and is never destroyed.
//
// It sits with the 3D view, the lowest layer that reads it, so the view, the takes and the shell can
// all reach it. The entries of components above the view are tagged (RegistryEntries.h) and get
// their type from the component's own header: a layer can use an entry only if it may include that
// header.

#include "RegistryEntries.h"

class MainView;
class ViewerWidget;
class frameDataBuffer;
class ToolkitDraw;
class QStatusBar;

class GlobalObjectManage {
public:
    // Creates the registry on first use; call it first from the GUI thread.
    static GlobalObjectManage* instance() {
        static GlobalObjectManage* const registry = new GlobalObjectManage;
        return registry;
    }

    RegistryEntry<TimeLineDockEntry> timeLineDock; // TimeLineDock
    MainView* mainView = nullptr;
    RegistryEntry<MainWindowEntry> mainWindow;       // Tarnwick
    ViewerWidget* mainViewer = nullptr;              // the main view's 3D view
    RegistryEntry<ActorListDockEntry> actorListDock; // ActorListDock
    frameDataBuffer* frameBuffer = nullptr;
    RegistryEntry<UdpSocketEntry> udpSocket;                     // UdpSocket
    RegistryEntry<RecordToRawEntry> recordToRaw;                 // AnimationRecordToRaw
    RegistryEntry<RecordManageEntry> recordManage;               // AnimationRecordManage
    RegistryEntry<ActorOperationsDockEntry> actorOperationsDock; // ActorOperationsDock
    RegistryEntry<AnimationReplayEntry> animationReplay;         // AnimationReplay
    ToolkitDraw* toolkitDraw = nullptr;                          // the floor toolkit of the main 3D view
    RegistryEntry<ExportDriverEntry> exportDriver;               // exportData
    RegistryEntry<UsbDeviceEntry> usbDevice;                     // tvusb
    QStatusBar* statusBar = nullptr;                             // the main window's status bar

private:
    GlobalObjectManage() = default;
    GlobalObjectManage(const GlobalObjectManage&) = delete;
    GlobalObjectManage& operator=(const GlobalObjectManage&) = delete;
};
