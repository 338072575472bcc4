// The magnetic calibration page against a simulated suit: the device library's production code
// reads a receiver whose nodes hold stored fields or sit in a strong field, the frame hub reports
// them, and the page's clear commands reach the nodes, paced by a clock the test moves, while the
// event loop keeps running.

#include "MagneticCalibrationDialog.h"
#include "GlobalObjectManage.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "StepClock.h"
#include "USBManager.h"
#include "WaitUntil.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr uint Suit = 5;
constexpr uint SilentSuit = 77; // no receiver has seen it: the device library drops its commands
constexpr int BodyNodes = 17;

const QString Stored = QString::fromUtf8("√");
const QString Empty = QString::fromUtf8("×");

struct World {
    std::shared_ptr<SimulatedReceiver> receiver =
        std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::Manual);
    frameDataBuffer* buffer = new frameDataBuffer;
    tvusb* usb = new tvusb;

    World() {
        std::vector<uint8_t> nodes = SimulatedSuit::bodyNodes(BodyNodes);
        for (uint8_t finger : SimulatedSuit::fingerNodes(4))
            nodes.push_back(finger);
        SimulatedSuit suit(Suit, nodes);
        for (size_t n : {1, 4, 9})
            suit.setStoredField(n, true);
        suit.setStrongField(2, true);
        suit.setStoredField(2, true);
        // Finger node 3 holds a field; body node 3 does not.
        suit.setStoredField(BodyNodes + 3, true);
        receiver->addSuit(suit);
        SimulatedUsb::instance().setTimeoutScale(0.01);
        SimulatedUsb::instance().plug(receiver);
        GlobalObjectManage::instance()->frameBuffer = buffer;
        GlobalObjectManage::instance()->usbDevice = usb;
        QObject::connect(static_cast<USBManager*>(usb->getUsbManager()), &USBManager::newDataReaded, buffer,
                         &frameDataBuffer::onRecNewUsbData, Qt::DirectConnection);
        usb->initUSB();
    }
    ~World() { usb->stopUSB(); }

    // The suit samples `ticks` times and every node's last sample has been reported.
    void sample(int ticks) {
        receiver->advanceTicks(ticks);
        const uint16_t last = uint16_t(receiver->suits().front().counter() - 1);
        ASSERT_TRUE(waitUntil([&] {
            for (int n = 0; n < BodyNodes; ++n) {
                SensorFrame f{};
                if (!buffer->frameOfPackageNode(Suit, uint(n), &f) || f.packetCounter != last)
                    return false;
            }
            return true;
        }));
        QCoreApplication::processEvents();
    }
    int clearCommandsFor(uint target) const {
        int n = 0;
        for (const auto& c : receiver->receivedCommands()) {
            const uint t = uint(c[8]) | uint(c[9]) << 8 | uint(c[10]) << 16 | uint(c[11]) << 24;
            if (c[7] == SimulatedSuit::ClearCalibrationCommand && t == target)
                ++n;
        }
        return n;
    }
};

World* world = nullptr;

struct Page {
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>(false);
    MagneticCalibrationDialog* dialog = new MagneticCalibrationDialog(nullptr, clock);
    QSignalSpy sent{dialog, &MagneticCalibrationDialog::clearSent};
    QSignalSpy finished{dialog, &MagneticCalibrationDialog::clearFinished};
    ~Page() { delete dialog; }

    // Moves the clock and lets the page take its step.
    void advance(qint64 ms) {
        clock->advance(ms);
        dialog->onClearStep();
    }
    // Sets the cells of a suit that streams nothing, as its reports would.
    void show(uint suit, std::initializer_list<std::pair<int, bool>> stored) {
        dialog->onSetCurActor(suit, QStringLiteral("Silent"));
        for (const auto& [node, s] : stored)
            dialog->onShowMagneticCalibrateStatus(suit, suit * 256 + uint(node), s);
    }
};

