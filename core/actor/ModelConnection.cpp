#include "ModelConnection.h"

#include "ActorModel.h"
#include "Prefetch.h"
#include "XmlGate.h"
#include "tvusbRecords.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <cmath>

namespace {
// A template holds a few dozen rows; these bounds leave it ample room.
const XmlGate::Limits ConnectionFileLimits{1 << 20, 4096, 64};

// Empty, malformed, out-of-range and non-finite numbers read as 0.
double number(const QDomElement& e, const char* attribute) {
    bool ok = false;
    const double value = e.attribute(QLatin1String(attribute)).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}
} // namespace

ModelConnection::ModelConnection(QObject* parent) : QObject(parent) {}

ModelConnection::~ModelConnection() = default;

void ModelConnection::load(QString path) {
    filePath = path;
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "open file fail!";
        return;
    }
    const QByteArray bytes = XmlGate::readUpTo(file, ConnectionFileLimits);
    file.close();
    const XmlGate::Verdict verdict = XmlGate::check(bytes, ConnectionFileLimits);
    if (!verdict.admitted) {
        qDebug() << "parse file failed at line" << verdict.line << ",column" << verdict.column << ","
                 << verdict.reason;
        return;
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column)) {
        qDebug() << "parse file failed at line" << line << ",column" << column << "," << message;
        return;
    }
    if (document.isNull()) {
        qDebug() << "document is null !";
        return;
    }

    const QDomElement top = document.firstChildElement(QStringLiteral("ModelConnection"));
    dataPackageNumber = top.firstChildElement(QStringLiteral("dataPackageNumber")).text().toUInt();
    modelFileName = top.firstChildElement(QStringLiteral("modelFileName")).text();
    internaltype = top.firstChildElement(QStringLiteral("internaltype")).text();

    // Every child node is a row, whatever its tag; a comment yields a row of missing attributes
    // (sensor type 0, which no frame matches).
    const QDomNodeList list = top.firstChildElement(QStringLiteral("connectionList")).childNodes();
    for (int i = 0; i < list.count(); ++i) {
        const QDomElement e = list.at(i).toElement();
        const uint32_t sensorType = e.attribute(QStringLiteral("sensorType")).toUInt();
        auto entry = std::make_unique<ConnectionEntry>();
        entry->sensorType = sensorType;
        entry->nodeName = e.attribute(QStringLiteral("nodeName"));
        entry->connectedBone = e.attribute(QStringLiteral("connectedBone"));
        entry->parentType = e.attribute(QStringLiteral("parentType")).toUInt();
        entry->initialQuat.set(number(e, "qx"), number(e, "qy"), number(e, "qz"), number(e, "qw"));
        entry->rotationpattern = e.attribute(QStringLiteral("rotationpattern")).toInt();
        entry->navigatenode = e.attribute(QStringLiteral("navigatenode")).toInt();
        entry->RotateYFirst = e.attribute(QStringLiteral("RotateYFirst")) != QLatin1String("No");
        const float zRotate = static_cast<float>(number(e, "PosOneZRotate"));
        entry->PosOneZRotate = std::isfinite(zRotate) ? zRotate : 0.0f;
        rows.push_back(std::move(entry));
    }
    for (uint32_t nodeByte = 0; nodeByte < frameRows.size(); ++nodeByte) {
        const ConnectionEntry* entry = findEntryForNode(nodeByte);
        // The actor's channel of a sensor type belongs to its first row; a later row of the same
        // type would drive that bone with its own calibration.
        frameRows[nodeByte] = entry && findEntry(entry->sensorType) == entry ? entry : nullptr;
    }
    modified = false;
}

QSharedPointer<ModelConnection> ModelConnection::create() {
    return QSharedPointer<ModelConnection>(new ModelConnection, [](ModelConnection* connection) {
        if (connection->thread() == QThread::currentThread())
            delete connection;
        else
            connection->deleteLater();
    });
}

QList<ConnectionEntry*> ModelConnection::entries() const {
    QList<ConnectionEntry*> out;
    out.reserve(static_cast<int>(rows.size()));
    for (const auto& row : rows)
        out.append(row.get());
    return out;
}

ConnectionEntry* ModelConnection::findEntry(uint sensorType) const {
    for (const auto& row : rows)
        if (row->sensorType == sensorType)
            return row.get();
    return nullptr;
}

// A finger node and a body node can share a node number; only a row of the frame's own node kind
// may take the frame.
ConnectionEntry* ModelConnection::findEntryForNode(uint32_t address) const {
    const uint32_t sensorType = NodeAddress::nodeNumber(address) + 1;
    const uint32_t kind = NodeAddress::nodeKind(address);
    for (const auto& row : rows)
        if (row->sensorType == sensorType && row->nodeKind() == kind)
            return row.get();
    return nullptr;
}

void ModelConnection::setModel(osg::ref_ptr<ActorModel> model) {
    QMutexLocker lock(&connectionMutex);
    actor = model;
}

osg::ref_ptr<ActorModel> ModelConnection::model() const {
    osg::ref_ptr<ActorModel> out;
    actor.lock(out);
    return out;
}

void ModelConnection::bindBones() {
    osg::ref_ptr<ActorModel> m = model();
    if (!m)
        return;
    for (const auto& row : rows) {
        const auto matrices = m->getBoneStackMatrices(row->connectedBone.toUtf8().toStdString());
        QMutexLocker lock(&connectionMutex);
        row->boneStackMatrix = matrices.first;
        row->boneMatrix = matrices.second;
    }
}

// Reader thread. connectionMutex is held for the whole run: the GUI thread changes the state and
// the calibration values only under it, and setModel cannot release the actor underneath.
void ModelConnection::onSensorFrame(const SensorFrame& frame) {
    // The row's rotations (its first lines), prefetched before the lock's atomic step would hold
    // their misses back.
    Prefetch::bytes<192>(frameRows[NodeAddress::nodeByte(frame.id)]);
    QMutexLocker lock(&connectionMutex);
    if (NodeAddress::package(frame.id) != dataPackageNumber)
        return;
    // State 3 drives as well as 2: only 0 and the calibration's 1 keep frames away.
    if (state != Driving && state != 3)
        return;
    // A frame without orientation would become a zero-length key frame and collapse the bone.
    if (!carriesQuaternion(frame))
        return;
    const osg::Quat qs(frame.quat[1], frame.quat[2], frame.quat[3], frame.quat[0]);
    const ConnectionEntry* entry = frameRows[NodeAddress::nodeByte(frame.id)];
    if (!entry)
        return;
    osg::ref_ptr<ActorModel> m;
    if (!actor.lock(m))
        return;
    osg::Quat q;
    if (entry->rotationpattern == 0)
        q = entry->initialQuat * entry->calibrationQuat.inverse() * qs * entry->initialQuat.inverse();
    else
        q = entry->alignmentQuat.inverse() * qs * entry->calibrationQuat.inverse() * entry->alignmentQuat;
    m->pushNodeQuat(entry->sensorType, frame.packetCounter, &q, entry->navigatenode, frame.contact,
                    osg::Vec3f(frame.position[0], frame.position[1], frame.position[2]));
}
