#pragma once
// Waiting with the event loop running, and a thread-safe collector of the frames a tvusb
// delivers (connected directly, as the frame hub is).

#include "WaitUntil.h"
#include "tvusb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Lets the event loop and the readers run for a while.

class FrameCollector : public QObject {
    Q_OBJECT
public:
    explicit FrameCollector(tvusb& usb) : usb_(usb) {
        connect(usb.getUsbManager(), &USBManager::newDataReaded, this, &FrameCollector::onFrame,
                Qt::DirectConnection);
    }
    // As the main window does: frames stop before their receiver goes.
    ~FrameCollector() override { usb_.stopUSB(); }

    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }
    size_t countOf(uint32_t package) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = perPackage_.find(package);
        return it == perPackage_.end() ? 0 : it->second;
    }
    std::set<uint32_t> packages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::set<uint32_t> p;
        for (const auto& kv : perPackage_)
            p.insert(kv.first);
        return p;
    }
    std::vector<SensorFrame> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::set<QThread*> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

public slots:
    void onFrame(SensorFrame frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frames_.size() < 200000)
            frames_.push_back(frame);
        ++perPackage_[frame.id >> 8];
        threads_.insert(QThread::currentThread());
    }

private:
    tvusb& usb_;
    mutable std::mutex mutex_;
    std::vector<SensorFrame> frames_;
    std::map<uint32_t, size_t> perPackage_;
    std::set<QThread*> threads_;
};
