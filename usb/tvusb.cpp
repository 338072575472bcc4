/*
 * Forwards the library's public calls to one USBManager held in a QSharedPointer. Start, stop and
 * the charging-dock queries go straight to the manager or its charge manager. Each node command is
 * built by NodeCommand::make and handed to a sender created for that one call.
 */
#include "tvusb.h"

#include "ChargeManager.h"
#include "NodeCommand.h"
#include "SendInstructionsToNode.h"
#include "USBManager.h"

namespace {

// A new sender is built around the manager for every command; a null params pointer means the
// command carries no parameter block.
void sendCommand(USBManager* manager, NodeCommand::Code code, uint32_t target, const _cali_TypeDef* params) {
    SendInstructionsToNode sender(manager);
    sender.send(NodeCommand::make(code, target, params));
}
} // namespace

// The defaulted copy and assignment copy the shared pointer and not the manager, so every copy
// drives the same devices.
tvusb::tvusb() : manager(new USBManager) {}
tvusb::tvusb(const tvusb& other) = default;
tvusb& tvusb::operator=(const tvusb& other) = default;
tvusb::~tvusb() = default;

void tvusb::initUSB() {
    manager->initUSB();
}
void tvusb::stopUSB() {
    manager->stopUSB();
}
USBManager* tvusb::getUsbManager() {
    // A raw pointer, valid only while some tvusb still holds the manager.
    return manager.data();
}

bool tvusb::deviceReady() {
    return manager->chargeManager()->deviceReady();
}

bool tvusb::dockEmpty() {
    return manager->chargeManager()->dockEmpty();
}

void tvusb::getNodeInfoFromCharge(int& count, NodeLinkInfo* slotRecords) {
    manager->chargeManager()->getNodeInfoFromCharge(count, slotRecords);
}

void tvusb::refreshNodeStatus() {
    manager->chargeManager()->refreshNodeStatus();
}

bool tvusb::updateNode(const FirmwareInfo* images) {
    return manager->chargeManager()->updateNode(images);
}

void tvusb::node2Calibration(uint address) {
    sendCommand(manager.data(), NodeCommand::Calibrate, address, nullptr);
}

void tvusb::node2Calibration(uint address, _cali_TypeDef& params) {
    sendCommand(manager.data(), NodeCommand::Calibrate, address, &params);
}

void tvusb::allNodes2Calibration(uint package) {
    // Example: allNodesOf(3) = (3 << 8) + 62 = 830, which addresses every node of package 3.
    sendCommand(manager.data(), NodeCommand::Calibrate, NodeAddress::allNodesOf(package), nullptr);
}

void tvusb::allNodes2Calibration(uint package, _cali_TypeDef& params) {
    sendCommand(manager.data(), NodeCommand::Calibrate, NodeAddress::allNodesOf(package), &params);
}

void tvusb::closeNode(uint address) {
    sendCommand(manager.data(), NodeCommand::ShutDown, address, nullptr);
}

void tvusb::closeAllNodes(uint package) {
    sendCommand(manager.data(), NodeCommand::ShutDown, NodeAddress::allNodesOf(package), nullptr);
}

void tvusb::clearNodeCalibrationData(uint address) {
    sendCommand(manager.data(), NodeCommand::ClearCalibrationData, address, nullptr);
}

void tvusb::clearAllNodesCalibrationData(uint package) {
    sendCommand(manager.data(), NodeCommand::ClearCalibrationData, NodeAddress::allNodesOf(package), nullptr);
}