TEST(MagneticCalibrationDialogTest, ShowsTheSuitsMagneticState) {
    Page page;
    EXPECT_EQ(page.dialog->currentSuit, MagneticCalibrationDialog::NoSuit);
    EXPECT_EQ(page.dialog->actorNameLabel->text(), QString::fromUtf8("当前模型：无"));
    EXPECT_EQ(page.dialog->nodeCalibrationTable->columnCount(), BodyNodes);
    EXPECT_EQ(page.dialog->nodeCalibrationTable->horizontalHeaderItem(0)->text(), QString::fromUtf8("骻 部"));
    EXPECT_EQ(page.dialog->nodeCalibrationTable->horizontalHeaderItem(16)->text(),
              QString::fromUtf8("右 脚"));
    // The frame hub's stored-field report goes through the embedding dialog's connection.
    QObject::connect(world->buffer, &frameDataBuffer::MagneticCalibrateStatus, page.dialog,
                     &MagneticCalibrationDialog::onShowMagneticCalibrateStatus, Qt::QueuedConnection);
    world->sample(2);
    for (int c = 0; c < BodyNodes; ++c)
        EXPECT_TRUE(page.dialog->cellText(c).isEmpty()) << "no suit yet, column " << c;

    page.dialog->onSetCurActor(Suit, QStringLiteral("Actor5"));
    EXPECT_EQ(page.dialog->actorNameLabel->text(), QString::fromUtf8("当前模型：Actor5"));
    world->sample(2);
    for (int c = 0; c < BodyNodes; ++c) {
        const QString expected = c == 2 ? QStringLiteral("M") : (c == 1 || c == 4 || c == 9) ? Stored : Empty;
        EXPECT_EQ(page.dialog->cellText(c), expected) << "column " << c;
    }
    EXPECT_TRUE(page.dialog->inStrongField[2]);

    // Reports of another suit, lost nodes and nodes beyond the table.
    page.dialog->onShowMagneticCalibrateStatus(SilentSuit, SilentSuit * 256 + 1, false);
    page.dialog->onUpdateNodeLinkedStatus(Suit, Suit * 256 + 20, 0);
    EXPECT_EQ(page.dialog->cellText(1), Stored);
    page.dialog->onUpdateNodeLinkedStatus(Suit, Suit * 256 + 5, 1);
    EXPECT_EQ(page.dialog->cellText(5), Empty);
    page.dialog->onUpdateNodeLinkedStatus(Suit, Suit * 256 + 5, 0);
    EXPECT_TRUE(page.dialog->cellText(5).isEmpty());
    page.dialog->onUpdateMagneticStatus(Suit, Suit * 256 + 2, false);
    EXPECT_TRUE(page.dialog->cellText(2).isEmpty());
    EXPECT_FALSE(page.dialog->inStrongField[2]);
}

TEST(MagneticCalibrationDialogTest, ClearAllReachesTheNodesWhileTheEventLoopRuns) {
    Page page;
    QObject::connect(world->buffer, &frameDataBuffer::MagneticCalibrateStatus, page.dialog,
                     &MagneticCalibrationDialog::onShowMagneticCalibrateStatus, Qt::QueuedConnection);
    page.dialog->onSetCurActor(Suit, QStringLiteral("Actor5"));
    world->sample(2);
    ASSERT_EQ(page.dialog->cellText(1), Stored);

    page.dialog->clearAllMagneticBtn->click();
    // The click returns at once: the commands follow, 5 ms apart.
    EXPECT_TRUE(page.dialog->clearing());
    EXPECT_EQ(page.sent.count(), 0);
    page.advance(4);
    EXPECT_EQ(page.sent.count(), 0);
    const uint expected[] = {Suit * 256 + 1, Suit * 256 + 4, Suit * 256 + 9};
    for (int i = 0; i < 3; ++i) {
        page.advance(i == 0 ? 1 : 5);
        ASSERT_EQ(page.sent.count(), i + 1);
        EXPECT_EQ(page.sent.at(i).at(0).toUInt(), expected[i]);
    }
    // The commands reach the simulated nodes, which drop their fields; their next frames say so
    // and the page shows it while the clear is still running.
    for (uint target : expected)
        ASSERT_TRUE(waitUntil([&] { return world->clearCommandsFor(target) > 0; })) << target;
    ASSERT_TRUE(waitUntil([&] {
        const SimulatedSuit suit = world->receiver->suits().front();
        return !suit.storedField(1) && !suit.storedField(4) && !suit.storedField(9);
    }));
    EXPECT_TRUE(
        world->receiver->suits().front().storedField(BodyNodes + 3)); // the finger node was not addressed
    EXPECT_TRUE(page.dialog->clearing());
    world->sample(2);
    EXPECT_EQ(page.dialog->cellText(1), Empty);
    EXPECT_EQ(page.dialog->cellText(9), Empty);
    // The second pass had already picked node 1 when its cell changed; after it, nothing is left.
    page.advance(5);
    EXPECT_FALSE(page.dialog->clearing());
    EXPECT_EQ(page.finished.count(), 1);
    EXPECT_EQ(page.sent.count(), 4);
}

