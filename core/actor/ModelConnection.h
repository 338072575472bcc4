#pragma once
// The node-to-bone binding of one actor: the suit's package number, the rows that tie each node
// to a bone with its calibration rotations, and the state that says whether frames drive the
// actor. Read from a connection file; shared between the actor list and the actor.
//
// The connection only observes its actor: the actor (and the actor list) own the connection, so
// the binding never keeps a removed actor alive.

#include "ActorModel.h"
#include "ConnectionEntry.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <array>
#include <memory>
#include <osg/observer_ptr>
#include <osg/ref_ptr>
#include <vector>

struct SensorFrame;

class ModelConnection : public QObject {
    Q_OBJECT
public:
    enum State { FramesIgnored = 0, Calibrating = 1, Driving = 2 };

    explicit ModelConnection(QObject* parent = nullptr);
    ~ModelConnection() override;

    // A shared binding whose last release deletes it in its own thread: a reader thread that
    // happens to drop the last reference (the actor was removed while it routed a frame) hands
    // the deletion to the connection's thread instead of running it there.
    static QSharedPointer<ModelConnection> create();

    // Appends the rows of a connection file; a missing, unreadable or malformed file leaves the
    // binding as it was (and writes a debug line for the last two).
    void load(QString path);

    QList<ConnectionEntry*> entries() const;
    // The rows one by one, without a list made for them (for the per-frame update).
    size_t entryCount() const { return rows.size(); }
    const ConnectionEntry* entryAt(size_t i) const { return rows[i].get(); }
    ConnectionEntry* findEntry(uint sensorType) const;

    // GUI thread. Takes connectionMutex, so after it returns no reader thread still uses the
    // previous model.
    void setModel(osg::ref_ptr<ActorModel> actor);
    // A new reference to the model, or null when none is set or it is gone.
    osg::ref_ptr<ActorModel> model() const;

    // Calls ActorModel::getBoneStackMatrices for every row and keeps both matrices. GUI thread,
    // while frames do not drive the actor.
    void bindBones();

    // Reader thread: turns the node orientation into the bone rotation and hands it to the actor
    // as a key frame, when the frame belongs to this package and the state is Driving or 3.
    void onSensorFrame(const SensorFrame& frame);

    QString filePath;
    uint32_t dataPackageNumber = 0;
    QString modelFileName;
    QString internaltype;
    int hasFingerNodes = 0;
    bool modified = true;
    int state = FramesIgnored; // written under connectionMutex
    int bonesBound = 0;

    // Guards state and the rows' calibration values against the reader threads. Taken before the
    // actor's own mutex, never after it.
    mutable QMutex connectionMutex;

signals:
    void connectionDataChanged(ModelConnection* connection);

private:
    ConnectionEntry* findEntryForNode(uint32_t address) const;

    std::vector<std::unique_ptr<ConnectionEntry>> rows;
    // Per node byte (kind and number): the row that takes that node's frames, or null; settled
    // when the rows are read, so a frame finds its row without walking them.
    std::array<const ConnectionEntry*, 256> frameRows{};
    osg::observer_ptr<ActorModel> actor;
};
