/*
 * Tests how ModelConnection reads a connection document from disk: the standard template's body
 * and finger rows, every attribute of a row, zero for missing or malformed values, refusal of bad
 * files with one logged message, appending on a second load, and the thread in which the object is
 * deleted when its last shared reference goes. The helpers build documents and write them to files
 * whose names go straight into load, and they collect Qt log messages so a test can check what
 * load reported. A LogCapture must be created just before the call whose messages matter, because
 * it clears what was collected before.
 */
#include "ModelConnection.h"
#include "SharedDefs.h"
#include "support/TestCharacter.h"
#include "tvusbRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Filled by collect while a LogCapture is alive, and emptied each time one is constructed.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

// Installs collect as the Qt message handler for its lifetime and puts the previous handler back
// on destruction, so messages outside its scope go where they went before.
struct LogCapture {
    LogCapture() {
        logged.clear();
        previous = qInstallMessageHandler(collect);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

// Returns the name it was given so the call can sit inside load(...), as in load(write("rows.mcc",
// ...)).
QString write(const QString& name, const QByteArray& content) {
    QFile file(name);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return name;
}

// Wraps rows in a ModelConnection document whose header carries package as the dataPackageNumber
// text, "Model A" as the model file name and "T1" as the internal type. The default "7" is why
// tests that load a plain document expect dataPackageNumber 7.
QByteArray document(const QByteArray& rows, const QByteArray& package = "7") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ModelConnection><dataPackageNumber>" + package +
           "</dataPackageNumber><modelFileName>Model A</modelFileName><internaltype>T1</internaltype>"
           "<connectionList>" +
           rows + "</connectionList></ModelConnection>\n";
}

} // namespace

TEST(ModelConnection, StartsEmptyAndIgnoringFrames) {
    ModelConnection c;
    EXPECT_EQ(c.dataPackageNumber, 0u);
    EXPECT_TRUE(c.entries().isEmpty());
    // A fresh binding counts as modified. A load that reads a file clears this flag, and a failed
    // load leaves it set.
    EXPECT_TRUE(c.modified);
    EXPECT_EQ(c.state, ModelConnection::FramesIgnored);
    EXPECT_EQ(c.bonesBound, 0);
    EXPECT_EQ(c.hasFingerNodes, 0);
    EXPECT_FALSE(c.model().valid());
    ConnectionEntry e;
    // A default entry has a fixed, non-empty nodeName and identity quaternions. Rows read from a
    // file can differ from this: see the all-zero quaternions below.
    EXPECT_EQ(e.nodeName, QString::fromUtf8("部位"));
    EXPECT_EQ(e.calibrationQuat, osg::Quat());
    EXPECT_EQ(e.initialQuat, osg::Quat());
    EXPECT_TRUE(e.boneStackMatrix.isIdentity());
}

TEST(ModelConnection, StandardTemplateBindsEveryBodyNodeToItsBone) {
    const std::string path = TestCharacter::installConnectionTemplate();
    ModelConnection c;
    c.load(QString::fromStdString(path));
    EXPECT_FALSE(c.modified);
    EXPECT_EQ(c.filePath, QString::fromStdString(path));
    EXPECT_EQ(c.dataPackageNumber, 0u);
    const auto rows = c.entries();
    // Sensor types 1..17 for the body come first, then the 16 finger rows.
    ASSERT_EQ(rows.size(), 17 + 16);
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        const ConnectionEntry* row = rows[i];
        EXPECT_EQ(row->sensorType, static_cast<uint32_t>(i + 1));
        // Row i binds BoneNames[i + 1], so the table is indexed by sensor type and its entry 0 is
        // not used here.
        EXPECT_EQ(row->connectedBone.toStdString(), BoneNames[i + 1]);
        EXPECT_FALSE(row->nodeName.isEmpty());
        EXPECT_EQ(row->initialQuat, osg::Quat());
        // Only sensor types 14 and 17 have navigatenode set in the template.
        EXPECT_EQ(row->navigatenode != 0, row->sensorType == 14 || row->sensorType == 17);
        EXPECT_EQ(c.findEntry(row->sensorType), row);
    }
    EXPECT_EQ(rows[13]->nodeName, QString::fromUtf8("左脚"));
    // Types 0 and 34 lie outside the 1..33 that the template covers, so no entry is found.
    EXPECT_EQ(c.findEntry(0), nullptr);
    EXPECT_EQ(c.findEntry(34), nullptr);
}

