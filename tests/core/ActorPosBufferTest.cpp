#include "ActorPosBuffer.h"
#include "ActorModel.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "SkeletonFinders.h"
#include "TestCharacter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QtEndian>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr uint32_t Package = 77;

QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

// A decoded pose datagram.
struct Pose {
    int size = 0;
    int mark = 0;
    uint32_t package = 0;
    int fingers = 0;
    double time = 0;
    float root[3] = {0, 0, 0};
    int n = 0;
    std::vector<std::pair<int, osg::Vec4f>> entries; // id, x y z w
    char trailing = 1;
};

template <typename T> T take(const char* at) {
    return qFromLittleEndian<T>(at);
}
float takeFloat(const char* at) {
    const quint32 bits = take<quint32>(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Pose decode(const QByteArray& d) {
    Pose p;
    p.size = d.size();
    if (d.size() < 37)
        return p;
    const char* b = d.constData();
    p.mark = take<qint32>(b);
    p.package = take<quint32>(b + 4);
    p.fingers = take<qint32>(b + 8);
    const quint64 bits = take<quint64>(b + 12);
    std::memcpy(&p.time, &bits, sizeof p.time);
    for (int c = 0; c < 3; ++c)
        p.root[c] = takeFloat(b + 20 + 4 * c);
    p.n = take<qint32>(b + 32);
    for (int i = 0; i < p.n && 36 + 20 * (i + 1) <= d.size(); ++i) {
        const char* e = b + 36 + 20 * i;
        p.entries.push_back({take<qint32>(e), osg::Vec4f(takeFloat(e + 4), takeFloat(e + 8),
                                                         takeFloat(e + 12), takeFloat(e + 16))});
    }
    if (d.size() == 37 + 20 * p.n)
        p.trailing = d[d.size() - 1];
    return p;
}

// A driven-looking actor: the test character with a distinct skeleton-space rotation on every
// bone, the standard binding for one package and a translated skeleton.
struct PoseFixture : ::testing::Test {
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection = ModelConnection::create();
    std::map<std::string, osg::Quat> boneRotation;
    // The UDP object as the core sees it: every datagram handed over is kept in order.
    struct CapturingSink : PoseDatagramSink {
        bool forwarding = false;
        std::deque<QByteArray> sent;
        bool forwardingOn() const override { return forwarding; }
        int sendToDestinations(const char* data, qint64 size) override {
            sent.emplace_back(data, static_cast<int>(size));
            return 1;
        }
    };
    std::unique_ptr<CapturingSink> udp;

    void SetUp() override {
        udp = std::make_unique<CapturingSink>();
        MotionCoreLinks::instance().poseSink = udp.get();

        connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
        connection->dataPackageNumber = Package;
        connection->hasFingerNodes = 1;
        actor = new ActorModel(model.get());
        connection->setModel(actor);
        actor->setConnection(connection);

        int i = 0;
        for (const TestCharacter::BoneDesc& spec : TestCharacter::bones()) {
            osg::Vec3d axis(1.0, 0.5 - 0.1 * (i % 7), 0.2 * (i % 3));
            axis.normalize();
            const osg::Quat q(0.03 * ++i, axis);
            boneRotation[spec.name] = q;
            boneFinderVisitor finder(spec.name);
            model->accept(finder);
            ASSERT_NE(finder.bone, nullptr) << spec.name;
            finder.bone->setMatrixInSkeletonSpace(
                osg::Matrixd::rotate(q) * osg::Matrixd::translate(TestCharacter::restPosition(spec.name)));
        }
        actor->rootTransform()->setMatrix(osg::Matrixd::translate(0.25, -1.5, 0.875));
    }
    void TearDown() override { MotionCoreLinks::instance().poseSink = nullptr; }

    QSharedPointer<ActorPosBuffer> buffer() { return actor->posBuffer().toStrongRef(); }

    QByteArray receive() {
        if (udp->sent.empty())
            return {};
        QByteArray d = udp->sent.front();
        udp->sent.pop_front();
        return d;
    }

    // What the standard binding sends for the test character: its 17 body rows (sensor types 1 to
    // 17), the six extra bones (ids 18 to 23, over the finger rows of those types) and the finger
    // rows above them whose bones the character has: "LeftHandMiddle2" (25), "RightHandMiddle1"
    // (28) and "RightHandMiddle2" (33).
    static constexpr int StandardBones = 17 + 6 + 3;

    // The bone each id should carry: the binding's rows in file order, then the extra bones.
    std::map<int, std::string> expectedBones() const {
        std::map<int, std::string> ids;
        for (const ConnectionEntry* e : connection->entries())
            if (boneRotation.count(e->connectedBone.toStdString()))
                ids[static_cast<int>(e->sensorType)] = e->connectedBone.toStdString();
        const std::pair<int, const char*> extra[] = {{18, "Spine1"},      {19, "Spine2"},
                                                     {20, "Spine4"},      {21, "Neck"},
                                                     {22, "LeftToeBase"}, {23, "RightToeBase"}};
        for (const auto& [id, name] : extra)
            ids[id] = name;
        return ids;
    }

    void expectEntries(const Pose& pose, const std::map<int, std::string>& ids) {
        ASSERT_EQ(pose.n, static_cast<int>(ids.size()));
        ASSERT_EQ(pose.entries.size(), ids.size());
        auto it = ids.begin();
        for (const auto& [id, q] : pose.entries) {
            EXPECT_EQ(id, it->first);
            const osg::Quat& want = boneRotation.at(it->second);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(q[c], want[c], 1e-6)
                    << "id " << id << " bone " << it->second << " component " << c;
            ++it;
        }
    }
};

} // namespace

TEST_F(PoseFixture, DatagramMatchesTheActorsPoseFieldByField) {
    udp->forwarding = true;
    auto pose = buffer();
    ASSERT_TRUE(pose);
    pose->update(2.375);
    const Pose p = decode(receive());
    const auto ids = expectedBones();
    ASSERT_EQ(ids.size(), size_t(StandardBones));
    EXPECT_EQ(p.size, 37 + 20 * StandardBones);
    EXPECT_EQ(p.mark, 1001);
    EXPECT_EQ(p.package, Package);
    EXPECT_EQ(p.fingers, 1);
    EXPECT_DOUBLE_EQ(p.time, 2.375);
    EXPECT_FLOAT_EQ(p.root[0], 0.25f);
    EXPECT_FLOAT_EQ(p.root[1], -1.5f);
    EXPECT_FLOAT_EQ(p.root[2], 0.875f);
    expectEntries(p, ids);
    EXPECT_EQ(p.trailing, 0);
    EXPECT_TRUE(pose->rotations.empty());
}

TEST_F(PoseFixture, ForwardingOffAndZeroTimeSendNothing) {
    auto pose = buffer();
    pose->update(1.0); // forwarding off: time follows, nothing sent
    EXPECT_DOUBLE_EQ(pose->time, 1.0);
    udp->forwarding = true;
    pose->update(0.0); // at the actor's start tick: nothing at all
    EXPECT_DOUBLE_EQ(pose->time, 1.0);
    pose->update(3.0);
    const Pose p = decode(receive());
    EXPECT_DOUBLE_EQ(p.time, 3.0) << "the first datagram that arrives is the one of t = 3";
    EXPECT_TRUE(udp->sent.empty());
}

TEST_F(PoseFixture, WithoutConnectionNothingIsSent) {
    udp->forwarding = true;
    actor->setConnection({});
    connection.reset();
    buffer()->update(1.0);
    EXPECT_TRUE(udp->sent.empty());
}

TEST_F(PoseFixture, ExtraBoneOverridesAndLaterDuplicateWins) {
    QFile file(QStringLiteral("extra.mcc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "<ModelConnection><connectionList>"
                          "<connection sensorType=\"21\" connectedBone=\"Head\"/>"
                          "<connection sensorType=\"2\" connectedBone=\"Head\"/>"
                          "</connectionList></ModelConnection>";
    file.close();
    connection->load(QStringLiteral("extra.mcc"));
    actor->setConnection(connection);
    udp->forwarding = true;
    buffer()->update(1.0);
    const Pose p = decode(receive());
    std::map<int, std::string> ids = expectedBones();
    ids[21] = "Neck"; // the extra bone overwrites the row of the same id
    ids[2] = "Head";  // the later row with sensor type 2 wins
    expectEntries(p, ids);
}

// The buffer looks its bones up once per binding; a row bound to another bone, a changed
// extra-bone table and a new connection still reach the next datagram.
TEST_F(PoseFixture, BoneLookupsFollowTheBinding) {
    udp->forwarding = true;
    buffer()->update(1.0);
    std::map<int, std::string> ids = expectedBones();
    expectEntries(decode(receive()), ids);

    ConnectionEntry* arm = connection->findEntry(5);
    ASSERT_NE(arm, nullptr);
    arm->connectedBone = QStringLiteral("Head"); // bound in place, no new connection
    buffer()->update(2.0);
    ids[5] = "Head";
    expectEntries(decode(receive()), ids);

    buffer()->extraBones = {{"Hips", 21}};
    buffer()->update(3.0);
    ids.clear(); // the rows' bones, then the one extra bone
    for (const ConnectionEntry* e : connection->entries())
        if (boneRotation.count(e->connectedBone.toStdString()))
            ids[static_cast<int>(e->sensorType)] = e->connectedBone.toStdString();
    ids[21] = "Hips";
    expectEntries(decode(receive()), ids);

    buffer()->initExtraBones();
    auto other = ModelConnection::create();
    other->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    other->dataPackageNumber = Package;
    connection = other;
    actor->setConnection(other);
    buffer()->update(4.0);
    expectEntries(decode(receive()), expectedBones());
}

// More bones than the datagram has room for: the lowest 100 ids go out, the rest are left out
// and logged once; a later, shorter datagram still ends in a zero byte.
TEST_F(PoseFixture, OversizedBindingIsBoundedLoggedOnceAndShrinksClean) {
    QFile file(QStringLiteral("many.mcc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    out << "<ModelConnection><connectionList>";
    for (int id = 100; id < 230; ++id)
        out << "<connection sensorType=\"" << id << "\" connectedBone=\"Hips\"/>";
    out << "</connectionList></ModelConnection>";
    out.flush();
    file.close();
    auto big = ModelConnection::create();
    big->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    big->load(QStringLiteral("many.mcc"));
    big->dataPackageNumber = Package;
    actor->setConnection(big);

    logged.clear();
    qInstallMessageHandler(collect);
    udp->forwarding = true;
    buffer()->update(1.0);
    buffer()->update(2.0);
    qInstallMessageHandler(nullptr);

    Pose p = decode(receive());
    EXPECT_EQ(p.n, ActorPosBuffer::MaxEntries);
    EXPECT_EQ(p.size, 37 + 20 * ActorPosBuffer::MaxEntries);
    EXPECT_LE(p.size, ActorPosBuffer::BufferSize);
    ASSERT_EQ(p.entries.size(), 100u);
    for (size_t i = 1; i < p.entries.size(); ++i)
        EXPECT_LT(p.entries[i - 1].first, p.entries[i].first);
    EXPECT_EQ(p.trailing, 0);
    EXPECT_EQ(logged.filter(QStringLiteral("left out")).size(), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(decode(receive()).n, 100);

    actor->setConnection(connection);
    buffer()->update(3.0);
    p = decode(receive());
    EXPECT_EQ(p.n, StandardBones);
    EXPECT_EQ(p.size, 37 + 20 * StandardBones);
    EXPECT_EQ(p.trailing, 0) << "the byte after a shorter record is not left over from the longer one";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The per-frame datagram is formed from lookups kept between frames; through rebinding, changed
// extra bones, repeated rows, a moving skeleton and a new connection it must carry the bytes the
// step-by-step collection (rows, extra bones, root, packet) builds, whichever of the two runs first,
// whether the update finds the actor itself or is handed it.
TEST_F(PoseFixture, UpdateSendsWhatTheStepByStepCollectionBuilds) {
    udp->forwarding = true;
    auto pose = buffer();
    ASSERT_TRUE(pose);
    auto stepByStep = [&]() {
        pose->collectNodeBones();
        pose->collectExtraBones();
        pose->readRootPosition();
        const int length = pose->buildPacket();
        return QByteArray(pose->data(), length + 1);
    };
    QFile file(QStringLiteral("repeated.mcc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "<ModelConnection><connectionList>"
                          "<connection sensorType=\"21\" connectedBone=\"Head\"/>"
                          "<connection sensorType=\"2\" connectedBone=\"Head\"/>"
                          "<connection sensorType=\"2\" connectedBone=\"LeftArm\"/>"
                          "<connection sensorType=\"9\" connectedBone=\"NoSuchBone\"/>"
                          "</connectionList></ModelConnection>";
    file.close();
    osg::ref_ptr<osg::MatrixTransform> strangerModel = TestCharacter::build();
    osg::ref_ptr<ActorModel> stranger = new ActorModel(strangerModel.get());
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        if (step == 2)
            connection->findEntry(5)->connectedBone = QStringLiteral("Head");
        if (step == 4)
            pose->extraBones = {{"Hips", 21}, {"Head", 40}};
        if (step == 6) {
            connection->load(QStringLiteral("repeated.mcc"));
            actor->setConnection(connection);
        }
        if (step == 8) {
            pose->initExtraBones();
            auto other = ModelConnection::create();
            other->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
            other->dataPackageNumber = Package + 1;
            connection = other;
            actor->setConnection(other);
        }
        // The skeleton and every bone move between frames.
        actor->rootTransform()->setMatrix(osg::Matrixd::translate(0.1 * step, -0.2, 0.05 * step));
        for (const TestCharacter::BoneDesc& spec : TestCharacter::bones()) {
            boneFinderVisitor finder(spec.name);
            model->accept(finder);
            finder.bone->setMatrixInSkeletonSpace(osg::Matrixd::rotate(0.07 * step, osg::Vec3d(0, 1, 0)) *
                                                  finder.bone->getMatrixInSkeletonSpace());
        }
        const double t = 1.0 + step;
        QByteArray before;
        if (step % 2 == 1) {
            pose->time = t;
            before = stepByStep();
        }
        // The per-frame update hands over the actor and binding it holds; handed another actor,
        // the buffer sends its own actor's pose.
        if (step % 3 == 0)
            pose->update(t);
        else if (step == 10)
            pose->update(t, *stranger, *connection);
        else
            pose->update(t, *actor, *connection);
        const QByteArray sent = receive();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent, step % 2 == 1 ? before : stepByStep());
        EXPECT_GE(decode(sent).n, step >= 6 && step < 8 ? 3 : 17);
        EXPECT_TRUE(pose->rotations.empty());
    }
}
