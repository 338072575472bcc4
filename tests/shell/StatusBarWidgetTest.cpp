#include "StatusBarWidget.h"
#include "SharedDefs.h"
#include "SimulatedDock.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "ThemeLoader.h"
#include "USBManager.h"
#include "tvusb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <libusb.h>
#include <memory>
#include <vector>

namespace {

QLabel* messageLabel(const StatusBarWidget& bar) {
    return bar.findChild<QLabel*>(QStringLiteral("MsgLable"));
}
QCheckBox* chargeCheck(const StatusBarWidget& bar) {
    return bar.findChild<QCheckBox*>(QStringLiteral("chargeStatusCheck"));
}
QCheckBox* usbCheck(const StatusBarWidget& bar) {
    return bar.findChild<QCheckBox*>(QStringLiteral("usbStatusCheck"));
}

// Pixels of exactly this colour in what the widget draws.
int pixelsOf(QWidget* widget, QColor colour) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour.rgb();
    return count;
}

QStringList warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg)
        warnings << text;
}

} // namespace

TEST(StatusBarWidget, StartsReadyWithNoDockAndNoReceiver) {
    StatusBarWidget bar;
    ASSERT_NE(messageLabel(bar), nullptr);
    ASSERT_NE(chargeCheck(bar), nullptr);
    ASSERT_NE(usbCheck(bar), nullptr);
    EXPECT_EQ(messageLabel(bar)->text(), QString::fromUtf8("就绪"));
    EXPECT_FALSE(chargeCheck(bar)->isChecked());
    EXPECT_EQ(chargeCheck(bar)->text(), QString());
    EXPECT_FALSE(usbCheck(bar)->isChecked());
    EXPECT_EQ(usbCheck(bar)->text(), QStringLiteral("0"));
    // Indicators, not controls: the user cannot toggle them.
    EXPECT_FALSE(chargeCheck(bar)->isEnabled());
    EXPECT_FALSE(usbCheck(bar)->isEnabled());
    EXPECT_EQ(bar.minimumHeight(), 22);
    EXPECT_EQ(bar.maximumHeight(), 22);
}

// The main window connects by signature; the order of the slots is part of the class.
TEST(StatusBarWidget, SlotsInOrder) {
    const QMetaObject& meta = StatusBarWidget::staticMetaObject;
    const int message = meta.indexOfSlot("onStatusMsgChanged(QString)");
    const int device = meta.indexOfSlot("onDeviceStatusChanged(int,int)");
    ASSERT_GE(message, meta.methodOffset());
    EXPECT_EQ(device, message + 1);
}

// A timed-out message reaches the widget as clearMessage does: an empty text, not "就绪".
TEST(StatusBarWidget, RepeatsTheStatusBarMessageAndEmptiesWhenItEnds) {
    QStatusBar statusBar;
    StatusBarWidget bar;
    ASSERT_TRUE(QObject::connect(&statusBar, &QStatusBar::messageChanged, &bar,
                                 &StatusBarWidget::onStatusMsgChanged));
    const QString selected = QString::fromUtf8("已选择:Actor1");
    statusBar.showMessage(selected, 2000);
    EXPECT_EQ(messageLabel(bar)->text(), selected);
    statusBar.clearMessage(); // what the message's timer does when it runs out
    EXPECT_EQ(messageLabel(bar)->text(), QString());
}

// The program's theme, for what is measured as the user sees it.
struct Themed {
    Themed() {
        const QByteArray folder =
            qgetenv("BW_SOURCE_DIR") + "/Resources/QSS/Theme/" + QByteArray::fromStdString(ThemeName);
        qApp->setStyleSheet(QString::fromLocal8Bit(loadThemeDir(folder)));
    }
    ~Themed() { qApp->setStyleSheet(QString()); }
};