TEST(MagneticCalibrationDialogTest, ClearAllRepeatsPassesForOneSecond) {
    Page page;
    page.show(SilentSuit, {{0, true}, {3, true}, {16, true}, {5, false}});
    page.dialog->onClearAllNodesCalibrationData();
    int steps = 0;
    while (page.dialog->clearing() && steps < 1000) {
        page.advance(5);
        ++steps;
    }
    // Passes of three commands, 15 ms each, until a pass ends at 1000 ms or later.
    EXPECT_EQ(page.sent.count(), 3 * 67);
    for (int i = 0; i < page.sent.count(); ++i)
        EXPECT_EQ(page.sent.at(i).at(0).toUInt(),
                  SilentSuit * 256 + uint(std::array<int, 3>{0, 3, 16}[size_t(i % 3)]));
    EXPECT_EQ(page.finished.count(), 1);
}

TEST(MagneticCalibrationDialogTest, ClearAllWithNothingStoredSendsNothing) {
    Page page;
    page.show(SilentSuit, {{0, false}, {1, false}});
    page.dialog->onClearAllNodesCalibrationData();
    EXPECT_FALSE(page.dialog->clearing());
    EXPECT_EQ(page.sent.count(), 0);
    EXPECT_EQ(page.finished.count(), 1);
    // No suit: nothing at all.
    Page none;
    none.dialog->onClearAllNodesCalibrationData();
    none.dialog->nodeCalibrationTable->setCurrentCell(0, 1);
    none.dialog->onClearNodeCalibrationData();
    EXPECT_EQ(none.sent.count(), 0);
    EXPECT_EQ(none.finished.count(), 0);
}

TEST(MagneticCalibrationDialogTest, ClearOneNodeRepeatsEvery20msForOneSecond) {
    struct Case {
        bool stored;
        int commands;
    } cases[] = {{true, 51}, {false, 1}};
    for (const Case& c : cases) {
        Page page;
        page.show(SilentSuit, {{4, c.stored}});
        page.dialog->nodeCalibrationTable->setCurrentCell(0, 4);
        page.dialog->onClearNodeCalibrationData();
        EXPECT_EQ(page.sent.count(), 1);
        page.advance(19);
        EXPECT_EQ(page.sent.count(), 1);
        int steps = 0;
        while (page.dialog->clearing() && steps < 1000) {
            page.advance(1);
            ++steps;
        }
        EXPECT_EQ(page.sent.count(), c.commands) << c.stored;
        EXPECT_EQ(page.clock->counter(), 1000) << c.stored;
        EXPECT_EQ(page.finished.count(), 1);
        for (const auto& args : page.sent)
            EXPECT_EQ(args.at(0).toUInt(), SilentSuit * 256 + 4);
    }
}

TEST(MagneticCalibrationDialogTest, FingerReportsStayOutOfTheBodyColumns) {
    Page page;
    page.dialog->onSetCurActor(Suit, QStringLiteral("Actor5"));
    page.dialog->onShowMagneticCalibrateStatus(Suit, Suit * 256 + 0x43, true);
    page.dialog->onUpdateMagneticStatus(Suit, Suit * 256 + 0x44, true);
    EXPECT_TRUE(page.dialog->cellText(3).isEmpty());
    EXPECT_TRUE(page.dialog->cellText(4).isEmpty());
    EXPECT_FALSE(page.dialog->inStrongField[4]);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    world = new World;
    const int result = RUN_ALL_TESTS();
    delete world;
    return result;
}
