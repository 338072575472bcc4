#pragma once
// The fixture of the charging-dock tests: a simulated dock on the simulated bus, the library's dock
// object behind a tvusb, firmware images, and a clock that counts the worst case of the waits.

#include "ChargeManager.h"
#include "SimulatedDock.h"
#include "USBManager.h"
#include "UsbTestSupport.h"
#include "tvusb.h"

#include <QCryptographicHash>

#include <memory>
#include <random>

using Bytes = std::vector<uint8_t>;

// Time since its creation as the longest the dock's transfers could have taken (their time-outs
// added up) plus the pauses the library asked for: waits judged by it are bounded in the worst
// case, not only on a fast machine.
class WorstCaseClock {
public:
    explicit WorstCaseClock(const SimulatedDock& dock)
        : dock_(dock), start_(int64_t(dock.transferTimeoutTotalMs())) {}
    int64_t now() const { return int64_t(dock_.transferTimeoutTotalMs()) - start_ + slept_; }
    int64_t slept() const { return slept_; }
    ChargeBoardDevice::Clock clock() {
        return {[this] { return now(); }, [this](int ms) { slept_ += ms; }};
    }

private:
    const SimulatedDock& dock_;
    const int64_t start_;
    int64_t slept_ = 0;
};

// One firmware image as the application hands it over: Latin-1 data, hex MD5, decimal size.
inline FirmwareInfo firmwareImage(size_t length, unsigned seed, bool upperCaseMd5 = false) {
    std::mt19937 random(seed);
    QByteArray bytes(int(length), '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return {upperCaseMd5 ? md5.toUpper() : md5, QString::fromLatin1(bytes.constData(), bytes.size()),
            QString::number(length)};
}

inline Bytes imageBytes(const FirmwareInfo& image) {
    const QByteArray b = image.data.toLatin1();
    return Bytes(b.begin(), b.end());
}

class DockTest : public SimulatedUsbTest {
protected:
    std::shared_ptr<SimulatedDock> plugDock() {
        auto dock = std::make_shared<SimulatedDock>();
        SimulatedUsb::instance().plug(dock);
        return dock;
    }
    static ChargeManager& dockManager(tvusb& usb) { return *usb.getUsbManager()->chargeManager(); }
    static ChargeBoardDevice& board(tvusb& usb) { return dockManager(usb).board(); }

    // The writes of the host that start with `letter`.
    static std::vector<Bytes> writesOf(const SimulatedDevice& dock, uint8_t letter) {
        std::vector<Bytes> out;
        for (const Bytes& w : dock.hostWrites())
            if (!w.empty() && w[0] == letter)
                out.push_back(w);
        return out;
    }
    // True when the `count` writes before `end` are the status queries of a whole scan, in order.
    static bool wholeScanBefore(const std::vector<Bytes>& writes, size_t end) {
        if (end < 68)
            return false;
        for (size_t i = 0; i < 68; ++i) {
            const Bytes& w = writes[end - 68 + i];
            if (w != Bytes{0x36, uint8_t(i / 4), uint8_t(i % 4)})
                return false;
        }
        return true;
    }
    // Every transfer to the dock used the time-out its message is documented with.
    static void expectDocumentedTimeouts(const SimulatedDevice& dock) {
        const auto writes = dock.hostWrites();
        size_t w = 0;
        for (const SimulatedDevice::Transfer& t : dock.transfers()) {
            if (t.endpoint & 0x80) {
                EXPECT_EQ(t.timeoutMs, 1000u) << "reply read";
                continue;
            }
            if (t.result != 0) { // not recorded as a write
                EXPECT_TRUE(t.timeoutMs == 100 || t.timeoutMs == 500 || t.timeoutMs == 1000 ||
                            t.timeoutMs == 4000);
                continue;
            }
            if (w >= writes.size())
                break;
            const uint8_t letter = writes[w++][0];
            const unsigned expected = letter == 0x30   ? 4000
                                      : letter == 0x22 ? 500
                                      : letter == 0x35 ? 1000
                                                       : 100;
            EXPECT_EQ(t.timeoutMs, expected) << "message " << int(letter);
        }
    }
};