// A message longer than the bar is elided to the room left of the indicators, as the label's
// font draws it, and is whole in the tool tip; it never makes the bar ask for more width. A short
// message after it shows whole again, and a wider bar shows more of a long one.
TEST(StatusBarWidget, ALongMessageIsElidedToTheRoomItHas) {
    Themed theme;
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    QStatusBar statusBar;
    auto* bar = new StatusBarWidget;
    statusBar.addPermanentWidget(bar, 300); // as the main window holds it
    QObject::connect(&statusBar, &QStatusBar::messageChanged, bar, &StatusBarWidget::onStatusMsgChanged);
    statusBar.resize(600, 30);
    statusBar.show();
    QApplication::processEvents();
    QLabel* label = messageLabel(*bar);
    const QSize minimumBefore = bar->minimumSizeHint();
    const int barMinimumBefore = statusBar.minimumSizeHint().width();
    const QSize hintBefore = bar->sizeHint();
    const int labelMinimumBefore =
        bar->findChild<QHBoxLayout*>("horizontalLayout_2")->itemAt(0)->minimumSize().width();

    const QString name = QString(300, QLatin1Char('n'));
    const QString longText = QString::fromUtf8("导出成功：") + name + QStringLiteral(".bvh");
    const QString shortText = QString::fromUtf8("已选择:Actor1");
    auto shownFits = [&](const QString& full) {
        const QFontMetrics metrics = label->fontMetrics();
        const QString shown = label->text();
        EXPECT_LE(metrics.horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
        EXPECT_EQ(shown, metrics.elidedText(full, Qt::ElideRight, label->contentsRect().width()));
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
        // Whole in the tool tip, in lines that the screen does not cut.
        EXPECT_EQ(QString(label->toolTip()).remove(QLatin1Char('\n')), full);
        const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
        for (const QString& line : label->toolTip().split(QLatin1Char('\n')))
            EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), screenWidth)
                << line.toStdString();
        EXPECT_GT(label->toolTip().count(QLatin1Char('\n')), 0);
        EXPECT_EQ(bar->message(), full);
    };

    statusBar.showMessage(longText);
    QApplication::processEvents();
    {
        SCOPED_TRACE("long message");
        shownFits(longText);
        // The room is the bar's, not the text's: nothing asks the window to grow.
        EXPECT_EQ(bar->minimumSizeHint(), minimumBefore);
        EXPECT_EQ(bar->sizeHint(), hintBefore);
        EXPECT_EQ(statusBar.minimumSizeHint().width(), barMinimumBefore);
        EXPECT_EQ(bar->findChild<QHBoxLayout*>("horizontalLayout_2")->itemAt(0)->minimumSize().width(),
                  labelMinimumBefore);
        EXPECT_LE(statusBar.width(), 600);
        // Most of the room left of the indicators holds the message.
        EXPECT_GT(label->width(), 400);
    }
    const int shownAt600 = label->text().size();
    statusBar.resize(900, 30);
    QApplication::processEvents();
    {
        SCOPED_TRACE("wider bar");
        shownFits(longText);
        EXPECT_GT(label->text().size(), shownAt600);
    }
    statusBar.showMessage(shortText, 2000);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), shortText);
    EXPECT_EQ(label->toolTip(), QString());
    statusBar.clearMessage();
    EXPECT_EQ(label->text(), QString());
    EXPECT_EQ(bar->message(), QString());
}

