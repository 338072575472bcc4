#pragma once
// Suits that send, as the record manager sees them: a simulated receiver streaming its suits in
// real time through the device library's production code into a frame hub, which the manager is
// given as the program gives it, with the receiver count the device library reports. A test pulls
// the receiver, plugs it back, or silences its suits, and the manager sees that through the hub.

#include "AnimationRecordManage.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "USBManager.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

class StreamingSuits {
public:
    explicit StreamingSuits(const std::vector<uint32_t>& packages)
        : receiver(std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::RealTime)) {
        for (uint32_t package : packages)
            receiver->addSuit(SimulatedSuit(package));
        QObject::connect(usb.getUsbManager(), &USBManager::newDataReaded, &hub,
                         &frameDataBuffer::onRecNewUsbData, Qt::DirectConnection);
        // Queued into the test's thread, as into the window's: the manager reads the count there.
        QObject::connect(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged, &context,
                         [this](int device, int count) {
                             if (device == 0)
                                 receiversOpen = count;
                             if (device == 0 && manager)
                                 manager->receiversOpen = count;
                         });
        SimulatedUsb::instance().plug(receiver);
        usb.initUSB();
    }
    ~StreamingSuits() {
        usb.stopUSB();
        SimulatedUsb::instance().unplugAll();
        SimulatedUsb::instance().reset();
    }

    // Hands the hub and the receiver count to the manager, as the main window does.
    void attach(AnimationRecordManage* recordManage) {
        manager = recordManage;
        manager->frameHub = &hub;
        manager->receiversOpen = receiversOpen;
    }
    void detach() { manager = nullptr; }

    // Every suit's frames reach the hub, or none does any more.
    bool sending(uint32_t package) const { return hub.receiving(package); }
    bool waitUntilSending(const std::vector<uint32_t>& packages, bool sends, int ms = 10000) {
        return wait(
            [&] {
                for (uint32_t package : packages)
                    if (sending(package) != sends)
                        return false;
                return true;
            },
            ms);
    }

    void pull() { SimulatedUsb::instance().unplug(receiver); }
    void plugBack() { SimulatedUsb::instance().plug(receiver); }
    void silence(bool silent) { receiver->setStreaming(!silent); }

    static bool wait(const std::function<bool()>& done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    std::shared_ptr<SimulatedReceiver> receiver;
    frameDataBuffer hub;
    tvusb usb;
    QObject context;
    AnimationRecordManage* manager = nullptr;
    int receiversOpen = -1;
};
