#pragma once
// The program's access to the receivers, the charging dock and the sensor nodes.
// Copies share one manager; the last copy to go deletes it. Every member is called from the
// thread that constructed the first object.

#include "USBManager.h"
#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <QObject>
#include <QSharedPointer>

class TVUSB_EXPORT tvusb {
public:
    tvusb();
    tvusb(const tvusb& other);
    tvusb& operator=(const tvusb& other);
    ~tvusb();

    // Opens the receivers and the dock and starts reading; signals flow from then on.
    void initUSB();
    // Ends every reader (joined), closes every device and stops the hot-plug watcher: no
    // newDataReaded after it returns. The main window calls it first when it shuts down.
    void stopUSB();
    // The manager, the sender of newDataReaded and deviceLinkStatusChanged; typed, so a connection
    // to a signal it lacks does not compile.
    USBManager* getUsbManager();

    // Charging dock. Each call blocks for the length of its transfers; ChargeBoardDevice.h gives
    // the bounds. Without a dock: false, 17 zero records and a count of 0, nothing, false.
    bool deviceReady();
    // Whether the last deviceReady found the dock idle and answering with no node in any slot:
    // false when it is not ready (busy, no valid reply, no dock) for another reason.
    bool dockEmpty();
    void getNodeInfoFromCharge(int& count, NodeLinkInfo* slotRecords);
    void refreshNodeStatus();
    bool updateNode(const FirmwareInfo* images);

    // Node commands; dropped when no receiver has delivered a frame of the target's package.
    void node2Calibration(uint address);
    void node2Calibration(uint address, _cali_TypeDef& params);
    void allNodes2Calibration(uint package);
    void allNodes2Calibration(uint package, _cali_TypeDef& params);
    void closeNode(uint address);
    void closeAllNodes(uint package);
    void clearNodeCalibrationData(uint address);
    void clearAllNodesCalibrationData(uint package);

private:
    QSharedPointer<USBManager> manager;
};
