#pragma once
// The real program, started for an end-to-end test: a run folder of its own with the run-time
// files, a runtime folder of its own (so no other running instance interferes), the test hook to
// look at the live window, and optionally the virtual suit in place of libusb.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

struct ProgramOptions {
    bool withConfig = true;   // our shipped "config.ini"
    bool virtualSuit = false; // simulated receivers in place of libusb
    QString virtualSuitSpec;  // BW_VIRTUAL_SUIT, e.g. "suits=2"
    bool hook = true;         // listen for the test's commands
    bool freshFolder = true;  // false: start again in the run folder an earlier run left
    QStringList environment;  // more of the program's environment, "NAME=value" each
};

class ProgramRun {
public:
    // folder: created below the test's working folder; two runs may share a runtime folder to
    // meet as instances of one user.
    ProgramRun(const QString& folder, const ProgramOptions& options,
               const QString& runtimeFolder = QString());
    ~ProgramRun();

    QString runFolder() const { return folder; }
    QString runtimeFolder() const { return runtime; }
    QProcess& process() { return proc; }

    // Starts the program; with the hook, waits until it answers (bounded). False when it did not;
    // a program that still runs then is ended, and output() says where it waited.
    bool start();
    // One hook command and its JSON reply; an empty object when the program did not answer.
    QJsonObject command(const QString& line, int waitMs = 20000);
    // Waits (bounded) until the predicate holds on the hook's state.
    template <typename Pred> bool waitForState(Pred pred, int waitMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs) {
            const QJsonObject s = command(QStringLiteral("state"));
            if (!s.isEmpty() && pred(s))
                return true;
            pause(200);
        }
        return false;
    }
    // Asks the window to close and waits for the process to end, as waitForEnd.
    bool closeAndWait(int waitMs = 30000);
    // Waits (bounded) for the process to end. When it does not, where each of its threads waits is
    // added to output() after what it printed so far, and it is killed: false then.
    bool waitForEnd(int waitMs = 30000);
    QString output() const { return log; }
    // Whether the program runs with its leak check on (the sanitizer pass of a leak-checked test).
    bool leakChecked() const { return checkLeaks; }
    // The leaks the program's report at exit holds whose allocation went through our own code (a
    // frame in our sources); leaks wholly inside system libraries are not listed. Our code keeps
    // frame pointers, so its frames are in every stack it allocated from.
    QStringList ownLeaks() const;

private:
    static void pause(int ms);
    void takeOutput();
    // Notes in output() that the process did not end or answer in time, and where it waits; then
    // ends it.
    void giveUp(const QString& what);

    QString folder;
    QString runtime;
    QString hookName;
    ProgramOptions options;
    bool checkLeaks = false;
    QProcess proc;
    std::unique_ptr<QLocalSocket> socket;
    QString log;
};

// The action of that object name in the hook's state, or an empty object.
QJsonObject findAction(const QJsonObject& state, const QString& name);
// The dock of that object name in the hook's state, or an empty object.
QJsonObject findDock(const QJsonObject& state, const QString& name);
