// The committed tool-strip icons are what the generator draws.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(IconGeneratorTest, CommittedIconsMatchTheGenerator) {
    const QString generator = qEnvironmentVariable("BW_BINARY_DIR") + "/tools/bw_make_icons";
    ASSERT_EQ(QProcess::execute(generator, {"Images"}), 0);
    for (const char* name : {"rotate.png", "translate.png", "scale.png", "sceneFollowing.png"}) {
        SCOPED_TRACE(name);
        const QByteArray generated = readAll(QString("Images/") + name);
        ASSERT_FALSE(generated.isEmpty());
        EXPECT_EQ(generated, readAll(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Images/" + name));
        // Twice the 30 x 24 button size, transparent ground, something drawn.
        const QImage image = QImage::fromData(generated, "PNG");
        EXPECT_EQ(image.size(), QSize(60, 48));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(drawn, 100);
    }
    EXPECT_NE(QProcess::execute(generator, {}), 0);
}
