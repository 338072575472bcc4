// The real program, started as a user starts it, looked at through its test hook.

#include "ChildWriter.h"
#include "FirmwareService.h"
#include "LocalHttpServer.h"
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// One menu action's expected start: its object name, its shortcut text, and the four flags
// compared with the state's enabled, visible, checkable and checked.
struct ActionStart {
    const char* name;
    const char* shortcut; // with our config.ini
    bool enabled, visible, checkable, checked;
};

// Every menu action in menu order, with its start state and the key our config.ini gives it.
const ActionStart Actions[] = {
    {"action_open", "Alt+O", true, true, false, false},
    {"action_Export", "F11", false, true, false, false},
    {"action_ExportTime", "F10", false, true, false, false},
    {"exitAction", "Ctrl+Q", true, true, false, false},
    {"standardizingAct", "Alt+S", true, true, false, false},
    // Usable while no take runs: asked for with nothing to record, it says why.
    {"RecordMotionAct", "F1", true, true, false, false},
    {"EndRecordAct", "F2", false, true, false, false},
    {"MoveTrajectory", "F3", true, true, true, false},
    {"Gravity", "F4", true, true, true, false},
    {"actionFaceTracking", "F", false, false, false, false}, // a hidden action is never enabled
    {"nodeCalibrationAction", "N", true, true, false, false},
    {"action_Operations", "F9", true, true, false, false},
    {"resetWindowAction", "F5", true, true, false, false},
    {"actionListAction", "F6", true, true, true, true},
    {"actorDetailAction", "F7", true, true, true, true},
    {"timeControlAction", "F8", true, true, true, true},
    {"action_FaceTrack", "Ctrl+Shift+F", true, true, true, true},
    {"action_About", "F12", true, true, false, false},
    {"action_Update", "Alt+U", true, true, false, false},
    {"guideLinesAction", "G", true, true, false, false},
    {"actionTestAction", "T", false, false, false, false},
};

// Flattens the state's menus into their actions' names, menu by menu in the listed order, so
// comparing with it checks the order as well as the set.
QStringList actionNames(const QJsonObject& state) {
    QStringList names;
    for (const QJsonValue& menu : state.value("menus").toArray())
        for (const QJsonValue& action : menu.toObject().value("actions").toArray())
            names << action.toObject().value("name").toString();
    return names;
}

// A start counts as done once the window is visible and exactly one actor is listed, the
// placeholder a fresh start shows.
bool started(const QJsonObject& s) {
    return s.value("visible").toBool() && s.value("actors").toArray().size() == 1;
}

// Share of the picture's pixels in the given rectangle whose colour differs from the colour at
// the rectangle's top-left corner by more than a small tolerance.
double differingShare(const QImage& image, const QRect& rect) {
    // Only every second row and column is sampled; a sample differs when its red, green and blue
    // differences from the corner add to more than 30, so (20, 25, 20) against (10, 10, 10)
    // differs by 35 and counts. With no samples the share is 0.
    const QColor ref = image.pixelColor(rect.topLeft());
    int differ = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (qAbs(c.red() - ref.red()) + qAbs(c.green() - ref.green()) + qAbs(c.blue() - ref.blue()) > 30)
                ++differ;
        }
    return all ? double(differ) / all : 0.0;
}

} // namespace

