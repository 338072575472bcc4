/*
 * Exercises the about box as a child of a main-window widget: its form, the readme it loads into a
 * read-only text area, the static reader that works without a widget, the banner picture taken
 * from a Resources folder, and its deletion once closed. The box reads from the working folder, so
 * the fixture's SetUp removes readme.txt and the Resources folder before each test, and files left
 * by one test cannot reach the next. Boxes made with new and not deleted are children of
 * mainWindow and go with it when the fixture is destroyed.
 */
#include "AboutBrindlewave.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Null if the form has no text edit of that object name.
QTextEdit* textArea(const AboutBrindlewave& box) {
    return box.findChild<QTextEdit*>(QStringLiteral("showTextEdit"));
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The readme is decoded with whatever codec the locale gives; each case picks one.
struct LocaleCodec {
    explicit LocaleCodec(const char* name) : saved(QTextCodec::codecForLocale()) {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
    }
    // Puts back the locale codec, so later cases and tests decode with the one that was there
    // before.
    ~LocaleCodec() { QTextCodec::setCodecForLocale(saved); }
    QTextCodec* saved;
};

struct AboutBrindlewaveTest : ::testing::Test {
    void SetUp() override {
        QFile::remove(QStringLiteral("readme.txt"));
        QDir(QStringLiteral("Resources")).removeRecursively();
    }
    // Parent of each box; as a fixture member it outlives the test body and deletes any boxes left
    // as its children.
    QWidget mainWindow;
};

} // namespace

TEST_F(AboutBrindlewaveTest, FormAsTheMainWindowOpensIt) {
    auto* box = new AboutBrindlewave(&mainWindow);
    EXPECT_EQ(box->parentWidget(), &mainWindow);
    EXPECT_TRUE(box->isWindow());
    EXPECT_TRUE(box->isModal());
    EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(box->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("关于 Brindlewave 2017"));
    EXPECT_EQ(box->size(), QSize(737, 500));
    EXPECT_EQ(box->minimumSize(), QSize(737, 500));
    EXPECT_EQ(box->maximumSize(), QSize(738, 500));

    QTextEdit* text = textArea(*box);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // Two empty justified paragraphs until the readme replaces them.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("\n"));
    EXPECT_EQ(text->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignJustify);

    auto* closeButton = box->findChild<QPushButton*>(QStringLiteral("about_closeBtn"));
    ASSERT_NE(closeButton, nullptr);
    EXPECT_EQ(closeButton->text(), QString::fromUtf8("确  定"));
    EXPECT_EQ(closeButton->minimumSize(), QSize(60, 26));
    EXPECT_EQ(closeButton->maximumSize(), QSize(60, 26));
}

TEST_F(AboutBrindlewaveTest, ReadmeFillsTheTextArea) {
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    const QString chinese = QString::fromUtf8("动作捕捉系统\n使用前请先校准");
    struct Case {
        const char* name;
        bool present;
        QByteArray bytes;
        const char* localeCodec;
        bool opened;
        QString shown; // plain text of the text area afterwards
    };
    // The "no readme" case keeps the form's two empty paragraphs and reports false; an empty file
    // opens but empties the text area. The tagged case loses its tags and turns <br> into a line
    // break, while the untagged one keeps &amp; and its doubled spaces as written.
    const Case cases[] = {
        {"no readme: nothing to show", false, {}, "UTF-8", false, QStringLiteral("\n")},
        {"empty readme: empty text area", true, {}, "UTF-8", true, QString()},
        {"GBK text on a GBK system", true, gbk->fromUnicode(chinese), "GBK", true, chinese},
        {"UTF-8 text on a UTF-8 system", true, chinese.toUtf8(), "UTF-8", true, chinese},
        {"markup is shown as rich text", true, QByteArray("<b>Brindlewave</b> 2017<br>R4"), "UTF-8", true,
         QStringLiteral("Brindlewave 2017\nR4")},
        {"plain text keeps its signs", true, QByteArray("1 < 2 &amp; 3\n  two  spaces"), "UTF-8", true,
         QStringLiteral("1 < 2 &amp; 3\n  two  spaces")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed for each case, so a file written by an earlier case cannot stand in for a
        // missing one.
        QFile::remove(QStringLiteral("readme.txt"));
        if (c.present)
            writeFile(QStringLiteral("readme.txt"), c.bytes);
        // Lives to the end of the iteration, after the box is deleted, so the codec is only
        // restored once the case is done.
        LocaleCodec codec(c.localeCodec);
        auto* box = new AboutBrindlewave(&mainWindow);
        EXPECT_EQ(box->loadReadme(), c.opened);
        EXPECT_EQ(textArea(*box)->toPlainText(), c.shown);
        delete box;
    }
}

// The program's own readme is Chinese, like the rest of it. The box decodes it with the locale's
// code page; CTest runs this test in the bare C locale, where that is UTF-8 too.
TEST_F(AboutBrindlewaveTest, TheProgramsReadmeShowsInChineseUnderTheCLocale) {
    // Fails rather than skips when the test is run outside the C locale.
    ASSERT_EQ(qgetenv("LC_ALL"), QByteArray("C"));
    const QString path = qEnvironmentVariable("BW_SOURCE_DIR") + QStringLiteral("/shell/run/readme.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTextCodec::ConverterState state;
    // Decoded here on its own as UTF-8, both to check the file and to compare with what the box
    // shows; invalidChars counts the bytes that would not decode.
    const QString written =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    EXPECT_EQ(state.invalidChars, 0) << "the readme is kept in UTF-8";

    auto* box = new AboutBrindlewave(&mainWindow);
    ASSERT_TRUE(box->loadReadme(path));
    const QString shown = textArea(*box)->toPlainText();
    EXPECT_EQ(shown, written);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("TALVERN Brindlewave 1.2.1")));
    EXPECT_TRUE(shown.contains(QString::fromUtf8("惯性动作捕捉服")));
    int han = 0;
    int latin = 0;
    for (QChar c : shown) {
        // 0x4E00 to 0x9FFF is the CJK Unified Ideographs block; a wrongly decoded readme would
        // turn into other characters and fail the count, since 300 Han against 100 Latin letters
        // passes and 200 against 100 does not.
        han += c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
        latin += c.unicode() < 0x80 && c.isLetter();
    }
    EXPECT_GT(han, 2 * latin) << han << " Chinese characters, " << latin << " Latin letters";
    delete box;
}

