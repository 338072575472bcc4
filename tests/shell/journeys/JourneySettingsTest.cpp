// Settings: a menu command gets another shortcut key, a loopback forwarding destination is added,
// and the calibrated actor's pose datagrams arrive there.

#include "Journey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSet>
#include <QSettings>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(SettingsJourney, ANewShortcutKeyActsAndPoseDatagramsReachTheAddedDestination) {
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QString port = QString::number(receiver.localPort());

    const ProgramOptions options = virtualSuitOptions("wearer=1");
    Journey j("settings", options);
    ASSERT_TRUE(j.startWithOneActor(1)) << j.output().toStdString();

    // "选项" on its shortcut page: "运动轨迹" of the "动作" menu gets Ctrl+K in place of F3.
    ASSERT_TRUE(j.ok("trigger action_Operations"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "ConfigureDialog"); }));
    ASSERT_TRUE(j.ok(QString::fromUtf8("choose menuComboBox 动作")));
    QJsonArray keys = j.rows("shortcutKeyTableWidget");
    ASSERT_EQ(keys.size(), 5);
    EXPECT_EQ(keys[3].toArray()[1].toString(), "F3");
    ASSERT_TRUE(j.ok("click-item shortcutKeyTableWidget 3 0"));
    EXPECT_EQ(j.text("shortKeyLineEdit"), "F3");
    // A key another command has is refused, and said so under the field, naming that command;
    // the field keeps the row's key.
    ASSERT_TRUE(j.ok("key shortcutKeyTableWidget F4"));
    EXPECT_EQ(j.text("keyMessageLabel"),
              QString::fromUtf8("该快捷键已经存在！（F4 已用于“动作”菜单的“重心”）"));
    EXPECT_EQ(j.text("shortKeyLineEdit"), "F3");
    EXPECT_EQ(j.rows("shortcutKeyTableWidget")[3].toArray()[1].toString(), "F3");
    ASSERT_TRUE(j.ok("key shortcutKeyTableWidget Ctrl+K"));
    EXPECT_EQ(j.rows("shortcutKeyTableWidget")[3].toArray()[1].toString(), "Ctrl+K");
    ASSERT_TRUE(j.ok("click ApplyBtn"));
    EXPECT_EQ(findAction(j.state(), "MoveTrajectory").value("shortcut").toString(), "Ctrl+K");

    // Its forwarding page: a destination on this machine, at the test's port.
    ASSERT_TRUE(j.ok("click-item menuTree 1/0"));
    EXPECT_EQ(j.widget("optionTabWidget").value("value").toInt(), 1);
    // An address no single receiver has is refused, and the page says why.
    ASSERT_TRUE(j.ok("type ipLineEdit 0.0.0.0"));
    ASSERT_TRUE(j.ok("type portLineEdit " + port));
    ASSERT_TRUE(j.ok("click addAddrBtn"));
    EXPECT_EQ(j.text("addressMessageLabel"),
              QString::fromUtf8("0.0.0.0、组播地址和广播地址不能作为转发地址"));
    EXPECT_FALSE(j.rows("IPPortListWidget").contains(QJsonArray{"0.0.0.0", port}));
    ASSERT_TRUE(j.ok("type ipLineEdit 127.0.0.1"));
    ASSERT_TRUE(j.ok("type portLineEdit " + port));
    ASSERT_TRUE(j.ok("click addAddrBtn"));
    EXPECT_TRUE(j.text("addressMessageLabel").isEmpty());
    const QJsonArray destinations = j.rows("IPPortListWidget");
    EXPECT_TRUE(destinations.contains(QJsonArray{"127.0.0.1", port}))
        << QJsonDocument(destinations).toJson().toStdString();
    ASSERT_TRUE(j.ok("click confirmBtn"));
    EXPECT_TRUE(j.waitFor([](const QJsonObject& s) { return !dialogShown(s, "ConfigureDialog"); }));
    // Both are kept in config.ini.
    QSettings config(j.run.runFolder() + "/config.ini", QSettings::IniFormat);
    EXPECT_EQ(config.value("ActionMenu/3").toString(), "Ctrl+K");
    EXPECT_TRUE(config.value("NetUDP/AddressList").toString().contains("127.0.0.1:" + port))
        << config.value("NetUDP/AddressList").toString().toStdString();

    // The new key works the command; the old one no longer does.
    EXPECT_FALSE(findAction(j.state(), "MoveTrajectory").value("checked").toBool());
    ASSERT_TRUE(j.ok("key - Ctrl+K"));
    EXPECT_TRUE(findAction(j.state(), "MoveTrajectory").value("checked").toBool());
    ASSERT_TRUE(j.ok("key - F3"));
    EXPECT_TRUE(findAction(j.state(), "MoveTrajectory").value("checked").toBool());
    ASSERT_TRUE(j.ok("key - Ctrl+K"));
    EXPECT_FALSE(findAction(j.state(), "MoveTrajectory").value("checked").toBool());

    // Nothing is forwarded before the actor is driven and forwarding is switched on.
    Journey::pause(500);
    EXPECT_FALSE(receiver.hasPendingDatagrams());
    ASSERT_TRUE(j.calibrateCurrentActor()) << j.text("label_standardStatusTime").toStdString();
    EXPECT_FALSE(j.widget("Unity3DCheckBox").value("checked").toBool());
    ASSERT_TRUE(j.ok("click Unity3DCheckBox"));
    EXPECT_TRUE(j.widget("Unity3DCheckBox").value("checked").toBool());

    // The pose datagrams of the suit's actor arrive, one per rendered frame, and change as the
    // wearer moves.
    QList<QByteArray> datagrams;
    QElapsedTimer timer;
    timer.start();
    while (datagrams.size() < 20 && timer.elapsed() < 30000) {
        Journey::pause(50);
        while (receiver.hasPendingDatagrams()) {
            QByteArray d(int(receiver.pendingDatagramSize()), 0);
            receiver.readDatagram(d.data(), d.size());
            datagrams << d;
        }
    }
    ASSERT_GE(datagrams.size(), 20) << j.output().toStdString();
    QSet<QByteArray> poses;
    for (const QByteArray& d : datagrams) {
        ASSERT_GE(d.size(), 37);
        const uchar* p = reinterpret_cast<const uchar*>(d.constData());
        EXPECT_EQ(qFromLittleEndian<qint32>(p), 1001);
        EXPECT_EQ(qFromLittleEndian<quint32>(p + 4), 1u) << "the suit's package";
        const qint32 n = qFromLittleEndian<qint32>(p + 32);
        EXPECT_GE(n, 17);
        EXPECT_EQ(d.size(), 37 + 20 * n);
        poses.insert(d.mid(36));
    }
    EXPECT_GT(poses.size(), 5) << "the forwarded pose does not change";

    // The destination deleted from the forwarding page: nothing more arrives, though forwarding
    // stays on, and config.ini no longer has it.
    ASSERT_TRUE(j.ok("trigger action_Operations"));
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) { return dialogShown(s, "ConfigureDialog"); }));
    ASSERT_TRUE(j.ok("click-item menuTree 1/0"));
    const QJsonArray listed = j.rows("IPPortListWidget");
    const int row = int(std::find(listed.begin(), listed.end(), QJsonValue(QJsonArray{"127.0.0.1", port})) -
                        listed.begin());
    ASSERT_LT(row, listed.size());
    ASSERT_TRUE(j.ok(QStringLiteral("menu IPPortListWidget %1 0 deleteAddrAction").arg(row)));
    EXPECT_FALSE(j.rows("IPPortListWidget").contains(QJsonArray{"127.0.0.1", port}));
    ASSERT_TRUE(j.ok("click confirmBtn"));
    EXPECT_TRUE(j.widget("Unity3DCheckBox").value("checked").toBool());
    Journey::pause(300);
    while (receiver.hasPendingDatagrams())
        receiver.readDatagram(nullptr, 0);
    Journey::pause(600);
    EXPECT_FALSE(receiver.hasPendingDatagrams());
    config.sync();
    EXPECT_FALSE(config.value("NetUDP/AddressList").toString().contains("127.0.0.1:" + port));
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