TEST(Program, StartsWithItsWindowMenusDocksStatusBarAndCharacterAndRefusesASecondInstance) {
    ProgramRun run("first", {});
    ASSERT_TRUE(run.start()) << run.output().toStdString();
    ASSERT_TRUE(run.waitForState(started)) << run.output().toStdString();
    // The checks below read this one snapshot unless they ask for a fresh state.
    const QJsonObject s = run.command("state");

    EXPECT_EQ(s.value("title").toString(), QStringLiteral("TALVERN Brindlewave 1.2.1"));
    EXPECT_TRUE(s.value("maximized").toBool());
    // Only the style sheet's length is reported and checked, not its content.
    EXPECT_GT(s.value("styleSheetLength").toInt(), 0) << "the dark theme was not applied";
    EXPECT_EQ(s.value("translatedOk").toString(), QString::fromUtf8("确定"))
        << "the translation was not loaded";
    const QJsonObject fonts = s.value("fonts").toObject();
    // Each reported font entry must name the one family, and the size check after the loop pins
    // that there are exactly three entries.
    for (const QString& family : fonts.keys())
        EXPECT_EQ(fonts.value(family).toString(), "WenQuanYi Micro Hei") << family.toStdString();
    EXPECT_EQ(fonts.size(), 3);

    QStringList menuTitles;
    for (const QJsonValue& m : s.value("menus").toArray())
        menuTitles << m.toObject().value("title").toString();
    EXPECT_EQ(menuTitles,
              QString::fromUtf8("文件(&F) 动作(&A) 插件(&P) 设置(&S) 窗口(&W) 帮助(&H)").split(' '));

    // The table's names in order must equal the menus' actions in menu order, so a missing, extra
    // or moved action fails here before the per-action checks.
    QStringList expectedNames;
    for (const ActionStart& a : Actions)
        expectedNames << a.name;
    EXPECT_EQ(actionNames(s), expectedNames);
    for (const ActionStart& a : Actions) {
        SCOPED_TRACE(a.name);
        // Each of the five properties is compared on its own, so a failure names the one that
        // differs, with the action's name in the trace.
        const QJsonObject action = findAction(s, a.name);
        EXPECT_EQ(action.value("shortcut").toString(), QString::fromLatin1(a.shortcut));
        EXPECT_EQ(action.value("enabled").toBool(), a.enabled);
        EXPECT_EQ(action.value("visible").toBool(), a.visible);
        EXPECT_EQ(action.value("checkable").toBool(), a.checkable);
        EXPECT_EQ(action.value("checked").toBool(), a.checked);
    }

    const QJsonObject actorList = findDock(s, "ActorListDock");
    EXPECT_EQ(actorList.value("title").toString(), QString::fromUtf8("导航栏"));
    EXPECT_EQ(actorList.value("area").toString(), "left");
    EXPECT_TRUE(actorList.value("visible").toBool());
    const QJsonObject operations = findDock(s, "ActorOperationsDock");
    EXPECT_EQ(operations.value("title").toString(), QString::fromUtf8("人物栏"));
    EXPECT_EQ(operations.value("area").toString(), "right");
    EXPECT_TRUE(operations.value("visible").toBool()) << "the operations dock is the front tab";
    const QJsonObject face = findDock(s, "FaceTrackDock");
    EXPECT_EQ(face.value("title").toString(), QString::fromUtf8("面部追踪"));
    EXPECT_EQ(face.value("area").toString(), "right");
    // The face-track dock shares the right area as a tab beside the operations dock, which is the
    // one shown.
    EXPECT_EQ(face.value("tabbedWith").toArray(), QJsonArray{"ActorOperationsDock"});
    const QJsonObject timeLine = findDock(s, "TimeLineDock");
    EXPECT_EQ(timeLine.value("title").toString(), QString::fromUtf8("时间轴"));
    EXPECT_EQ(timeLine.value("area").toString(), "bottom");
    EXPECT_TRUE(timeLine.value("visible").toBool());

    const QJsonObject status = s.value("status").toObject();
    EXPECT_EQ(status.value("message").toString(), QString::fromUtf8("就绪"));
    EXPECT_FALSE(status.value("dockLinked").toBool());
    EXPECT_FALSE(status.value("receiversLinked").toBool());
    // The receiver count is reported as text.
    EXPECT_EQ(status.value("receivers").toString(), "0");

    // The placeholder actor stands in the scene and in the list.
    const QJsonArray actors = s.value("actors").toArray();
    ASSERT_EQ(actors.size(), 1);
    EXPECT_EQ(actors[0].toObject().value("name").toString(), "Actor1");
    // 999 is the placeholder actor's package; the virtual-suit test expects real actors to carry
    // another.
    EXPECT_EQ(actors[0].toObject().value("package").toInt(), 999);
    EXPECT_EQ(s.value("sceneActors").toInt(), 1);

    // The character is drawn: the middle of the 3D view is not one flat colour.
    const QString picture = run.runFolder() + "/window.png";
    // The hook saves a picture of the window into the run folder, which the test then loads.
    ASSERT_TRUE(run.command("grab " + picture).value("ok").toBool());
    const QImage image(picture);
    const QJsonObject v = s.value("viewer").toObject();
    const QRect viewer(v.value("x").toInt(), v.value("y").toInt(), v.value("width").toInt(),
                       v.value("height").toInt());
    ASSERT_FALSE(viewer.isEmpty());
    // A box a quarter of the viewer wide around its centre column, three fifths tall from a fifth
    // down: for an 800 by 600 viewer at the origin it spans x 299 to 498 and y 120 to 479.
    const QRect middle(viewer.center().x() - viewer.width() / 8, viewer.top() + viewer.height() / 5,
                       viewer.width() / 4, viewer.height() * 3 / 5);
    // More than 2% of the sampled pixels must differ from the box's top-left colour.
    EXPECT_GT(differingShare(image, middle), 0.02);

    // Every component that exists is in the registry.
    const QJsonObject registry = s.value("registry").toObject();
    // Every entry must be true and the size check after the loop pins eleven, so a missing
    // component and an unexpected one both fail.
    for (const QString& entry : registry.keys())
        EXPECT_TRUE(registry.value(entry).toBool()) << entry.toStdString();
    EXPECT_EQ(registry.size(), 11);

    // The window's own actions act on what exists: a dock toggles with its action, the About box
    // opens on "readme.txt", the centre-of-gravity markers follow their action.
    EXPECT_TRUE(run.command("trigger actionListAction").value("ok").toBool());
    // The trigger above hid the dock and unchecked its action; a second trigger must restore both
    // and keep the dock in its left area.
    QJsonObject after = run.command("state");
    EXPECT_FALSE(findDock(after, "ActorListDock").value("visible").toBool());
    EXPECT_FALSE(findAction(after, "actionListAction").value("checked").toBool());
    run.command("trigger actionListAction");
    after = run.command("state");
    EXPECT_TRUE(findDock(after, "ActorListDock").value("visible").toBool());
    EXPECT_TRUE(findAction(after, "actionListAction").value("checked").toBool());
    EXPECT_EQ(findDock(after, "ActorListDock").value("area").toString(), "left");

    // The markers start hidden and each trigger flips them.
    EXPECT_FALSE(s.value("gravityShown").toBool());
    run.command("trigger Gravity");
    EXPECT_TRUE(run.command("state").value("gravityShown").toBool());
    run.command("trigger Gravity");
    EXPECT_FALSE(run.command("state").value("gravityShown").toBool());

    // Play on the time line runs the play clock over the range; pause holds the frame shown.
    EXPECT_EQ(s.value("timeLineFrame").toDouble(), 0.0);
    EXPECT_TRUE(run.command("click _forwardPlayBtn").value("ok").toBool());
    // The frame must pass 5 while playing, polled through the state.
    EXPECT_TRUE(
        run.waitForState([](const QJsonObject& st) { return st.value("timeLineFrame").toDouble() > 5; }));
    EXPECT_TRUE(run.command("click _stopBtn").value("ok").toBool());
    const double paused = run.command("state").value("timeLineFrame").toDouble();
    // Two states read one after the other must show the same frame once paused.
    EXPECT_EQ(run.command("state").value("timeLineFrame").toDouble(), paused);
    // With no suit connected, clicking the record button does not succeed.
    EXPECT_FALSE(run.command("click _recordBtn").value("ok").toBool()) << "nothing can be recorded yet";
    // F1 asks anyway, and is told why nothing is recorded.
    EXPECT_TRUE(run.command("key - F1").value("ok").toBool());
    // The key command sends F1; the status message must then give the reason the take did not
    // start.
    EXPECT_TRUE(run.waitForState([](const QJsonObject& st) {
        return st.value("status").toObject().value("message").toString() ==
               QString::fromUtf8("未开始录制：没有连接的动捕服，请插入 USB 接收器并打开节点电源");
    })) << run.command("state").value("status").toObject().value("message").toString().toStdString();
    // Nothing recorded means either no export folder or one without a RAW file.
    EXPECT_FALSE(QDir(run.runFolder() + "/ExportAnimation").exists() &&
                 !QDir(run.runFolder() + "/ExportAnimation").entryList({"*.RAW"}, QDir::Files).isEmpty());

    // The usage guide goes to the desktop's handler as the run folder's own file.
    run.command("record-urls");
    // After record-urls the state lists, under openedUrls, the URLs the program hands to the
    // desktop.
    run.command("trigger guideLinesAction");
    // The guide must be the only URL opened, as a file URL of the run folder's copy.
    EXPECT_EQ(run.command("state").value("openedUrls").toArray(),
              QJsonArray{QUrl::fromLocalFile(run.runFolder() + "/usageGuideLines.html").toString()});

    run.command("trigger action_About");
    // About leaves exactly one dialog; Operations adds the configure dialog, so only its presence
    // is checked.
    EXPECT_EQ(run.command("state").value("dialogs").toArray(), QJsonArray{"AboutBrindlewave"});
    run.command("trigger action_Operations");
    EXPECT_TRUE(run.command("state").value("dialogs").toArray().contains("ConfigureDialog"));

    // A second start of the same user finds the first and leaves at once, with exit code 0, whatever
    // the first is doing, and before it needs anything that can take long on a loaded machine: the
    // GL driver stands for all of that here, one that never finishes loading.
    const struct {
        // Each case: a trace name, whether the first is frozen with SIGSTOP during the second
        // start, and whether the second is pointed at a GL driver that never loads.
        const char* name;
        bool firstStopped;
        bool glNeverLoads;
    } secondStarts[] = {
        {"beside the running first", false, false},
        {"while the first is stopped", true, false},
        {"with a GL driver that never loads", false, true},
    };
    int index = 0;
    for (const auto& start : secondStarts) {
        SCOPED_TRACE(start.name);
        const QString folder = QString("second%1").arg(++index);
        ProgramOptions quiet;
        // The second start runs without the test hook; only its end and exit are checked.
        quiet.hook = false;
        // The GL driver search path is pointed at a folder under the build tree whose driver never
        // finishes loading, so the second must leave before it loads GL.
        if (start.glNeverLoads)
            quiet.environment << "LIBGL_DRIVERS_PATH=" + qEnvironmentVariable("BW_BINARY_DIR") + "/stalledgl";
        // The first goes on however this start's checks end.
        struct Resume {
            // Zero means nothing was stopped, so nothing is sent.
            pid_t pid = 0;
            // Resumes a frozen first even when an ASSERT below leaves the test early, since the
            // destructor runs on any return from the loop body.
            ~Resume() {
                if (pid)
                    ::kill(pid, SIGCONT);
            }
        } resume;
        if (start.firstStopped) {
            resume.pid = pid_t(run.process().processId());
            // The frozen first can answer nothing until resumed, so the second must decide without
            // it.
            ASSERT_EQ(::kill(resume.pid, SIGSTOP), 0);
        }
        // The second is given the first's runtime folder, so both look for each other in the same
        // place.
        ProgramRun second(folder, quiet, run.runtimeFolder());
        ASSERT_TRUE(second.start()) << second.output().toStdString();
        // Up to 30 seconds for the second to exit on its own.
        ASSERT_TRUE(second.waitForEnd(30000)) << "the second instance kept running\n"
                                              << second.output().toStdString();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit) << second.output().toStdString();
        // Leaving because an instance already runs is a normal exit with code 0.
        EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    }

    // The first is unaffected and closes cleanly.
    EXPECT_TRUE(run.command("state").value("visible").toBool());
    // Closing the window must end the process, normally and with code 0.
    ASSERT_TRUE(run.closeAndWait()) << "the program did not end after its window closed\n"
                                    << run.output().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    // Qt reports failed signal connections in warnings naming QObject::connect, so any such text
    // in the output fails the test.
    EXPECT_FALSE(run.output().contains("QObject::connect")) << run.output().toStdString();
}

