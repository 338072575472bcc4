#pragma once
// The dock manager: whether a charging dock is attached, and the dock operations behind the tvusb
// exports. Created and deleted by the USB manager, which opens and closes the dock's handle and
// hands it over with setDevice. Everything runs in the manager's (main) thread.

#include "ChargeBoardDevice.h"
#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <QObject>

struct libusb_device_handle;

class TVUSB_EXPORT ChargeManager : public QObject {
    Q_OBJECT
public:
    explicit ChargeManager(QObject* parent = nullptr);
    ~ChargeManager() override;

    // A handle when the dock was opened, null when it is gone (or could not be opened).
    void setDevice(libusb_device_handle* handle);
    bool exist() const { return exist_; }

    bool deviceReady();
    bool dockEmpty() const { return exist_ && board_.foundEmpty(); }
    void getNodeInfoFromCharge(int& count, NodeLinkInfo* slotRecords);
    void refreshNodeStatus();
    bool updateNode(const FirmwareInfo* images);

    ChargeBoardDevice& board() { return board_; }

signals:
    void chargeDeviceChange(bool exist);

public slots:
    void onCheckNodesStatus();

private:
    bool listDevices();
    void releaseLibrary();

    ChargeBoardDevice board_;
    bool exist_ = false;
    bool libraryHeld_ = false; // our own libusb_init, given back when the dock goes
};
