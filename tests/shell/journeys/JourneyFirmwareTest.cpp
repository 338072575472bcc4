// A firmware update as the user meets it: the suit's version is checked against the update
// service on this machine, a notice says that a newer firmware exists, and the firmware dialog
// updates the nodes in the charging dock.

#include "FirmwareService.h"
#include "Journey.h"
#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

TEST(FirmwareJourney, TheNoticeSaysANewerFirmwareExistsAndTheDockedNodesAreUpdated) {
    LocalHttpServer service;
    const QByteArray document = firmwareDocument(firmwareImage(4000, 31), firmwareImage(700, 32));
    offerFirmware(service, document);
    const ProgramOptions options = virtualSuitOptions("nodes=3,dock=3");
    Journey j("firmware", options);
    useFirmwareService(j.run.runFolder(), service);
    ASSERT_TRUE(j.start()) << j.output().toStdString();
    ASSERT_TRUE(j.waitFor([](const QJsonObject& s) {
        return s.value("status").toObject().value("dockLinked").toBool() &&
               s.value("status").toObject().value("receiversLinked").toBool();
    })) << j.output().toStdString();

    // The suit's first live version is checked; the service offers 1.3.0, and a notice slides in.
    ASSERT_TRUE(j.waitForWidget("NodeUpdateNoticeDialog", [](const QJsonObject& w) {
        return w.value("visible").toBool();
    })) << service.requests.join(' ').toStdString();
    EXPECT_TRUE(
        j.text("NodeUpdateNoticeDialog/noticeLabel").startsWith(QString::fromUtf8("有更新版本的程序可更新")));

    // "固件升级": the dock's three nodes of the suit, at 1.2.3; the service's version is offered.
    ASSERT_TRUE(j.ok("trigger action_Update"));
    const QJsonArray docked{QJsonArray{"0", "0x100", "1.2.3"}, QJsonArray{"1", "0x101", "1.2.3"},
                            QJsonArray{"2", "0x102", "1.2.3"}};
    ASSERT_TRUE(j.waitFor([&](const QJsonObject& s) {
        const QJsonObject f = s.value("firmware").toObject();
        return f.value("visible").toBool() && f.value("slots").toArray() == docked &&
               f.value("updateEnabled").toBool();
    })) << QJsonDocument(j.state().value("firmware").toObject()).toJson().toStdString();
    EXPECT_EQ(j.widget("versionBox").value("items").toArray(), QJsonArray{"1.3.0"});
    ASSERT_TRUE(j.ok("click updateBtn"));
    // The dock flashes its nodes a few seconds more and lists none: the status box says, below the
    // success, that the dock is being read again.
    const QString success = QString::fromUtf8("更新节点成功");
    ASSERT_TRUE(j.waitFor(
        [](const QJsonObject& s) {
            return s.value("firmware")
                .toObject()
                .value("status")
                .toString()
                .startsWith(QString::fromUtf8("更新节点成功"));
        },
        90000))
        << QJsonDocument(j.state().value("firmware").toObject()).toJson().toStdString();
    const QJsonObject after = j.state().value("firmware").toObject();
    EXPECT_TRUE(after.value("slots").toArray().isEmpty()) << "the dock listed its nodes at once";
    EXPECT_EQ(after.value("status").toString(),
              success + QString::fromUtf8("\n正在重新读取充电板上的节点，请稍候……"));
    EXPECT_FALSE(after.value("updateEnabled").toBool());
    j.ok("grab-dialog UpdateNodeDialog " + j.run.runFolder() + "/firmware-reading-again.png");
    ASSERT_TRUE(j.waitFor(
        [&](const QJsonObject& s) {
            return s.value("firmware").toObject().value("status").toString() == success;
        },
        30000))
        << QJsonDocument(j.state().value("firmware").toObject()).toJson().toStdString();
    EXPECT_EQ(service.requests.filter("/fw.xml").size(), 1) << "the firmware was fetched once";
    // The dialog keeps watching the dock: its nodes are still listed after the update (the
    // virtual dock's nodes keep reporting the version they were docked with).
    EXPECT_TRUE(j.waitFor(
        [&](const QJsonObject& s) {
            return s.value("firmware").toObject().value("slots").toArray() == docked;
        },
        30000))
        << QJsonDocument(j.state().value("firmware").toObject()).toJson().toStdString();
    j.ok("grab-dialog UpdateNodeDialog " + j.run.runFolder() + "/firmware.png");
    EXPECT_TRUE(j.finish()) << j.output().toStdString();
}

} // namespace
