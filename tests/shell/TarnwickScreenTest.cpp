// The main window on the small screens it must fit (CTest runs it at 1024 x 768 and 1366 x 768),
// with the program's theme and a simulated suit: it opens within the screen with every dock's
// buttons in reach, a long status message does not widen it past the screen, and the theme draws
// a check box's box before it is ticked, and every icon button disabled looks it.

#include "ActorOperationsDock.h"
#include "ButtonInk.h"
#include "CalibrationNoticeDialog.h"
#include "ProgramLook.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "StatusBarWidget.h"
#include "Tarnwick.h"
#include "ThemeLoader.h"
#include "WaitUntil.h"
#include "tvplot2d.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QRect screenRect() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The check box's indicator as its window draws it, and how many of its pixels stand out from
// the colour most of the check box's area has (the ground it stands on).
struct Indicator {
    QRect rect;
    QImage image;
    int standingOut = 0;
};
Indicator drawnIndicator(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    Indicator found;
    found.rect = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QWidget* top = box->window();
    const QImage drawn = top->grab(QRect(box->mapTo(top, QPoint(0, 0)), box->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ++counts[drawn.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    found.image = drawn.copy(found.rect);
    for (int y = 0; y < found.image.height(); ++y)
        for (int x = 0; x < found.image.width(); ++x) {
            const QRgb p = found.image.pixel(x, y);
            const int difference =
                std::max({std::abs(qRed(p) - qRed(ground)), std::abs(qGreen(p) - qGreen(ground)),
                          std::abs(qBlue(p) - qBlue(ground))});
            found.standingOut += difference >= 48 ? 1 : 0;
        }
    return found;
}

class SmallScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SimulatedUsb::instance().reset();
        receiver = std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1},
                                                       SimulatedReceiver::Pacing::RealTime);
        receiver->addSuit(SimulatedSuit(3));
        SimulatedUsb::instance().plug(receiver);
        window = new Tarnwick;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle(500);
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
        SimulatedUsb::instance().unplugAll();
        receiver.reset();
        SimulatedUsb::instance().reset();
    }
    static Tarnwick* window;
    static std::shared_ptr<SimulatedReceiver> receiver;
};

Tarnwick* SmallScreen::window = nullptr;
std::shared_ptr<SimulatedReceiver> SmallScreen::receiver;

} // namespace

// What a user must reach at once: the calibration's start, every dock's float and close buttons,
// and the receiver indicator at the status bar's right end.
TEST_F(SmallScreen, TheWindowOpensWithinTheScreenWithEveryButtonInReach) {
    const QRect screen = screenRect();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << "window " << window->frameGeometry().width() << " x " << window->frameGeometry().height()
        << " on a screen of " << screen.width() << " x " << screen.height();
    std::vector<QWidget*> reach;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        // A dock behind another's tab is out of sight until its tab is chosen.
        if (!dock->isVisible() || dock->visibleRegion().isEmpty())
            continue;
        for (const char* name : {"qt_dockwidget_floatbutton", "qt_dockwidget_closebutton"})
            if (auto* button = dock->findChild<QAbstractButton*>(name, Qt::FindDirectChildrenOnly))
                reach.push_back(button);
    }
    EXPECT_GE(reach.size(), 6u) << "three docks in sight";
    reach.push_back(window->actorOperationsDock->findChild<QPushButton*>("pushButton_startStandard"));
    reach.push_back(window->statusWidget->findChild<QCheckBox*>("usbStatusCheck"));
    for (QWidget* w : reach) {
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible()) << qPrintable(w->objectName());
        EXPECT_TRUE(screen.contains(onScreen(w)))
            << qPrintable(w->parentWidget()->objectName()) << "/" << qPrintable(w->objectName()) << " at "
            << onScreen(w).left() << ".." << onScreen(w).right();
    }
}

// The status bar repeats the message at its right: a take exported under a long name once made
// the window as wide as the message, for good.
TEST_F(SmallScreen, ALongStatusMessageLeavesTheWindowWithinTheScreen) {
    const QRect screen = screenRect();
    const int widthBefore = window->frameGeometry().width();
    auto* label = window->statusWidget->findChild<QLabel*>("MsgLable");
    ASSERT_TRUE(label);
    const QString longText = QString::fromUtf8("导出成功：./ExportAnimation/") +
                             QString(300, QLatin1Char('n')) + QStringLiteral(".bvh");
    window->statusBar()->showMessage(longText, 5000);
    settle(300);
    EXPECT_LE(window->frameGeometry().width(), screen.width());
    EXPECT_EQ(window->frameGeometry().width(), widthBefore);
    EXPECT_TRUE(screen.contains(onScreen(window->statusWidget->findChild<QCheckBox*>("usbStatusCheck"))));
    EXPECT_LT(label->text().size(), longText.size());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    // Whole in the tool tip, in lines that the screen does not cut.
    EXPECT_EQ(QString(label->toolTip()).remove(QLatin1Char('\n')), longText);
    for (const QString& line : label->toolTip().split(QLatin1Char('\n')))
        EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), screen.width())
            << line.toStdString();

    // The default layout and a later short message leave it as it was.
    window->onDefaultLayout();
    const QString shortText = QString::fromUtf8("已选择:Actor1");
    window->statusBar()->showMessage(shortText, 2000);
    settle(300);
    EXPECT_EQ(window->frameGeometry().width(), widthBefore);
    EXPECT_EQ(label->text(), shortText);
    EXPECT_EQ(label->toolTip(), QString());
}

