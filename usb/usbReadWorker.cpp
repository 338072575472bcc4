/*
 * Each pass of run() writes one request to the receiver and reads one reply. The request is the
 * front queued command, or a zeroed poll that starts with PollByte. Decoded data replies go to the
 * manager as SensorFrames, and an acknowledgement pops the front command. Slots in the manager's
 * thread fill the queue under commandMutex_, and atomic flags pause or end the loop. The first
 * frame of each package crosses threads through the queued newDataPack into packagesSeen_.
 */
#include "usbReadWorker.h"

#include "ReceiverDataPacket.h"
#include "USBManager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

void usbReadWorker::Life::finish() {
    // The flag is set under the mutex, so a waiter cannot miss the notification between testing
    // the flag and sleeping.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
}

void usbReadWorker::Life::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate absorbs spurious wakeups and returns at once if finish already ran.
    done_.wait(lock, [this] { return finished_; });
}

bool usbReadWorker::Life::finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

usbReadWorker::usbReadWorker(USBManager* manager, libusb_device_handle* handle)
    : manager_(manager), handle_(handle), request_(ReceiverProtocol::PollSize),
      reply_(ReceiverProtocol::ReplySize), life_(std::make_shared<Life>()) {
    // Emitted in the pool thread, so the package is recorded in this object's (the manager's) thread.
    connect(this, &usbReadWorker::newDataPack, this, &usbReadWorker::onSaveNewPackNum);
}

usbReadWorker::~usbReadWorker() = default;

void usbReadWorker::setHandle(libusb_device_handle* pHandle) {
    handle_ = pHandle;
}
void usbReadWorker::onStopReadWork() {
    paused_ = true;
}
void usbReadWorker::onStartReadWork() {
    paused_ = false;
}
void usbReadWorker::exitReadWorker() {
    exitRequested_ = true;
}

bool usbReadWorker::commandPending() {
    QMutexLocker lock(&commandMutex_);
    return !commands_.empty();
}

int usbReadWorker::queuedCommandCount() {
    QMutexLocker lock(&commandMutex_);
    return int(commands_.size());
}

void usbReadWorker::onSend2Node(NodeTran_ST2RT sendStruct) {
    QMutexLocker lock(&commandMutex_);
    // A repeat of a pending command replaces it; a command to another target waits its turn
    // instead of silently displacing the one before it.
    for (NodeTran_ST2RT& pending : commands_) {
        // A matching pending entry is overwritten in place and keeps its queue position, so the
        // newer content goes out without queueing again.
        if (pending.sameCommandAs(sendStruct)) {
            pending = sendStruct;
            return;
        }
    }
    // With 32 distinct commands queued, the 33rd is dropped with a warning.
    if (int(commands_.size()) >= MaxQueuedCommands) {
        qWarning() << "node command dropped: the receiver has" << MaxQueuedCommands
                   << "unacknowledged commands";
        return;
    }
    commands_.push_back(sendStruct);
}

void usbReadWorker::onSaveNewPackNum(uint serialNumber) {
    // packagesSeen_ is read under the manager's mutex, so it is appended under the same mutex.
    QMutexLocker lock(&manager_->mutex());
    const uint package = serialNumber >> 8;
    // Example: address 0x0305 gives package 3; a repeat is skipped, so the list keeps
    // first-appearance order.
    if (!packagesSeen_.contains(package))
        packagesSeen_.append(package);
}

bool usbReadWorker::claim() {
    // Claimed before every transfer; on failure the caller skips the transfer.
    const int err = libusb_claim_interface(handle_, ReceiverProtocol::Interface);
    if (err == LIBUSB_SUCCESS)
        return true;
    // libusb reports through its return code; errno says nothing about this call.
    std::fprintf(stderr, "Cannot Claim Interface\n%s\n", libusb_strerror(err));
    return false;
}

// Runs in a pool thread.
void usbReadWorker::run() {
    using namespace ReceiverProtocol;
    // The loop tests this snapshot, so a handle that is null at start ends run() at once.
    libusb_device_handle* const handle = handle_;
    // Caps the log at the first ten undecodable packets of this run.
    int badPackets = 0;
    while (handle && !exitRequested_) {
        if (paused_) {
            // While paused nothing is sent; the loop sleeps 1 ms per check instead of spinning.
            QThread::msleep(1);
            continue;
        }
        // Zeroing the buffer means a poll is PollByte followed by zeros unless a command
        // overwrites the start.
        std::fill(request_.begin(), request_.end(), 0);
        request_[0] = PollByte;
        {
            QMutexLocker lock(&commandMutex_);
            // The front command is copied over the poll and stays queued until acknowledged, so it
            // is resent on every pass until then.
            if (!commands_.empty())
                std::memcpy(request_.data(), &commands_.front(), sizeof(NodeTran_ST2RT));
        }
        int written = 0;
        if (claim()) // the write's outcome is judged by the reply
            libusb_bulk_transfer(handle_, EndpointOut, request_.data(), int(request_.size()), &written,
                                 TimeoutMs);

        int received = 0;
        // Starts as an error, so a failed claim falls into the error branch below and ends the
        // reader.
        int result = LIBUSB_ERROR_OTHER;
        if (claim())
            result = libusb_bulk_transfer(handle_, EndpointIn, reply_.data(), int(reply_.size()), &received,
                                          TimeoutMs);
        // A successful read of zero bytes is ignored.
        if (result == LIBUSB_SUCCESS && received > 0) {
            if (reply_[0] == ReceiverDataPacket::DataType) {
                SensorFrame frame;
                const auto status = ReceiverDataPacket::decode(reply_.data(), size_t(received), frame);
                if (status == ReceiverDataPacket::Status::Ok) {
                    // Every decoded frame goes to the manager synchronously in this pool thread.
                    manager_->onWorkerData(this, frame);
                    const uint package = frame.id >> 8;
                    // One queued notice per new package, not one per frame.
                    if (std::find(reportedPackages_.begin(), reportedPackages_.end(), package) ==
                        reportedPackages_.end()) {
                        reportedPackages_.push_back(package);
                        emit newDataPack(frame.id);
                    }
                } else if (badPackets++ < 10) {
                    qDebug() << "receiver packet dropped:" << ReceiverDataPacket::statusText(status) << "("
                             << received << "bytes)";
                }
            } else if (isAck(reply_.data(), received)) {
                // Only an acknowledgement received in this read counts.
                QMutexLocker lock(&commandMutex_);
                // Guards against an acknowledgement arriving with nothing pending.
                if (!commands_.empty())
                    commands_.pop_front();
            }
        } else if (result == LIBUSB_ERROR_TIMEOUT) {
            // A timeout is only logged; the next pass polls again.
            qDebug() << "Time out:" << result;
        } else if (result != LIBUSB_SUCCESS) {
            qDebug() << "Error:" << libusb_strerror(result);
            // Any other error ends the loop; endedOnError_ lets the manager tell this from a
            // requested exit.
            endedOnError_ = true;
            exitRequested_ = true;
        }
    }
    // Runs in the pool thread after the loop, before resultReady is emitted.
    manager_->onWorkerEnded(this);
    emit resultReady();
}