// The tool tip of a long message breaks its lines where a reader expects: after a blank, a path
// separator or Chinese punctuation (before an opening quote), so a name such as a file's is never
// cut while a separator was there to break at. Only a run wider than a whole line is cut: after a
// word of it ("take_") where one ends in the line, else where the line is full. Every line is as
// full as the next piece allows (a run that is cut anyway starts where room is left) and fits
// half the screen.
TEST(StatusBarWidget, TheToolTipBreaksBetweenNamesNotInsideThem) {
    Themed theme;
    QStatusBar statusBar;
    auto* bar = new StatusBarWidget;
    statusBar.addPermanentWidget(bar, 300);
    QObject::connect(&statusBar, &QStatusBar::messageChanged, bar, &StatusBarWidget::onStatusMsgChanged);
    statusBar.resize(600, 30);
    statusBar.show();
    QApplication::processEvents();
    QLabel* label = messageLabel(*bar);
    const QFontMetrics metrics(QToolTip::font());
    const int width = std::max(QGuiApplication::primaryScreen()->availableGeometry().width() / 2, 300);
    // A name of `c` about `lines` lines wide.
    auto run = [&](QChar c, double lines) {
        QString name;
        while (metrics.horizontalAdvance(name) < lines * width)
            name += c;
        return name;
    };
    const auto mayBreak = [](const QString& text, int at) {
        if (QStringLiteral("，：。、”").contains(text[at]))
            return false;
        return QStringLiteral(" /\\，：。、”").contains(text[at - 1]) || text[at] == QChar(0x201C);
    };
    const struct {
        const char* what;
        QString message;
    } cases[] = {
        {"a long file name after a path", QString::fromUtf8("导出成功：/") + run('d', 0.2) + "/" +
                                              run('e', 0.75).prepend("take_").append(".bvh") +
                                              QString::fromUtf8(" 共 1200 帧，已保存到导出文件夹")},
        {"a Windows path", "C:\\Users\\" + run('w', 0.3) + "\\Documents\\" + run('e', 0.8) + ".bvh " +
                               QString::fromUtf8("已导出")},
        {"Chinese text",
         QString::fromUtf8("动作文件已经导出到默认的文件夹中，请在“动作库”面板中查看导出的文件，"
                           "或者打开导出文件夹，用其他软件导入这个文件，检查骨骼和动作是否正确。")
             .repeated(2)},
        {"a name longer than a line", "/tmp/" + run('n', 2.5) + ".bvh " + QString::fromUtf8("已保存")},
        {"a name of words longer than a line",
         "/tmp/" + run('w', 0.3) + "_take_" + run('e', 0.9) + ".bvh " + QString::fromUtf8("已保存")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        statusBar.showMessage(c.message);
        QApplication::processEvents();
        const QStringList lines = label->toolTip().split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), 1) << label->toolTip().toStdString();
        ASSERT_EQ(lines.join(QString()), c.message);
        // The piece of `text` up to its first place to break, blanks at its end not counted.
        auto firstPiece = [&](const QString& text) {
            int at = 1;
            while (at < text.size() && !mayBreak(text, at))
                ++at;
            return text.left(at);
        };
        int at = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const QString shown = QString(lines[i]).remove(QRegularExpression(QStringLiteral("\\s+$")));
            EXPECT_LE(metrics.horizontalAdvance(shown), width) << lines[i].toStdString();
            at += lines[i].size();
            if (i + 1 == lines.size())
                break;
            const QString next = firstPiece(lines[i + 1]).remove(QRegularExpression(QStringLiteral("\\s+$")));
            EXPECT_GT(metrics.horizontalAdvance(lines[i] + next), width)
                << "the line could hold more: " << lines[i].toStdString() << " | " << next.toStdString();
            if (mayBreak(c.message, at))
                continue;
            // Cut inside a run: only one wider than a line may be.
            int begin = at, end = at;
            while (begin > 0 && !mayBreak(c.message, begin))
                --begin;
            while (end < c.message.size() && !mayBreak(c.message, end))
                ++end;
            const QString cut = c.message.mid(begin, end - begin);
            EXPECT_GT(metrics.horizontalAdvance(cut), width)
                << "cut inside \"" << cut.toStdString() << "\" after \"" << lines[i].toStdString() << "\"";
            // Where a word of the run ends in this line, the cut is there.
            const int from = std::max(begin, at - int(lines[i].size()));
            const QString inLine = c.message.mid(from, at - from);
            if (inLine.chopped(1).contains(QRegularExpression(QStringLiteral("[_.-]")))) {
                EXPECT_TRUE(inLine.endsWith('_') || inLine.endsWith('.') || inLine.endsWith('-'))
                    << "cut inside a word of the run: " << lines[i].toStdString();
            }
        }
    }
}

TEST(StatusBarWidget, DeviceReportsSetOnlyTheirOwnIndicator) {
    struct Report {
        int device;
        int status;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        bool dockChecked;
        bool receiversChecked;
        const char* receiversText;
    };
    const Case cases[] = {
        {"two receivers", {{0, 2}}, false, true, "2"},
        {"all receivers gone", {{0, 2}, {0, 0}}, false, false, "0"},
        {"dock plugged in", {{1, 1}}, true, false, "0"},
        {"dock plugged in beside a receiver", {{0, 1}, {1, 1}}, true, true, "1"},
        {"dock pulled, receivers stay", {{0, 3}, {1, 1}, {1, 0}}, false, true, "3"},
        {"any other device is the dock", {{2, 1}}, true, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusBarWidget bar;
        for (const Report& r : c.reports)
            bar.onDeviceStatusChanged(r.device, r.status);
        EXPECT_EQ(chargeCheck(bar)->isChecked(), c.dockChecked);
        EXPECT_EQ(usbCheck(bar)->isChecked(), c.receiversChecked);
        EXPECT_EQ(usbCheck(bar)->text(), QString::fromLatin1(c.receiversText));
        EXPECT_EQ(chargeCheck(bar)->text(), QString());
        EXPECT_EQ(messageLabel(bar)->text(), QString::fromUtf8("就绪"));
    }
}

// The indicators' pictures come from the working folder; this test draws its own there, one
// colour per picture, and looks for each colour in the drawn indicators.
// The pictures are whole, at their own size and with nothing drawn around them, also under the
// program's theme, whose check boxes draw a box of their own.
TEST(StatusBarWidget, IndicatorPicturesFollowTheState) {
    struct Picture {
        const char* file;
        QColor colour;
    };
    const Picture pictures[] = {{"chargeNotLinked.png", QColor(200, 0, 0)},
                                {"chargeLinked.png", QColor(0, 200, 0)},
                                {"routerNotLinked.png", QColor(0, 0, 200)},
                                {"routerLinked.png", QColor(200, 200, 0)}};
    const QSize size(30, 25);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Resources/Images")));
    for (const Picture& p : pictures) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(p.colour);
        ASSERT_TRUE(image.save(QStringLiteral("Resources/Images/") + QLatin1String(p.file)));
    }
    // The pixels of each picture drawn, unlinked then linked; the plain run is the measure of the
    // themed one.
    std::vector<int> plain;
    for (bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "themed" : "plain");
        std::unique_ptr<Themed> theme(themed ? new Themed : nullptr);
        StatusBarWidget bar;
        bar.show();
        QCheckBox* dock = chargeCheck(bar);
        QCheckBox* receivers = usbCheck(bar);
        for (QCheckBox* box : {dock, receivers}) {
            QStyleOptionButton option;
            option.initFrom(box);
            EXPECT_EQ(box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).width(),
                      size.width());
        }
        std::vector<int> drawn;
        for (bool linked : {false, true}) {
            bar.onDeviceStatusChanged(1, linked);
            bar.onDeviceStatusChanged(0, linked);
            const int shown = linked ? 1 : 0;
            EXPECT_EQ(pixelsOf(dock, pictures[1 - shown].colour), 0);
            EXPECT_EQ(pixelsOf(receivers, pictures[3 - shown].colour), 0);
            drawn.push_back(pixelsOf(dock, pictures[shown].colour));
            drawn.push_back(pixelsOf(receivers, pictures[2 + shown].colour));
        }
        // The box is 22 pixels high: the picture shows its width and most of its height.
        for (int n : drawn)
            EXPECT_GE(n, size.width() * 20);
        if (themed)
            EXPECT_EQ(drawn, plain);
        else
            plain = drawn;
    }
}