TEST_F(AboutBrindlewaveTest, ReadmeIsReadFromTheGivenPathWithoutAWidget) {
    QString text = QStringLiteral("untouched");
    // A missing file gives false and leaves the output string as it was.
    EXPECT_FALSE(AboutBrindlewave::readReadme(QStringLiteral("readme.txt"), &text));
    EXPECT_EQ(text, QStringLiteral("untouched"));
    writeFile(QStringLiteral("other.txt"), QByteArray("R4\r\n"));
    EXPECT_TRUE(AboutBrindlewave::readReadme(QStringLiteral("other.txt"), &text));
    EXPECT_EQ(text, QStringLiteral("R4\r\n")); // read whole, as the file holds it
}

// The banner is scaled over the whole label; without its picture the label stays white.
TEST_F(AboutBrindlewaveTest, BannerFillsTheTopLabel) {
    const QColor red(220, 0, 0);
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "with picture" : "without picture");
        QDir(QStringLiteral("Resources")).removeRecursively();
        if (picture) {
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("Resources/Images")));
            QImage image(40, 10, QImage::Format_RGB32);
            image.fill(red);
            ASSERT_TRUE(image.save(QStringLiteral("Resources/Images/softwareName.png")));
        }
        AboutBrindlewave box(&mainWindow);
        // The box is on the stack, so delete-on-close is turned off: a close would otherwise
        // schedule a delete of an object the stack destroys as well.
        box.setAttribute(Qt::WA_DeleteOnClose, false);
        box.show();
        auto* banner = box.findChild<QLabel*>(QStringLiteral("label"));
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->text(), QString());
        // Converted to RGB32 so each pixel compares with an opaque QRgb; a single pixel off the
        // expected colour fails the test.
        const QImage drawn = banner->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(drawn.isNull());
        const QRgb expected = picture ? red.rgb() : QColor(Qt::white).rgb();
        int others = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                others += drawn.pixel(x, y) != expected;
        EXPECT_EQ(others, 0);
    }
}

TEST_F(AboutBrindlewaveTest, ClosingDeletesTheBox) {
    const struct {
        const char* name;
        void (*close)(AboutBrindlewave*);
    } ways[] = {
        {"close button",
         [](AboutBrindlewave* box) {
             QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("about_closeBtn")),
                               Qt::LeftButton);
         }},
        {"title bar", [](AboutBrindlewave* box) { box->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        writeFile(QStringLiteral("readme.txt"), QByteArray("R4"));
        // QPointer shows when the deferred delete has happened.
        QPointer<AboutBrindlewave> box = new AboutBrindlewave(&mainWindow);
        ASSERT_TRUE(box->loadReadme());
        box->show();
        ASSERT_TRUE(box->isVisible());
        way.close(box);
        ASSERT_FALSE(box.isNull()); // deleted when control returns to the event loop
        EXPECT_FALSE(box->isVisible());
        // Delivers only the pending deferred deletes, without running a whole event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull());
    }
}

// The QApplication must exist before any widget the tests build.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
