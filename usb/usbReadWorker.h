#pragma once
// The reader of one receiver: polls it in an endless cycle on a pool thread, carries pending node
// commands along with the polls until the receiver acknowledges them, and hands every data packet
// to the manager as a SensorFrame.
//
// The object lives in the manager's thread (its slots run there); only run() runs in the pool
// thread. The manager owns the object and deletes it in its own thread after run() has returned,
// which it learns from the reader's Life.

#include "NodeCommand.h"
#include "ReceiverProtocol.h"
#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct libusb_device_handle;
class USBManager;

class TVUSB_EXPORT usbReadWorker : public QObject {
    Q_OBJECT
public:
    // Whether run() has returned; shared with the pool task so that it outlives the reader.
    class Life {
    public:
        void finish();
        void wait();
        bool finished();

    private:
        std::mutex mutex_;
        std::condition_variable done_;
        bool finished_ = false;
    };

    // Commands to different targets wait their turn; more than this many are refused.
    static constexpr int MaxQueuedCommands = 32;

    usbReadWorker(USBManager* manager, libusb_device_handle* handle);
    ~usbReadWorker() override;

    // The loop; runs in a pool thread until exitRequested is set.
    void run();

    std::shared_ptr<Life> life() const { return life_; }
    bool endedOnError() const { return endedOnError_.load(); }
    bool commandPending();
    int queuedCommandCount();
    // Packages of the frames this reader delivered, in order of first appearance. Guarded by the
    // manager's mutex.
    const QList<uint>& packagesSeen() const { return packagesSeen_; }
    // Called by the manager (under its mutex) when the reader joins the readers with data.
    std::atomic<bool> listedWithData{false};

signals:
    void resultReady();
    void newDataPack(uint packNum);

public slots:
    void setHandle(libusb_device_handle* pHandle);
    void onStopReadWork();
    void onStartReadWork();
    void exitReadWorker();
    void onSend2Node(NodeTran_ST2RT sendStruct);
    void onSaveNewPackNum(uint serialNumber);

private:
    bool claim();

    USBManager* manager_;
    std::atomic<libusb_device_handle*> handle_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> exitRequested_{false};
    std::atomic<bool> endedOnError_{false};
    std::vector<uint8_t> request_;
    std::vector<uint8_t> reply_;
    QMutex commandMutex_;
    std::deque<NodeTran_ST2RT> commands_; // front = the one being sent
    QList<uint> packagesSeen_;
    std::vector<uint> reportedPackages_; // reader thread only
    std::shared_ptr<Life> life_;
};