// A receiver or dock this user may not open is said in the message line, in the indicator's tool
// tip and in the log, each naming the udev rule; a device that fails to open for another reason
// says nothing of permissions.
TEST(StatusBarWidget, DevicesThatMayNotBeOpenedNameTheRule) {
    const QString receiverText = QString::fromUtf8("无权限打开接收器，请安装 udev 规则 60-brindlewave.rules");
    const QString dockText = QString::fromUtf8("无权限打开充电座，请安装 udev 规则 60-brindlewave.rules");
    struct Case {
        const char* what;
        int receiverError;
        int dockError;
        QString message;
        QString receiverTip;
        QString dockTip;
        QString logged; // in the one warning, empty: no warning
    };
    const std::vector<Case> cases = {
        {"receiver refused", LIBUSB_ERROR_ACCESS, 0, receiverText, receiverText, QString(),
         QStringLiteral("No permission to open the receiver at 1-4: the udev rule 60-brindlewave.rules")},
        {"dock refused", 0, LIBUSB_ERROR_ACCESS, dockText, QString(), dockText,
         QStringLiteral(
             "No permission to open the charging dock at 1-9: the udev rule 60-brindlewave.rules")},
        {"both open", 0, 0, QString::fromUtf8("就绪"), QString(), QString(), QString()},
        {"receiver busy elsewhere", LIBUSB_ERROR_BUSY, LIBUSB_ERROR_IO, QString::fromUtf8("就绪"), QString(),
         QString(), QString()},
    };
    SimulatedUsb& bus = SimulatedUsb::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.reset();
        auto receiver = std::make_shared<SimulatedReceiver>(1, 4, SimulatedReceiver::Pacing::RealTime);
        receiver->setOpenError(c.receiverError);
        auto dock = std::make_shared<SimulatedDock>(1, 9);
        dock->setOpenError(c.dockError);
        bus.plug(receiver);
        bus.plug(dock);
        StatusBarWidget bar;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
        {
            tvusb usb;
            // As the main window connects them.
            QObject::connect(usb.getUsbManager(), &USBManager::deviceAccessDenied, &bar,
                             &StatusBarWidget::onDeviceAccessDenied);
            QObject::connect(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged, &bar,
                             &StatusBarWidget::onDeviceStatusChanged);
            usb.initUSB();
            EXPECT_EQ(usbCheck(bar)->text(), c.receiverError ? QStringLiteral("0") : QStringLiteral("1"));
            EXPECT_EQ(chargeCheck(bar)->isChecked(), c.dockError == 0);
        }
        qInstallMessageHandler(previous);
        // Whole as the message; the label shows what fits of it.
        EXPECT_EQ(bar.message(), c.message);
        EXPECT_TRUE(c.message.startsWith(messageLabel(bar)->text().remove(QChar(0x2026))));
        EXPECT_EQ(usbCheck(bar)->toolTip(), c.receiverTip);
        EXPECT_EQ(chargeCheck(bar)->toolTip(), c.dockTip);
        const QStringList permission = warnings.filter(QStringLiteral("permission"));
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(permission.isEmpty()) << permission.join('\n').toStdString();
        } else {
            ASSERT_EQ(permission.size(), 1) << warnings.join('\n').toStdString();
            EXPECT_TRUE(permission[0].startsWith(c.logged)) << permission[0].toStdString();
        }
        bus.unplugAll();
    }
    bus.reset();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
