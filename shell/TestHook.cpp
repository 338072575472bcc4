#include "TestHook.h"

#include "ActorListDock.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "MainView.h"
#include "StatusBarWidget.h"
#include "Tarnwick.h"
#include "UdpSocket.h"
#include "UpdateNodeDialog.h"
#include "ViewerWidget.h"
#include "frameDataBuffer.h"
#include "tvusbRecords.h"
#include "ui_ActorListDock.h"
#include "ui_UpdateNodeDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QFont>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTreeWidget>

std::unique_ptr<TestHook> TestHook::fromEnvironment(Tarnwick* window) {
    const QString name = qEnvironmentVariable("BW_TEST_HOOK");
    if (name.isEmpty())
        return nullptr;
    return std::make_unique<TestHook>(window, name);
}

TestHook::TestHook(Tarnwick* w, const QString& serverName) : window(w), server(new QLocalServer(this)) {
    QLocalServer::removeServer(serverName);
    if (!server->listen(serverName))
        qWarning() << "test hook: cannot listen on" << serverName << server->errorString();
    connect(server, &QLocalServer::newConnection, this, &TestHook::onConnection);
    if (window->frameBuffer)
        connect(window->frameBuffer, &frameDataBuffer::FrameSendAnimStatus, this,
                [this](QVector<uint> reported) { packages = reported; });
}

TestHook::~TestHook() = default;