// Without config.ini the same actions exist, each with an empty shortcut.
TEST(Program, WithoutConfigNoMenuActionHasAShortcut) {
    ProgramOptions options;
    options.withConfig = false;
    ProgramRun run("noconfig", options);
    ASSERT_TRUE(run.start()) << run.output().toStdString();
    ASSERT_TRUE(run.waitForState(started)) << run.output().toStdString();
    const QJsonObject s = run.command("state");
    // The count must match the table first, so a missing action fails here rather than as an empty
    // lookup below.
    ASSERT_EQ(actionNames(s).size(), int(std::size(Actions)));
    for (const ActionStart& a : Actions)
        EXPECT_EQ(findAction(s, a.name).value("shortcut").toString(), QString()) << a.name;
    ASSERT_TRUE(run.closeAndWait()) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0);
}

TEST(Program, VirtualSuitsBecomeActorsAndClosingWhileTheyStreamEndsCleanly) {
    ProgramOptions options;
    options.virtualSuit = true;
    // Virtual suits stand in for hardware; this spec asks for two of them.
    options.virtualSuitSpec = "suits=2";
    ProgramRun run("virtualsuit", options);
    ASSERT_TRUE(run.start()) << run.output().toStdString();
    // Waits until the receivers are linked and exactly one is counted.
    ASSERT_TRUE(run.waitForState([](const QJsonObject& s) {
        const QJsonObject status = s.value("status").toObject();
        return status.value("receiversLinked").toBool() && status.value("receivers").toString() == "1";
    })) << run.output().toStdString();
    // Both suits are actors in place of the placeholder, the first one named first.
    ASSERT_TRUE(run.waitForState([](const QJsonObject& s) {
        // Two actors, replacing the placeholder rather than joining it.
        return s.value("actors").toArray().size() == 2;
    })) << run.output().toStdString();
    const QJsonArray actors = run.command("state").value("actors").toArray();
    ASSERT_EQ(actors.size(), 2);
    EXPECT_EQ(actors[0].toObject().value("name").toString(), "Actor1");
    EXPECT_EQ(actors[1].toObject().value("name").toString(), "Actor2");
    // Neither carries the placeholder's package, and the first named has the lower package number.
    EXPECT_NE(actors[0].toObject().value("package").toInt(), 999);
    EXPECT_LT(actors[0].toObject().value("package").toInt(), actors[1].toObject().value("package").toInt());

    // The suits' frames are flowing through the frame buffer when the window closes.
    QSet<int> counters;
    // The lambda runs on each polled state and collects distinct frameCounter values; three
    // distinct ones show frames still advancing when the window is closed.
    ASSERT_TRUE(run.waitForState([&counters](const QJsonObject& s) {
        if (s.contains("frameCounter"))
            counters.insert(s.value("frameCounter").toInt());
        return counters.size() >= 3;
    })) << run.output().toStdString();
    // Closing while frames flow must still end the process normally, with code 0.
    ASSERT_TRUE(run.closeAndWait()) << "the program did not end while the suit streamed\n"
                                    << run.output().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
}

