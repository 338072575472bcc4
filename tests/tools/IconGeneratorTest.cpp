// The committed images are what the generator draws.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct IconGeneratorTest : ::testing::Test {
    static void SetUpTestSuite() {
        generator = qEnvironmentVariable("BW_BINARY_DIR") + "/tools/bw_make_icons";
        ASSERT_EQ(QProcess::execute(generator, {"Images"}), 0);
    }
    static QImage generated(const char* name) { return QImage(QString("Images/") + name, "PNG"); }
    static QString generator;
};
QString IconGeneratorTest::generator;

int largestChannelDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

int chroma(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b});
}

} // namespace

TEST_F(IconGeneratorTest, CommittedImagesMatchTheGenerator) {
    enum Ground { Transparent, White };
    const struct {
        const char* name;
        QSize size;
        Ground ground;
    } images[] = {
        // Tool strip: twice the 30 x 24 button size.
        {"rotate.png", {60, 48}, Transparent},
        {"translate.png", {60, 48}, Transparent},
        {"scale.png", {60, 48}, Transparent},
        {"sceneFollowing.png", {60, 48}, Transparent},
        // Status bar: the indicators' 30 x 25.
        {"chargeNotLinked.png", {30, 25}, Transparent},
        {"chargeLinked.png", {30, 25}, Transparent},
        {"routerNotLinked.png", {30, 25}, Transparent},
        {"routerLinked.png", {30, 25}, Transparent},
        // Node table: icons of the tree's rows.
        {"nodeNotLinked.png", {16, 16}, Transparent},
        {"nodeLinked.png", {16, 16}, Transparent},
        {"notInMagnetic.png", {16, 16}, Transparent},
        {"inMagnetic.png", {16, 16}, Transparent},
        // The plot's button at its icon size, and its slider handle.
        {"play.png", {30, 30}, Transparent},
        {"stop.png", {30, 30}, Transparent},
        {"slider.png", {22, 22}, Transparent},
        {"BrindlewaveLogo.png", {64, 64}, Transparent},
        // The About box's banner fills its white label.
        {"softwareName.png", {737, 200}, White},
        // Time line: twice the 24 x 24 buttons, twice the range bar's 30 x 24 arrows.
        {"record.png", {48, 48}, Transparent},
        {"stopRecord.png", {48, 48}, Transparent},
        {"leftMax.png", {48, 48}, Transparent},
        {"toLeft.png", {48, 48}, Transparent},
        {"left.png", {48, 48}, Transparent},
        {"pause.png", {48, 48}, Transparent},
        {"right.png", {48, 48}, Transparent},
        {"toRight.png", {48, 48}, Transparent},
        {"rightMax.png", {48, 48}, Transparent},
        {"loop.png", {48, 48}, Transparent},
        {"stopLoop.png", {48, 48}, Transparent},
        {"left_lArrow.png", {60, 48}, Transparent},
        {"right_lArrow.png", {60, 48}, Transparent},
        // The calibration panel's pose pictures.
        {"actor1.png", {240, 240}, Transparent},
        {"actor2.png", {240, 240}, Transparent},
        {"actor3.png", {240, 240}, Transparent},
        // The magnetic calibration's node orientations, and the calibration notice's pictures.
        {"pose1.png", {230, 230}, Transparent},
        {"pose2.png", {230, 230}, Transparent},
        {"pose3.png", {230, 230}, Transparent},
        {"welcome.png", {420, 240}, Transparent},
        {"nodeLinked_Notice.png", {401, 321}, Transparent},
        {"NodeCalibration_Notice.png", {411, 321}, Transparent},
        // The take library's tool row: twice its 24 x 24 buttons.
        {"open.png", {48, 48}, Transparent},
        {"delete.png", {48, 48}, Transparent},
        {"addToList.png", {48, 48}, Transparent},
        {"takeFromList.png", {48, 48}, Transparent},
        {"rename.png", {48, 48}, Transparent},
        {"refresh.png", {48, 48}, Transparent},
        // The theme's tick: the check box's 13 x 13.
        {"checked.png", {13, 13}, Transparent},
    };
    for (const auto& expected : images) {
        SCOPED_TRACE(expected.name);
        const QByteArray bytes = readAll(QString("Images/") + expected.name);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_LT(bytes.size(), 50 * 1024);
        const QImage image = QImage::fromData(bytes, "PNG");
        ASSERT_EQ(image.size(), expected.size);
        // PNG keeps straight alpha, and Qt's conversion from the premultiplied drawing rounds
        // by CPU, so the bytes of faint edge pixels differ between machines; the drawing
        // itself, compared premultiplied, must be the committed one.
        const QImage committed =
            QImage(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Images/" + expected.name, "PNG");
        ASSERT_EQ(committed.size(), image.size());
        EXPECT_LE(largestChannelDifference(image, committed), 1);
        int drawn = 0;
        const QPoint corners[] = {
            {0, 0}, {image.width() - 1, 0}, {0, image.height() - 1}, {image.width() - 1, image.height() - 1}};
        if (expected.ground == Transparent) {
            for (const QPoint& corner : corners)
                EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        } else {
            EXPECT_TRUE(image.isGrayscale());
            for (const QPoint& corner : corners)
                EXPECT_EQ(image.pixel(corner), qRgb(255, 255, 255));
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        EXPECT_GT(drawn, image.width() * image.height() / 20);
    }
    EXPECT_NE(QProcess::execute(generator, {}), 0);
}

// Only the colour tells the state: one drawing, grey while not linked (or no strong field),
// coloured once linked (or in a strong field).
TEST_F(IconGeneratorTest, StateIconsDifferOnlyInColour) {
    const struct {
        const char* off;
        const char* on;
    } pairs[] = {{"chargeNotLinked.png", "chargeLinked.png"},
                 {"routerNotLinked.png", "routerLinked.png"},
                 {"nodeNotLinked.png", "nodeLinked.png"},
                 {"notInMagnetic.png", "inMagnetic.png"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.on);
        const QImage off = generated(pair.off);
        const QImage on = generated(pair.on);
        ASSERT_FALSE(off.isNull());
        ASSERT_EQ(off.size(), on.size());
        int offColoured = 0, onGrey = 0, inked = 0;
        for (int y = 0; y < off.height(); ++y) {
            for (int x = 0; x < off.width(); ++x) {
                ASSERT_EQ(qAlpha(off.pixel(x, y)), qAlpha(on.pixel(x, y))) << x << "," << y;
                if (qAlpha(off.pixel(x, y)) < 64)
                    continue;
                ++inked;
                offColoured += chroma(off.pixel(x, y)) > 20 ? 1 : 0;
                onGrey += chroma(on.pixel(x, y)) < 80 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(offColoured, 0);
        EXPECT_EQ(onGrey, 0);
    }
}
