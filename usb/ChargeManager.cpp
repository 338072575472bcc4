/*
 * Holds the libusb library and a ChargeBoardDevice for the Qt side. setDevice hands a dock handle
 * to the board, starts the library once, lists the bus, and announces the dock's arrival or loss
 * through chargeDeviceChange. exist_ gates every query, so with no dock they answer empty without
 * touching the board. Each call blocks the calling thread for as long as the board's transfers
 * take.
 */
#include "ChargeManager.h"

#include <libusb.h>

#include <cstdio>
#include <cstring>

ChargeManager::ChargeManager(QObject* parent) : QObject(parent) {}

ChargeManager::~ChargeManager() {
    // The board drops its handle before the library is released.
    board_.setHandle(nullptr);
    releaseLibrary();
}

void ChargeManager::releaseLibrary() {
    // libusb_exit runs only after a successful libusb_init made here, once per init, on the same
    // default context.
    if (libraryHeld_)
        libusb_exit(nullptr);
    libraryHeld_ = false;
}

void ChargeManager::setDevice(libusb_device_handle* handle) {
    // The board gets the handle first, and every failure below takes it back, so the board never
    // keeps a handle that was reported absent.
    board_.setHandle(handle);
    if (!handle) {
        releaseLibrary();
        exist_ = false;
        emit chargeDeviceChange(false);
        return;
    }
    // The library starts once and stays held across later handles, until a null handle or a failed
    // listing releases it.
    if (!libraryHeld_) {
        if (libusb_init(nullptr) != LIBUSB_SUCCESS) {
            board_.setHandle(nullptr);
            exist_ = false;
            emit chargeDeviceChange(false);
            return;
        }
        libraryHeld_ = true;
        libusb_set_option(nullptr, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_INFO);
    }
    // The listing only prints devices, yet a failed list or descriptor read still counts as losing
    // the dock.
    if (!listDevices()) {
        board_.setHandle(nullptr);
        releaseLibrary();
        exist_ = false;
        emit chargeDeviceChange(false);
        return;
    }
    exist_ = true;
    emit chargeDeviceChange(true);
}

bool ChargeManager::listDevices() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return false;
    bool ok = true;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list[i];
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
            std::fprintf(stderr, "failed to get device descriptor");
            ok = false;
            break;
        }
        std::printf("<0x%04x:0x%04x> <BUS %02d, DEVICE %02d>", descriptor.idVendor, descriptor.idProduct,
                    libusb_get_bus_number(device), libusb_get_device_address(device));
        uint8_t ports[8];
        // Reads up to 8 port numbers; zero or an error prints as a root device.
        const int depth = libusb_get_port_numbers(device, ports, int(sizeof ports));
        if (depth > 0) {
            std::printf(" path: %d", ports[0]);
            for (int p = 1; p < depth; ++p)
                std::printf(".%d", ports[p]);
        } else {
            std::printf(" path: root device");
        }
        std::printf("\n");
    }
    // Passing 1 also unreferences each listed device.
    libusb_free_device_list(list, 1);
    if (ok)
        std::printf("get count:%d\r\n", int(count));
    return ok;
}

bool ChargeManager::deviceReady() {
    // Without a dock, no status scan runs.
    return exist_ && board_.checkReady();
}

void ChargeManager::getNodeInfoFromCharge(int& count, NodeLinkInfo* slotRecords) {
    count = 0;
    if (!exist_) {
        // Without a dock all SlotCount records are zeroed, so callers see no slot linked.
        if (slotRecords)
            std::memset(slotRecords, 0, sizeof(NodeLinkInfo) * ChargeBoardDevice::SlotCount);
        return;
    }
    count = board_.queryNodeInfo(slotRecords);
}

void ChargeManager::refreshNodeStatus() {
    if (exist_)
        board_.refreshStatus();
}

void ChargeManager::onCheckNodesStatus() {
    refreshNodeStatus();
}

bool ChargeManager::updateNode(const FirmwareInfo* images) {
    // The board stages (and checks) both images before it looks for the dock: without one it
    // holds no handle and sends nothing.
    return board_.updateNodes(images);
}