TEST(Program, TheFirmwareDialogUpdatesTheNodesInTheVirtualDock) {
    // The update service on loopback, offering one firmware for the suit's version 1.2.3.
    LocalHttpServer service;
    // The loopback service offers a document holding two firmware images.
    const QByteArray document = firmwareDocument(firmwareImage(3000, 21), firmwareImage(500, 22));
    offerFirmware(service, document);
    ProgramOptions options;
    options.virtualSuit = true;
    options.virtualSuitSpec = "nodes=3,dock=3";
    ProgramRun run("firmware", options);
    // The service is set in the run folder before start, so the program uses it from its first
    // request.
    useFirmwareService(run.runFolder(), service);
    ASSERT_TRUE(run.start()) << run.output().toStdString();
    // The update is asked for only once the dock is linked.
    ASSERT_TRUE(run.waitForState([](const QJsonObject& s) {
        return s.value("status").toObject().value("dockLinked").toBool();
    })) << run.output().toStdString();

    run.command("trigger action_Update");
    // Each slot row: the node's index, its address in hexadecimal and its firmware version; all
    // three nodes report the same version.
    const QJsonArray expected{QJsonArray{"0", "0x100", "1.2.3"}, QJsonArray{"1", "0x101", "1.2.3"},
                              QJsonArray{"2", "0x102", "1.2.3"}};
    // Waits until the dialog is visible, lists exactly these slots and has enabled its update
    // button.
    ASSERT_TRUE(run.waitForState([&](const QJsonObject& s) {
        const QJsonObject f = s.value("firmware").toObject();
        return f.value("visible").toBool() && f.value("slots").toArray() == expected &&
               f.value("updateEnabled").toBool();
    })) << run.output().toStdString();
    // Only the newer firmware is offered as a version.
    EXPECT_EQ(run.command("state").value("firmware").toObject().value("versions").toArray(),
              QJsonArray{"1.3.0"});
    EXPECT_TRUE(run.command("click updateBtn").value("ok").toBool());
    // Updating may take long, so the wait allows 60 seconds, and on failure the dialog's last
    // status is printed.
    ASSERT_TRUE(run.waitForState(
        [](const QJsonObject& s) {
            return s.value("firmware").toObject().value("status").toString() ==
                   QString::fromUtf8("更新节点成功");
        },
        60000))
        << run.command("state").value("firmware").toObject().value("status").toString().toStdString();
    // The live suit asked once for a newer firmware, the dock's suit once for its list.
    const QStringList queries = service.requests.filter("/index/index/index/");
    // Counted from the requests the loopback service recorded: two index queries and one fetch of
    // fw.xml in the whole run.
    EXPECT_EQ(queries.size(), 2) << queries.join(' ').toStdString();
    EXPECT_EQ(service.requests.filter("/fw.xml").size(), 1);
    ASSERT_TRUE(run.closeAndWait()) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0);
}