// Finger nodes 17..32 drive sensor types 18..33: per hand the first bone of every finger, then the
// second bone of the thumb, index and middle fingers, each row hanging from its hand's or its
// finger's row.
TEST(ModelConnection, StandardTemplateBindsTheFingerNodesToFingerBones) {
    ModelConnection c;
    c.load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    const auto rows = c.entries();
    ASSERT_EQ(rows.size(), 33);
    const char* const fingers[] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
    for (int hand = 0; hand < 2; ++hand) {
        const std::string side = hand == 0 ? "LeftHand" : "RightHand";
        const uint32_t handType = hand == 0 ? 7 : 11;
        for (int k = 0; k < 8; ++k) {
            // Hand 0 gets types 18..25 and hand 1 gets 26..33. Rows are in sensor-type order, so
            // type t is rows[t - 1].
            const uint32_t type = 18 + 8 * hand + k;
            SCOPED_TRACE(type);
            const ConnectionEntry* row = rows[int(type) - 1];
            EXPECT_EQ(row->sensorType, type);
            EXPECT_EQ(row->nodeKind(), NodeAddress::FingerKind);
            EXPECT_EQ(c.findEntry(type), row);
            // k 0..4 are the first bones of the five fingers. For k 5..7, k % 5 gives 0, 1, 2: the
            // second bones of thumb, index and middle. Example: type 31 is hand 1 with k 5, so
            // RightHandThumb2, whose parent is type 26, RightHandThumb1.
            const std::string bone = side + fingers[k % 5] + (k < 5 ? "1" : "2");
            EXPECT_EQ(row->connectedBone.toStdString(), bone);
            // First bones hang from the hand row, type 7 on the left and 11 on the right. Second
            // bones hang from the first bone of the same finger, five types earlier.
            EXPECT_EQ(row->parentType, k < 5 ? handType : type - 5);
            EXPECT_EQ(row->navigatenode, 0);
            EXPECT_EQ(row->rotationpattern, int(hand + 1)); // as the arm of its side
            EXPECT_FALSE(row->nodeName.isEmpty());
        }
    }
    EXPECT_EQ(rows[17]->nodeName, QString::fromUtf8("左拇指"));
    EXPECT_EQ(rows[32]->nodeName, QString::fromUtf8("右中指2"));
}

TEST(ModelConnection, ReadsEveryAttributeOfARow) {
    ModelConnection c;
    c.load(write("rows.mcc", document("<a sensorType=\"6\" nodeName=\"左上臂\" connectedBone=\"LeftArm\" "
                                      "parentType=\"4\" qx=\"0.5\" qy=\"-0.5\" qz=\"0.25\" qw=\"0.75\" "
                                      "rotationpattern=\"3\" navigatenode=\"2\" RotateYFirst=\"No\" "
                                      "PosOneZRotate=\"1.5\"/>")));
    ASSERT_EQ(c.entries().size(), 1);
    const ConnectionEntry& e = *c.entries()[0];
    EXPECT_EQ(c.dataPackageNumber, 7u);
    EXPECT_EQ(c.modelFileName, "Model A");
    EXPECT_EQ(c.internaltype, "T1");
    EXPECT_EQ(e.sensorType, 6u);
    EXPECT_EQ(e.nodeName, QString::fromUtf8("左上臂"));
    EXPECT_EQ(e.connectedBone, "LeftArm");
    EXPECT_EQ(e.parentType, 4u);
    EXPECT_EQ(e.initialQuat, osg::Quat(0.5, -0.5, 0.25, 0.75));
    EXPECT_EQ(e.rotationpattern, 3);
    EXPECT_EQ(e.navigatenode, 2);
    EXPECT_FALSE(e.RotateYFirst);
    EXPECT_FLOAT_EQ(e.PosOneZRotate, 1.5f);
    EXPECT_EQ(e.nodeAddress, 0u);
    EXPECT_EQ(e.calibrationQuat, osg::Quat());
}

