// The 16 bone-length presets: the committed files are exactly what the generator writes, and each
// is a sane body of the sex and height its name gives, one the editor's rules accept whole.

#include "BoneLengthFile.h"
#include "BoneLengthRules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(BoneLengthPresetGeneratorTest, CommittedPresetsAreTheGeneratorsOutput) {
    QTemporaryDir dir;
    const QString generator =
        QString::fromLocal8Bit(qgetenv("BW_BINARY_DIR")) + "/tools/bw_make_bone_presets";
    ASSERT_EQ(QProcess::execute(generator, {dir.path()}), 0);
    const QDir committed(QString::fromLocal8Bit(qgetenv("BW_SOURCE_DIR")) +
                         "/Resources/Templates/BonesLength");
    const QStringList written = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 16);
    EXPECT_EQ(committed.entryList(QDir::Files, QDir::Name), written);
    for (const QString& name : written)
        EXPECT_EQ(readAll(committed.filePath(name)), readAll(dir.filePath(name))) << qPrintable(name);
}

TEST(BoneLengthPresetGeneratorTest, EveryPresetIsASaneBody) {
    const QDir committed(QString::fromLocal8Bit(qgetenv("BW_SOURCE_DIR")) +
                         "/Resources/Templates/BonesLength");
    for (const bool male : {true, false}) {
        for (int height = male ? 160 : 150; height <= (male ? 195 : 185); height += 5) {
            const QString name = QStringLiteral("%1%2.mcc").arg(male ? "male" : "female").arg(height);
            const BoneLengthFile::ReadResult read = BoneLengthFile::read(committed.filePath(name));
            ASSERT_TRUE(read.ok) << qPrintable(name) << qPrintable(read.error);
            const BoneLengthRules::Measurements& m = read.entries;
            ASSERT_EQ(m.size(), 15) << qPrintable(name);
            EXPECT_EQ(m.value(0), float(height)) << qPrintable(name);
            // Accepted whole by the rules, for feet from flat to steep.
            for (float ratio : {1.0f, 2.0f, 2.5f})
                EXPECT_EQ(BoneLengthRules::firstInvalidRow(m, ratio), -1)
                    << qPrintable(name) << " ratio " << ratio;
            // Proportions of a person: legs about half the height, arm span about the height, a
            // foot about a seventh, hips narrower than the shoulders.
            EXPECT_NEAR(m.value(1) / m.value(0), 0.52, 0.03) << qPrintable(name);
            EXPECT_NEAR(m.value(6) / m.value(0), 1.0, 0.05) << qPrintable(name);
            EXPECT_NEAR(m.value(7) / m.value(0), 0.15, 0.02) << qPrintable(name);
            EXPECT_LT(m.value(5), 2 * m.value(14)) << qPrintable(name);
            EXPECT_GT(m.value(9), m.value(8)) << qPrintable(name);
            EXPECT_GT(m.value(13), m.value(12)) << qPrintable(name);
        }
    }
}

} // namespace
