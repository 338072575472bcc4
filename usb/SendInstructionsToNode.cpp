#include "SendInstructionsToNode.h"

#include "USBManager.h"
#include "usbReadWorker.h"

#include <QMutexLocker>

SendInstructionsToNode::SendInstructionsToNode(USBManager* manager) : manager_(manager) {}

bool SendInstructionsToNode::send(const NodeCommand& command) {
    // Held until the reader has the command, so the reader cannot end and go in between.
    QMutexLocker lock(&manager_->mutex());
    usbReadWorker* reader = manager_->findWorker(command.targetAddress() >> 8);
    if (!reader)
        return false;
    // Direct: the frame type is not a queued-connection type, and the reader's slot takes its own lock.
    connect(this, &SendInstructionsToNode::send2Node, reader, &usbReadWorker::onSend2Node,
            Qt::DirectConnection);
    emit send2Node(NodeTran_ST2RT::wrap(command));
    disconnect(this, nullptr, reader, nullptr);
    return true;
}