// Rows with missing or malformed values read as zero; comments are rows too.
TEST(ModelConnection, MissingAndMalformedValuesReadAsZero) {
    ModelConnection c;
    // The package text " 12abc", with its leading space and trailing letters, reads as 0, as do
    // sensorType "x3" and "-2".
    c.load(write("odd.mcc", document("<!-- a comment --><r sensorType=\"x3\" RotateYFirst=\"no\"/>"
                                     "<r sensorType=\"-2\" qx=\"1e400000\" qy=\"nan\" qz=\"inf\" qw=\"0x10\" "
                                     "PosOneZRotate=\"1e99\" navigatenode=\"1.5\"/>",
                                     " 12abc")));
    EXPECT_EQ(c.dataPackageNumber, 0u);
    const auto rows = c.entries();
    // Three rows, because the comment node is read as a row as well.
    ASSERT_EQ(rows.size(), 3);
    // The comment: every attribute missing.
    EXPECT_EQ(rows[0]->sensorType, 0u);
    EXPECT_TRUE(rows[0]->nodeName.isEmpty());
    // Missing quaternion attributes give all zeros here, not the identity of a default-constructed
    // entry.
    EXPECT_EQ(rows[0]->initialQuat, osg::Quat(0, 0, 0, 0));
    // A missing RotateYFirst reads as true.
    EXPECT_TRUE(rows[0]->RotateYFirst);
    EXPECT_EQ(rows[1]->sensorType, 0u);
    EXPECT_TRUE(rows[1]->RotateYFirst); // only "No" means false
    EXPECT_EQ(rows[2]->sensorType, 0u);
    // An overflowing "1e400000", a "nan", an "inf" and a hex "0x10" all read as zero.
    EXPECT_EQ(rows[2]->initialQuat, osg::Quat(0, 0, 0, 0));
    EXPECT_EQ(rows[2]->navigatenode, 0);
    EXPECT_EQ(rows[2]->PosOneZRotate, 0.0f);
    EXPECT_FALSE(c.modified);
}

TEST(ModelConnection, BadFilesLeaveTheBindingAsItWas) {
    struct Case {
        const char* name;
        QByteArray content; // empty name: the path does not exist
        const char* message;
        const char* reason = nullptr; // what the message says beyond its start
    };
    // 40000 nested <a> elements, far beyond the nesting limit named in the expected message.
    const QByteArray deep = QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000);
    QDir().mkpath("folder.mcc");
    // The missing file is refused without any message. A directory fails at open. Every other case
    // fails in parsing, and some must also name their reason.
    const Case cases[] = {
        {"missing.mcc", {}, nullptr},
        {"folder.mcc", {}, "open file fail!"},
        {"empty.mcc", "", "parse file failed at line"},
        {"broken.mcc", "<ModelConnection><connectionList><r sensorType=\"1\"></ModelConnection>",
         "parse file failed at line"},
        {"binary.mcc", QByteArray("\x00\xff\xfe<\x01", 5), "parse file failed at line"},
        // Building a tree of this would overflow the stack.
        {"deep.mcc", "<ModelConnection><connectionList>" + deep + "</connectionList></ModelConnection>",
         "parse file failed at line", "nested deeper than 64"},
        {"huge.mcc", document(QByteArray("<r sensorType=\"1\"/>").repeated(60000)),
         "parse file failed at line", "more than the 1048576"},
        {"entities.mcc",
         "<!DOCTYPE ModelConnection [<!ENTITY r \"<r "
         "sensorType='1'/>\">]><ModelConnection><connectionList>&r;"
         "</connectionList></ModelConnection>",
         "parse file failed at line", "document type"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A default QByteArray is null, so no file is written. "" is empty but not null, so
        // empty.mcc is created with zero bytes.
        if (!k.content.isNull())
            write(k.name, k.content);
        ModelConnection c;
        // Set beforehand so the test can show that a failed load leaves it untouched.
        c.dataPackageNumber = 5;
        LogCapture capture;
        c.load(k.name);
        // filePath takes the name even when the load fails.
        EXPECT_EQ(c.filePath, k.name);
        EXPECT_TRUE(c.entries().isEmpty());
        EXPECT_EQ(c.dataPackageNumber, 5u);
        EXPECT_TRUE(c.modified);
        if (k.message) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].startsWith(k.message)) << logged[0].toStdString();
            if (k.reason) {
                EXPECT_TRUE(logged[0].contains(QLatin1String(k.reason))) << logged[0].toStdString();
            }
        } else {
            EXPECT_TRUE(logged.isEmpty());
        }
    }
}