// kill() ends the process outright, with no chance to clean up after itself.
TEST(Program, AnInstanceKilledOutrightDoesNotKeepTheNextFromStarting) {
    ProgramRun killed("killed", {});
    ASSERT_TRUE(killed.start()) << killed.output().toStdString();
    ASSERT_TRUE(killed.waitForState(started)) << killed.output().toStdString();
    killed.process().kill();
    ASSERT_TRUE(killed.waitForEnd(10000)) << killed.output().toStdString();

    // next is given the killed instance's runtime folder, where the killed instance's lock
    // remains.
    ProgramRun next("next", {}, killed.runtimeFolder());
    ASSERT_TRUE(next.start()) << "the lock of the killed instance kept the program from starting\n"
                              << next.output().toStdString();
    ASSERT_TRUE(next.waitForState(started)) << next.output().toStdString();
    ASSERT_TRUE(next.closeAndWait()) << next.output().toStdString();
    EXPECT_EQ(next.process().exitCode(), 0);
}

// A program killed while it wrote left the hidden temporary files of its writes; the next start
// removes them, in the take and export folder and in the run folder where saving the bone lengths
// begins, says so in its log, and leaves the old files and everything of other names as they were.
TEST(Program, TheNextStartRemovesWhatAKilledWriteLeftAndNothingElse) {
    // The folders are filled before start, so the program meets them on its first look.
    ProgramRun run("unfinished", {});
    const QString exports = run.runFolder() + QStringLiteral("/ExportAnimation/");
    ASSERT_TRUE(QDir().mkpath(exports));
    const QByteArray old = "the old file, which must survive\n";
    QStringList kept;
    // Regular files the start must leave: the target with its old contents, and hidden names it
    // must not take for a killed write's leftover.
    for (const QString& name :
         {QStringLiteral("keepme.bvh"), QStringLiteral(".keepme.bvh.notes"),
          QStringLiteral(".keepme.bvh.386fcd"), QStringLiteral(".keepme.bvh.386FCD.bwpart")}) {
        QFile file(exports + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        kept << name;
    }
    // A directory and a symbolic link, both named in the .bwpart form, must survive as well.
    ASSERT_TRUE(QDir(exports).mkdir(QStringLiteral(".keepme.bvh.d1r000.bwpart")));
    ASSERT_TRUE(QFile::link(exports + QStringLiteral("keepme.bvh"),
                            exports + QStringLiteral(".keepme.bvh.11nk00.bwpart")));
    kept << QStringLiteral(".keepme.bvh.d1r000.bwpart") << QStringLiteral(".keepme.bvh.11nk00.bwpart");
    QStringList stale;
    // One killed write in the export folder and one for the bone lengths in the run folder.
    for (const QString& target :
         {exports + QStringLiteral("keepme.bvh"), run.runFolder() + QStringLiteral("/bones.mcc")}) {
        // A child process writes the target and killOutright kills it mid-write; temporary() names
        // the file it left, which must exist before the start.
        ChildWriter killed(QFile::encodeName(target).toStdString());
        ASSERT_TRUE(killed.killOutright());
        stale << QFile::decodeName(QByteArray::fromStdString(killed.temporary()));
        ASSERT_TRUE(QFileInfo::exists(stale.last()));
    }

    ASSERT_TRUE(run.start()) << run.output().toStdString();
    ASSERT_TRUE(run.waitForState(started)) << run.output().toStdString();
    // Each leftover must be gone and its file name must appear in the program's output.
    for (const QString& file : stale) {
        EXPECT_FALSE(QFileInfo::exists(file)) << "still there after the start: " << file.toStdString();
        EXPECT_TRUE(run.output().contains(QFileInfo(file).fileName()))
            << "the log does not name what was removed: " << run.output().toStdString();
    }
    // Hidden brings in the dot-names, System the entries that are neither files nor directories,
    // so nothing left behind escapes the comparison.
    QStringList left =
        QDir(exports).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Both lists are sorted, since entryList's order need not match the order the entries were
    // made in.
    left.sort();
    kept.sort();
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), kept.join(QLatin1Char(' ')).toStdString())
        << "the take folder after the start, and what must be in it";
    QFile target(exports + QStringLiteral("keepme.bvh"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    // The target must still hold the old text.
    EXPECT_EQ(target.readAll(), old) << "the old file changed";
    ASSERT_TRUE(run.closeAndWait());
    EXPECT_EQ(run.process().exitCode(), 0);
}

int main(int argc, char** argv) {
    // A core application suffices: the windows belong to the program under test, in its own
    // process.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
