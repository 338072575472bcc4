// Chinese messages broken where a reader pauses: at the width given, the lines as long as they can
// be, never a line ending inside a word, a name or a number, and the text itself unchanged.
#include "ReaderLines.h"
#include "LaidLines.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QString lines(const QString& broken) {
    return QString(broken).replace(QChar::LineSeparator, QLatin1Char('|'));
}

} // namespace

// Each width is the advance of a text in the application's font, so the lines expected hold in any
// font: a line as wide as the text given fits it exactly, a character more does not.
TEST(ReaderLines, BreaksOnlyWhereAReaderPauses) {
    const QFontMetrics metrics(QApplication::font());
    const struct {
        const char* name;
        const char* message;
        const char* room;     // the width: this text's advance
        const char* expected; // lines joined by '|'
    } cases[] = {
        {"a shortcut's holder, room up to inside 数据",
         "该快捷键已经存在！（F10 已用于“文件”菜单的“导出时间轴范围内的数据”）",
         "该快捷键已经存在！（F10 已用于“文件”菜单的“导出时间轴范围内的数",
         "该快捷键已经存在！（F10 已用于“文件”菜单的|“导出时间轴范围内的数据”）"},
        {"a shortcut's holder, narrow",
         "该快捷键已经存在！（F10 已用于“文件”菜单的“导出时间轴范围内的数据”）", "该快捷键已经存在！",
         "该快捷键已经存在！|（F10 已用于|“文件”菜单的|“导出时间轴范围内的数据”）"},
        {"a take that cannot play, room up to inside 播放", "文件已损坏，无法播放", "文件已损坏，无法播",
         "文件已损坏，|无法播放"},
        {"a take that cannot play, room for all", "文件已损坏，无法播放", "文件已损坏，无法播放",
         "文件已损坏，无法播放"},
        {"a phrase wider than a line stays whole", "导出时间轴范围内的数据", "导出",
         "导出时间轴范围内的数据"},
        {"never before a closing mark", "请输入文件名称，不能为空。", "请输入文件名称",
         "请输入文件名称，|不能为空。"},
        {"a path breaks after its separators, a file name stays whole",
         "无法写入文件 /home/user/take_01.bvh（磁盘空间不足）", "无法写入文件 /home/user/take_0",
         "无法写入文件 /home/user/|take_01.bvh（磁盘空间不足）"},
        {"an address stays whole", "IP地址须为四段数字，如 192.168.1.10", "IP地址须为四段数字，如 192.168",
         "IP地址须为四段数字，如 |192.168.1.10"},
        {"breaks of its own are kept", "IP地址的第1段 999 超出 0–255\n端口 70000 超出 10–65535",
         "IP地址的第1段 999 超出 0–255 端口 70000 超出 10–65535",
         "IP地址的第1段 999 超出 0–255\n端口 70000 超出 10–65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = u(c.message);
        const int width = metrics.horizontalAdvance(u(c.room));
        const QString broken = readerLines(message, metrics, width);
        EXPECT_EQ(lines(broken).toStdString(), c.expected);
        EXPECT_EQ(QString(broken).remove(QChar::LineSeparator), message);
        // Every line fits unless it is one phrase alone, with no pause inside to break it at.
        const QStringList laid = broken.split(QChar::LineSeparator);
        for (const QString& line : laid)
            for (const QString& paragraph : line.split(QLatin1Char('\n')))
                if (metrics.horizontalAdvance(paragraph) > width) {
                    for (int at = 1; at < paragraph.size(); ++at)
                        EXPECT_FALSE(readerPause(paragraph, at)) << paragraph.toStdString() << " @" << at;
                }
        EXPECT_TRUE(wordsSplit(laid).isEmpty()) << wordsSplit(laid).join(' ').toStdString();
    }
}

// A label keeps its message broken for the width it has: laid out anew when its layout widens or
// narrows it, and left alone once it is given a text of another kind.
TEST(ReaderLines, ALabelBreaksAnewWhenResized) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(&window);
    label->setWordWrap(true);
    layout->addWidget(label);
    const QString message = u("该快捷键已经存在！（F10 已用于“文件”菜单的“导出时间轴范围内的数据”）");
    setReaderText(label, message);
    EXPECT_EQ(label->text(), message) << "whole until laid out";
    // Down to the widest phrase, which the label would have to break itself.
    const int least = label->fontMetrics().horizontalAdvance(u("“导出时间轴范围内的数据”）")) +
                      2 * layout->contentsMargins().left() + 4;
    for (const int width : {600, least, least + 40, least + 100, 420}) {
        SCOPED_TRACE(width);
        window.resize(width, 200);
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(unbroken(label), message);
        EXPECT_EQ(readerText(label), message);
        qreal widest = 0;
        const QStringList shown = laidLines(label, &widest);
        EXPECT_TRUE(wordsSplit(shown).isEmpty()) << lines(shown.join(QChar::LineSeparator)).toStdString();
        EXPECT_LE(widest, label->contentsRect().width());
        // No line could have taken the first phrase of the next: broken for this width, not an
        // earlier narrower one.
        const QString whole = shown.join(QString());
        const int room = label->contentsRect().width() - 2 * label->margin();
        int start = 0;
        for (int i = 0; i + 1 < shown.size(); ++i) {
            start += shown[i].size();
            int end = start + 1;
            while (end < whole.size() && !readerPause(whole, end))
                ++end;
            QString longer = QString(shown[i]).remove(QChar::LineSeparator) + whole.mid(start, end - start);
            EXPECT_GT(label->fontMetrics().horizontalAdvance(longer.remove(QChar::LineSeparator)), room)
                << "\"" << longer.toStdString() << "\" fits a line";
        }
    }
    label->setText(u("就绪"));
    window.resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), u("就绪"));
}

// A message box shown: the long message's lines, as the box draws them, end where a reader pauses,
// and the box is on the screen; the text reads as given.
TEST(ReaderLines, AMessageBoxBreaksItsTextWhereAReaderPauses) {
    const QString text =
        u("以下录制文件无法写入，录制已停止：\n\n磁盘空间不足，无法继续写入录制文件，"
          "请清理磁盘，或者更换保存位置，然后重新开始录制，已保存的数据可在动画列表中打开查看");
    QMessageBox box(QMessageBox::Warning, u("录制出错"), QString(), QMessageBox::Ok);
    setReaderMessage(&box, text);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(label);
    const QStringList lines = laidLines(label);
    EXPECT_GT(lines.size(), 3);
    EXPECT_EQ(wordsSplit(lines), QStringList()) << qPrintable(lines.join('|'));
    EXPECT_TRUE(box.screen()->availableGeometry().contains(box.frameGeometry()));
    EXPECT_EQ(unbroken(label), text);
}