TEST(ModelConnection, ForeignDocumentGivesNoRows) {
    ModelConnection c;
    // A root element other than ModelConnection yields no rows and a zero package number, yet the
    // file counts as loaded: modified is false.
    c.load(write("other.mcc",
                 "<BonesLength><connectionList><r sensorType=\"3\"/></connectionList></BonesLength>"));
    EXPECT_TRUE(c.entries().isEmpty());
    EXPECT_EQ(c.dataPackageNumber, 0u);
    EXPECT_FALSE(c.modified);
}

TEST(ModelConnection, SecondLoadAppendsItsRows) {
    ModelConnection c;
    c.load(write("one.mcc", document("<r sensorType=\"1\" connectedBone=\"Spine\"/><r sensorType=\"2\"/>")));
    // The second load replaces the header values (package 9, filePath two.mcc) but appends its
    // rows to those already there.
    c.load(write("two.mcc", document("<r sensorType=\"1\" connectedBone=\"Other\"/>", "9")));
    const auto rows = c.entries();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(c.dataPackageNumber, 9u);
    EXPECT_EQ(c.filePath, "two.mcc");
    // The first row of a sensor type wins.
    EXPECT_EQ(c.findEntry(1)->connectedBone, "Spine");
    EXPECT_EQ(rows[2]->connectedBone, "Other");
}

// The actor was removed while a reader thread routed a frame: that thread drops the last reference,
// and the binding is deleted in its own thread, not the reader's.
TEST(ModelConnection, LastReleaseInAReaderThreadDeletesInTheConnectionsThread) {
    int argc = 1;
    char name[] = "ModelConnectionTest";
    char* argv[] = {name, nullptr};
    // A QCoreApplication is created here because the deletion below is checked by dispatching
    // posted DeferredDelete events.
    QCoreApplication app(argc, argv);
    QSharedPointer<ModelConnection> connection = ModelConnection::create();
    QThread* deletedIn = nullptr;
    QObject::connect(connection.data(), &QObject::destroyed, [&] { deletedIn = QThread::currentThread(); });
    // The lambda takes over the only reference, so reset() in the reader thread drops the last
    // one.
    std::thread reader([held = std::move(connection)]() mutable { held.reset(); });
    reader.join();
    // Nothing has been destroyed yet: the deletion is waiting as a DeferredDelete event for the
    // connection's own thread.
    EXPECT_EQ(deletedIn, nullptr) << "deleted in the reader thread";
    // Dispatching the posted DeferredDelete events on this thread runs the deletion here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(deletedIn, QThread::currentThread());

    // Released in its own thread, it goes at once.
    deletedIn = nullptr;
    connection = ModelConnection::create();
    QObject::connect(connection.data(), &QObject::destroyed, [&] { deletedIn = QThread::currentThread(); });
    // The last reference is dropped in the owning thread, so the object is destroyed at once, with
    // no posted event to dispatch.
    connection.reset();
    EXPECT_EQ(deletedIn, QThread::currentThread());
}