void TestHook::onConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onCommand(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHook::onCommand(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        QJsonObject reply;
        if (command == QLatin1String("state")) {
            reply = state();
        } else if (command == QLatin1String("trigger")) {
            auto* action = window->findChild<QAction*>(argument);
            reply[QStringLiteral("ok")] = action != nullptr;
            if (action)
                action->trigger();
        } else if (command == QLatin1String("click")) {
            // A button of the window's docks by its object name, pressed as a user would.
            auto* button = window->findChild<QAbstractButton*>(argument);
            reply[QStringLiteral("ok")] = button != nullptr && button->isEnabled();
            if (button)
                button->click();
        } else if (command == QLatin1String("record-urls")) {
            // Documents the program would hand to the desktop are noted instead of opened.
            window->openUrl = [this](const QUrl& url) {
                openedUrls.append(url.toString());
                return true;
            };
            reply[QStringLiteral("ok")] = true;
        } else if (command == QLatin1String("grab")) {
            reply[QStringLiteral("ok")] = window->grab().save(argument, "PNG");
        } else if (command == QLatin1String("grab-dialog")) {
            // A dialog of the window by its object name: "grab-dialog <name> <file>".
            auto* dialog = window->findChild<QDialog*>(argument.section(QLatin1Char(' '), 0, 0));
            reply[QStringLiteral("ok")] = dialog != nullptr && dialog->isVisible() &&
                                          dialog->grab().save(argument.section(QLatin1Char(' '), 1), "PNG");
        } else if (command == QLatin1String("close")) {
            reply[QStringLiteral("ok")] = true;
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        } else {
            reply[QStringLiteral("error")] = QStringLiteral("unknown command");
        }
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

namespace {

QString areaName(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return QStringLiteral("left");
    case Qt::RightDockWidgetArea:
        return QStringLiteral("right");
    case Qt::TopDockWidgetArea:
        return QStringLiteral("top");
    case Qt::BottomDockWidgetArea:
        return QStringLiteral("bottom");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

QJsonObject TestHook::state() const {
    QJsonObject s;
    s[QStringLiteral("title")] = window->windowTitle();
    s[QStringLiteral("maximized")] = window->isMaximized();
    s[QStringLiteral("visible")] = window->isVisible();
    s[QStringLiteral("styleSheetLength")] = qApp->styleSheet().size();

    // The translation in force, and what the forms' Windows fonts resolve to.
    s[QStringLiteral("translatedOk")] = QCoreApplication::translate("QPlatformTheme", "OK");
    QJsonObject fonts;
    for (const char* family : {"Aharoni", "Andalus", "SimSun"})
        fonts[QLatin1String(family)] = QFontInfo(QFont(QLatin1String(family))).family();
    s[QStringLiteral("fonts")] = fonts;

    QJsonArray menus;
    for (QAction* menuAction : window->menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu)
            continue;
        QJsonObject m;
        m[QStringLiteral("name")] = menu->objectName();
        m[QStringLiteral("title")] = menu->title();
        QJsonArray actions;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            QJsonObject a;
            a[QStringLiteral("name")] = action->objectName();
            a[QStringLiteral("text")] = action->text();
            a[QStringLiteral("shortcut")] = action->shortcut().toString(QKeySequence::PortableText);
            a[QStringLiteral("enabled")] = action->isEnabled();
            a[QStringLiteral("visible")] = action->isVisible();
            a[QStringLiteral("checkable")] = action->isCheckable();
            a[QStringLiteral("checked")] = action->isChecked();
            actions.append(a);
        }
        m[QStringLiteral("actions")] = actions;
        menus.append(m);
    }
    s[QStringLiteral("menus")] = menus;

    QJsonArray docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QJsonObject d;
        d[QStringLiteral("name")] = dock->objectName();
        d[QStringLiteral("title")] = dock->windowTitle();
        d[QStringLiteral("area")] = areaName(window->dockWidgetArea(dock));
        d[QStringLiteral("visible")] = dock->isVisible();
        d[QStringLiteral("floating")] = dock->isFloating();
        QJsonArray tabs;
        for (QDockWidget* other : window->tabifiedDockWidgets(dock))
            tabs.append(other->objectName());
        d[QStringLiteral("tabbedWith")] = tabs;
        docks.append(d);
    }
    s[QStringLiteral("docks")] = docks;

    if (StatusBarWidget* status = window->statusWidget) {
        QJsonObject st;
        auto* message = status->findChild<QLabel*>(QStringLiteral("MsgLable"));
        auto* dock = status->findChild<QCheckBox*>(QStringLiteral("chargeStatusCheck"));
        auto* receivers = status->findChild<QCheckBox*>(QStringLiteral("usbStatusCheck"));
        if (message && dock && receivers) {
            st[QStringLiteral("message")] = message->text();
            st[QStringLiteral("dockLinked")] = dock->isChecked();
            st[QStringLiteral("receiversLinked")] = receivers->isChecked();
            st[QStringLiteral("receivers")] = receivers->text();
        }
        s[QStringLiteral("status")] = st;
    }

    QJsonArray actors;
    if (ActorListDock* list = window->actorListDock) {
        QTreeWidget* tree = list->ui->ActorTreeWidget;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QJsonObject a;
            a[QStringLiteral("name")] = tree->topLevelItem(i)->text(0);
            a[QStringLiteral("package")] = int(tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
            actors.append(a);
        }
    }
    s[QStringLiteral("actors")] = actors;
    if (ViewerWidget* viewer = window->mainViewer) {
        s[QStringLiteral("sceneActors")] = int(viewer->modelGroup()->getNumChildren());
        const QPoint at = viewer->mapTo(window, QPoint(0, 0));
        s[QStringLiteral("viewer")] = QJsonObject{{QStringLiteral("x"), at.x()},
                                                  {QStringLiteral("y"), at.y()},
                                                  {QStringLiteral("width"), viewer->width()},
                                                  {QStringLiteral("height"), viewer->height()}};
    }

    // Which registry entries hold the window's own components.
    const GlobalObjectManage* registry = GlobalObjectManage::instance();
    s[QStringLiteral("registry")] = QJsonObject{
        {QStringLiteral("mainWindow"), registry->mainWindow == window},
        {QStringLiteral("mainView"), registry->mainView != nullptr && registry->mainView == window->mainView},
        {QStringLiteral("mainViewer"),
         registry->mainViewer != nullptr && registry->mainViewer == window->mainViewer},
        {QStringLiteral("toolkitDraw"), registry->toolkitDraw != nullptr},
        {QStringLiteral("usbDevice"),
         registry->usbDevice != nullptr && registry->usbDevice == window->usbDevice},
        {QStringLiteral("frameBuffer"),
         registry->frameBuffer != nullptr && registry->frameBuffer == window->frameBuffer},
        {QStringLiteral("actorListDock"),
         registry->actorListDock != nullptr && registry->actorListDock == window->actorListDock},
        {QStringLiteral("statusBar"),
         registry->statusBar != nullptr && registry->statusBar == window->statusBar()},
        {QStringLiteral("udpSocket"),
         registry->udpSocket != nullptr && registry->udpSocket == window->udpSocket},
        {QStringLiteral("actorOperationsDock"),
         registry->actorOperationsDock != nullptr &&
             registry->actorOperationsDock == window->actorOperationsDock},
        {QStringLiteral("timeLineDock"),
         registry->timeLineDock != nullptr && registry->timeLineDock == window->timeLineDock},
    };

    QJsonArray dialogs;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible())
            dialogs.append(dialog->objectName());
    s[QStringLiteral("dialogs")] = dialogs;
    s[QStringLiteral("openedUrls")] = QJsonArray::fromStringList(openedUrls);
    if (ViewerWidget* viewer = window->mainViewer)
        s[QStringLiteral("gravityShown")] = viewer->gravityGroup()->getNodeMask() != 0;
    if (auto* frame = window->findChild<LCDNumber*>(QStringLiteral("lcdNumber")))
        s[QStringLiteral("timeLineFrame")] = double(frame->frame());

    // The firmware dialog: its status text, offered versions and the slots that show a node.
    if (UpdateNodeDialog* firmware = window->updateNodeDialog) {
        QJsonObject f;
        f[QStringLiteral("visible")] = firmware->isVisible();
        f[QStringLiteral("status")] = firmware->ui->resultLabel->toPlainText();
        f[QStringLiteral("updateEnabled")] = firmware->ui->updateBtn->isEnabled();
        QJsonArray versions;
        for (int i = 0; i < firmware->ui->versionBox->count(); ++i)
            versions.append(firmware->ui->versionBox->itemText(i));
        f[QStringLiteral("versions")] = versions;
        QJsonArray docked;
        for (QTableWidget* table : {firmware->ui->NodeSlotTable, firmware->ui->NodeSlotTable2})
            for (int row = 0; row < table->rowCount(); ++row) {
                QTableWidgetItem* id = table->item(row, 1);
                if (id && !id->text().isEmpty())
                    docked.append(
                        QJsonArray{table->item(row, 0)->text(), id->text(), table->item(row, 2)->text()});
            }
        f[QStringLiteral("slots")] = docked;
        s[QStringLiteral("firmware")] = f;
    }

    QJsonArray reported;
    for (uint package : packages)
        reported.append(int(package));
    s[QStringLiteral("packages")] = reported;
    // The newest packet counter of the first reported suit: it moves while that suit streams.
    if (!packages.isEmpty() && window->frameBuffer) {
        SensorFrame frames[frameDataBuffer::MaxFramesPerPackage];
        uint count = 0;
        window->frameBuffer->copySuitFrames(packages.first(), frames, frameDataBuffer::MaxFramesPerPackage,
                                            count, false);
        if (count > 0)
            s[QStringLiteral("frameCounter")] = int(frames[0].packetCounter);
    }
    return s;
}