// An unticked box looked like plain text beside its label: its outline drew in the ground's
// colour. Ticked or not, the box stands out all around, and ticking it changes what it shows.
TEST_F(SmallScreen, CheckBoxesShowTheirBoxBeforeTheyAreTicked) {
    window->onMagneticCalibration();
    settle(200);
    auto* notice = window->findChild<CalibrationNoticeDialog*>();
    ASSERT_TRUE(notice);
    QCheckBox* forwarding = nullptr;
    for (QCheckBox* box : window->actorOperationsDock->findChildren<QCheckBox*>())
        if (box->text() == QString::fromUtf8("转发动捕数据"))
            forwarding = box;
    ASSERT_TRUE(forwarding);
    for (QCheckBox* box : {notice->notNoticeCheckBox, forwarding}) {
        SCOPED_TRACE(box->text().toStdString());
        ASSERT_TRUE(box->isVisible());
        const bool was = box->isChecked();
        box->setChecked(false);
        settle(50);
        const Indicator unticked = drawnIndicator(box);
        ASSERT_GE(unticked.rect.width(), 10);
        ASSERT_GE(unticked.rect.height(), 10);
        EXPECT_TRUE(QRect(QPoint(0, 0), box->size()).contains(unticked.rect));
        // At least half of its outline.
        EXPECT_GE(unticked.standingOut, unticked.rect.width() + unticked.rect.height())
            << unticked.standingOut << " of " << unticked.rect.width() << " x " << unticked.rect.height();
        box->setChecked(true);
        settle(50);
        const Indicator ticked = drawnIndicator(box);
        EXPECT_GE(ticked.standingOut, unticked.standingOut);
        EXPECT_NE(ticked.image, unticked.image);
        box->setChecked(was);
    }
    notice->close();
    settle(100);
}

// Every button of the program that shows an icon (the time line's transport, the 3D view's tool
// strip, the take library's row of tools, the plot's pause button...) is drawn grey when it cannot
// be used: its picture keeps markedly less ink than when it can.
TEST_F(SmallScreen, EveryIconButtonLooksDisabledWhenDisabled) {
    // The angle plot opens only for a node streaming; its widget stands in, in the program's look.
    tvplot2d plotter(0, 3, QStringList{"roll", "pitch", "yaw"}, QStringLiteral("angle"), QString(), QString(),
                     false);
    QWidget* plot = plotter.getPlotWidget();
    plot->resize(400, 300);
    plot->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plot));
    // The take library's tools show on the "动  画" tab.
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("actorModelTabs"));
    ASSERT_TRUE(tabs);
    const int tab = tabs->currentIndex();
    tabs->setCurrentIndex(1);
    settle(100);
    QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
    buttons += plot->findChildren<QAbstractButton*>();
    QStringList checked, alike;
    for (QAbstractButton* button : buttons) {
        if (button->icon().isNull() || !button->isVisible() || button->iconSize().isEmpty())
            continue;
        const bool was = button->isEnabled();
        // The program sets some buttons itself as it goes (the record button follows the suits
        // every quarter second): a look that such a change overtook is taken again.
        const auto inkWhen = [&](bool on) {
            double ink = -1;
            for (int tries = 0; tries < 5; ++tries) {
                button->setEnabled(on);
                settle(20);
                ink = iconInk(button);
                if (button->isEnabled() == on)
                    break;
            }
            return ink;
        };
        const double enabled = inkWhen(true);
        const double disabled = inkWhen(false);
        button->setEnabled(was);
        const QString name = button->objectName();
        // A button that shows no icon at all (a dock's title buttons while its tab is behind
        // another) has nothing to judge here.
        if (enabled < 1.0)
            continue;
        checked << name;
        if (disabled > enabled * DisabledInkShare)
            alike << QStringLiteral("%1 (ink %2 enabled, %3 disabled)")
                         .arg(name)
                         .arg(enabled, 0, 'f', 1)
                         .arg(disabled, 0, 'f', 1);
    }
    for (const char* name : {"_forwardPlayBtn", "_loopPlayBtn", "_recordBtn", "rollButton", "followButton",
                             "openFileBtn", "renameBtn", "deleteFileBtn", "plot_controlBtn"})
        EXPECT_TRUE(checked.contains(QLatin1String(name))) << name << " was not seen";
    EXPECT_TRUE(alike.isEmpty()) << alike.join(QStringLiteral("; ")).toStdString();
    tabs->setCurrentIndex(tab);
}

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}
