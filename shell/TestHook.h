#pragma once
// A window onto the running program for end-to-end tests, and nothing else: only when the
// environment variable BW_TEST_HOOK names a local socket does the program listen on it. A test
// sends one command per line and reads one JSON line back:
//   state               the window, its menus and actions, docks, status bar, actors and the
//                       firmware dialog
//   trigger <action>    triggers the named menu action
//   grab <file>         saves a picture of the window as PNG
//   grab-dialog <name> <file>  the same for a visible dialog of the window, by object name
//   record-urls         documents the program opens on the desktop are only noted in the state
//   close               closes the main window as the user would
// GUI thread.

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>

class QLocalServer;
class QLocalSocket;
class Tarnwick;

class TestHook : public QObject {
    Q_OBJECT
public:
    // Null unless BW_TEST_HOOK is set.
    static std::unique_ptr<TestHook> fromEnvironment(Tarnwick* window);

    TestHook(Tarnwick* window, const QString& serverName);
    ~TestHook() override;

    QJsonObject state() const;

private:
    void onConnection();
    void onCommand(QLocalSocket* socket);

    Tarnwick* window;
    QLocalServer* server;
    QVector<uint> packages; // the frame buffer's last package report
    QStringList openedUrls;
};
