#pragma once
// Hands one node command to the reader of the receiver that hears the command's package.
// Created on the stack by each command export.

#include "NodeCommand.h"

#include <QObject>

class USBManager;

class SendInstructionsToNode : public QObject {
    Q_OBJECT
public:
    explicit SendInstructionsToNode(USBManager* manager);

    // False when no reader has delivered a frame of the target's package: the command is dropped.
    bool send(const NodeCommand& command);

signals:
    void send2Node(NodeTran_ST2RT sendStruct);

private:
    USBManager* manager_;
};
