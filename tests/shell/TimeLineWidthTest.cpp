// The time line is never narrower than its numbers: with a take as long as the recorder lets one
// run, opened from the take library, at each rate of the frame-rate list and at the largest custom
// rate, every control of the time line stays whole at every width the main window can be given on
// this screen (CTest runs it at 1024 x 768, 1366 x 768 and 1920 x 1080). The window is the one the
// program sizes itself, and each rate is chosen on the combo by keys, as a user chooses it: the
// window has to follow the time line's new width from where the last rate left it.

#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRecordManage.h"
#include "CustomComboBox.h"
#include "MainView.h"
#include "ProgramLook.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TakeBytes.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"
#include "customFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

const QString LongTake = QStringLiteral("20261216_120000_Actor1");
// How long the window and its layout may take to follow a new size or rate.
constexpr int Deadline = 10000;
// The widths tried between the least and the screen's, besides each place where the layout
// changes and the pixels on either side of it.
constexpr int Step = 61;

QString takePath(const QString& base) {
    return QFileInfo(QString::fromStdString(TakeFolder) + base + QString::fromStdString(TakeSuffix))
        .absoluteFilePath();
}

// A sound take that ends at `last` seconds.
void writeTakeOfSeconds(const QString& base, double last) {
    const std::string bytes = TakeBytes()
                                  .header()
                                  .record(takeRecord("Hips", 0.0, KeyFrameData::Position, 0, 0.9, 0))
                                  .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
                                  .trailer(std::trunc(last * 1000 + 0.5) / 1000)
                                  .bytes;
    QDir().mkpath(QString::fromStdString(TakeFolder));
    QFile file(takePath(base));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
}

QRect inWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The item through which a layout, nested ones included, places w; null where none does.
QLayoutItem* itemOf(QLayout* layout, const QWidget* w) {
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w)
            return item;
        if (QLayoutItem* inner = itemOf(item->layout(), w))
            return inner;
    }
    return nullptr;
}

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

class TimeLineWidth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        writeTakeOfSeconds(LongTake, AnimationRecordManage::TakeLimit);
        SimulatedUsb::instance().reset();
        receiver = std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1},
                                                       SimulatedReceiver::Pacing::RealTime);
        receiver->addSuit(SimulatedSuit(3));
        SimulatedUsb::instance().plug(receiver);
        window = new Tarnwick;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QString rest = rest::waitForRest(window);
        ASSERT_TRUE(rest.isEmpty()) << "at start: " << rest.toStdString();
        startSize = window->size();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
        SimulatedUsb::instance().unplugAll();
        receiver.reset();
        SimulatedUsb::instance().reset();
    }

    static TimeLineDock* line() { return window->timeLineDock; }

    // The window has taken its size and every layout from it down to the time line's controls has
    // been laid out at it.
    static QString unsettled() {
        // The layouts' own requests, which the event loop delivers one level a turn, delivered now:
        // until the last reaches the window, its least width is an old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The window's layout leaves out the menu bar.
        const QRect laid = window->layout()->geometry();
        if (laid.width() != window->width() || laid.bottom() != window->rect().bottom())
            return QStringLiteral("the window is %1 px wide, its layout %2 px")
                .arg(window->width())
                .arg(window->layout()->geometry().width());
        // The dock's own layout keeps no geometry: its content reaches the docked dock's right
        // edge (its title bar stands at its left).
        QWidget* content = line()->widget();
        if (content->geometry().right() != line()->rect().right())
            return QStringLiteral("the time line's content is %1 px wide at %2 in a dock of %3 px")
                .arg(content->width())
                .arg(content->x())
                .arg(line()->width());
        if (content->layout()->geometry() != content->rect())
            return QStringLiteral("the time line's content is %1 x %2, its layout %3 x %4")
                .arg(content->width())
                .arg(content->height())
                .arg(content->layout()->geometry().width())
                .arg(content->layout()->geometry().height());
        if (window->minimumSize() != window->minimumSizeHint())
            return QStringLiteral("the window's least width %1 px is not yet its layout's %2")
                .arg(window->minimumWidth())
                .arg(window->minimumSizeHint().width());
        if (window->width() < window->minimumSizeHint().width())
            return QStringLiteral("the window is %1 px wide, less than its least %2")
                .arg(window->width())
                .arg(window->minimumSizeHint().width());
        return QString();
    }
    static void waitSettled(const QString& after) {
        ASSERT_TRUE(waitUntil([] { return unsettled().isEmpty(); }, Deadline))
            << "after " << after.toStdString() << " the window did not settle: " << unsettled().toStdString();
    }

    // The long take, opened from the take library.
    static void openLongTake() {
        if (window->mainView->replayMode == 1 &&
            qint64(line()->sliderWidget()->slider->rangeEnd) ==
                qint64(AnimationRecordManage::TakeLimit * line()->currentFps()))
            return;
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("actorModelTabs"));
        ASSERT_TRUE(tabs);
        tabs->setCurrentIndex(1);
        AnimationManager* library = window->actorOperationsDock->animationManager;
        QTreeWidgetItem* row = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (row = library->findRow(takePath(LongTake))) != nullptr; }, Deadline))
            << "the take library did not list the long take";
        QTreeWidget* tree = library->takeTree();
        tree->scrollToItem(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(row).center());
        ASSERT_TRUE(waitUntil([&] { return library->openButton()->isEnabled(); }, Deadline))
            << "the open button stayed grey with the long take chosen";
        QTest::mouseClick(library->openButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [] {
                return window->mainView->replayMode == 1 &&
                       qint64(line()->sliderWidget()->slider->rangeEnd) ==
                           qint64(AnimationRecordManage::TakeLimit * line()->currentFps());
            },
            Deadline))
            << "the long take did not open";
        waitSettled(QStringLiteral("the long take opened"));
    }

    // An entry of the frame-rate list chosen by keys on the closed combo, as a user steps through
    // its entries; for Custom, the largest rate its field takes, nines typed until it refuses more.
    static void chooseRate(int entry) {
        CustomComboBox* rates = line()->frameRateBox();
        if (entry == rates->count() - 1) {
            QTimer::singleShot(0, line()->customFrameRateDialog, [] {
                auto* field = line()->customFrameRateDialog->findChild<QLineEdit*>("lineEdit");
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(field, QString(20, QLatin1Char('9')));
                QTest::mouseClick(line()->customFrameRateDialog->findChild<QPushButton*>("_confirmBtn"),
                                  Qt::LeftButton);
            });
        }
        rates->setFocus();
        while (rates->currentIndex() != entry)
            QTest::keyClick(rates, rates->currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
    }

    // Every control of the time line whole: inside each widget it stands in and inside the window,
    // clear of the operations dock, and no narrower than it needs.
    static QStringList cutControls() {
        QStringList faults;
        QWidget* content = line()->widget();
        const QRect ops =
            window->actorOperationsDock->isVisible() && !window->actorOperationsDock->isFloating()
                ? window->actorOperationsDock->geometry()
                : QRect();
        if (content->width() < content->minimumSizeHint().width())
            faults << QStringLiteral("the time line is %1 px wide, it needs %2")
                          .arg(content->width())
                          .arg(content->minimumSizeHint().width());
        for (QWidget* w : content->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->isWindow() || w->size().isEmpty())
                continue;
            const QString name = nameOf(w->parentWidget()) + QLatin1Char('/') + nameOf(w);
            const QRect at = inWindow(w);
            // Across: what this window's width decides.
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
                const QRect room = inWindow(p);
                if (at.left() < room.left() || at.right() > room.right()) {
                    faults << QStringLiteral("%1: cut by %2, %3 of its %4 px shown")
                                  .arg(name, nameOf(p))
                                  .arg(std::min(at.right(), room.right()) - std::max(at.left(), room.left()) +
                                       1)
                                  .arg(at.width());
                    break;
                }
                if (p->isWindow())
                    break;
            }
            if (ops.intersects(at))
                faults << QStringLiteral("%1: %2 px of it under the operations dock")
                              .arg(name)
                              .arg(ops.intersected(at).width());
            // What a layout gives it: no less than it needs (a combo's widest entry, a slider's handle).
            if (QLayoutItem* item = itemOf(w->parentWidget()->layout(), w)) {
                const int needs = item->minimumSize().width();
                if (w->width() < needs)
                    faults
                        << QStringLiteral("%1: %2 px wide, it needs %3").arg(name).arg(w->width()).arg(needs);
            }
        }
        return faults;
    }

    // Where the window's parts stand: the time line's place, and which of the window's parts are at
    // their least width. A narrower window takes its pixels from another part where this changes.
    static QString layoutAt() {
        QString s = window->corner(Qt::BottomRightCorner) == Qt::BottomDockWidgetArea
                        ? QStringLiteral("under")
                        : QStringLiteral("beside");
        QList<QWidget*> parts{window->centralWidget()};
        for (QDockWidget* dock : window->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dock->isVisible() && !dock->isFloating())
                parts << dock;
        for (QWidget* part : parts)
            s += QLatin1Char(' ') + nameOf(part) +
                 (part->width() <= std::max(part->minimumWidth(), part->minimumSizeHint().width())
                      ? QStringLiteral(":least")
                      : QString());
        return s;
    }

    static Tarnwick* window;
    static std::shared_ptr<SimulatedReceiver> receiver;
    // The size the program gave the window at start, which a window manager gives back on restore.
    static QSize startSize;
};

Tarnwick* TimeLineWidth::window = nullptr;
QSize TimeLineWidth::startSize;
std::shared_ptr<SimulatedReceiver> TimeLineWidth::receiver;

} // namespace

// Runs first, on the window as the program sized it at start: the custom top rate chosen there
// widens the time line past its room beside the operations dock, and the window has to grow to
// it within the screen, or the time line move under that dock, without taking that dock's height.
TEST_F(TimeLineWidth, TheTopRateGrowsTheWindowOrMovesTheTimeLineUnder) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    openLongTake();
    if (HasFatalFailure())
        return;
    const int wasWidth = window->width();
    const int opsHeight = window->actorOperationsDock->height();
    const bool wasBeside = window->corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea;
    CustomComboBox* rates = line()->frameRateBox();
    chooseRate(rates->count() - 1);
    ASSERT_EQ(rates->currentText(),
              TimeLineDock::choiceText(line()->customFrameRateDialog->largestValue(), "fps"))
        << "the custom rate did not take the largest value";
    const qint64 frames = qint64(AnimationRecordManage::TakeLimit * line()->currentFps());
    ASSERT_TRUE(
        waitUntil([&] { return qint64(line()->sliderWidget()->slider->rangeEnd) == frames; }, Deadline))
        << "at the top rate the take did not span its " << frames << " frames";
    waitSettled(QStringLiteral("the top rate"));
    const bool beside = window->corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea;
    std::printf("screen %d: the window %d px wide, time line %s; at the top rate %d px wide, time line %s\n",
                screen.width(), wasWidth, wasBeside ? "beside" : "under", window->width(),
                beside ? "beside" : "under");
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << "the window grew past the screen: " << window->frameGeometry().left() << ".."
        << window->frameGeometry().right() << " on a screen of " << screen.width();
    const QStringList faults = cutControls();
    EXPECT_TRUE(faults.isEmpty()) << "window " << window->width() << " px wide, " << layoutAt().toStdString()
                                  << ": " << faults.join(QStringLiteral("; ")).toStdString();
    // Its pages keep the height they had: a time line moved under it takes that height away.
    EXPECT_GE(window->actorOperationsDock->height(), opsHeight)
        << "the operations dock lost height at the top rate, " << layoutAt().toStdString() << ", window "
        << window->width() << " x " << window->height();
    EXPECT_GE(window->actorOperationsDock->width(), window->actorOperationsDock->minimumSizeHint().width())
        << "the operations dock is narrower than it needs at the top rate";
}

// At the custom top rate, maximized and restored as a window manager restores it: the size the
// window had at start given back, placed under the manager's title bar, and the state changed in the
// same turn. The window grows back to hold the time line beside where it grew at the top rate,
// every control whole, and it stands within the screen.
TEST_F(TimeLineWidth, ARestoredWindowHoldsTheTimeLineAgain) {
    // Where openbox places a restored window at 1024 x 768, under its title bar.
    constexpr int PlacedAt = 39;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    openLongTake();
    if (HasFatalFailure())
        return;
    CustomComboBox* rates = line()->frameRateBox();
    const QString top = TimeLineDock::choiceText(line()->customFrameRateDialog->largestValue(), "fps");
    if (rates->currentIndex() != rates->count() - 1 || rates->currentText() != top)
        chooseRate(rates->count() - 1);
    ASSERT_EQ(rates->currentText(), top) << "the custom rate did not take the largest value";
    waitSettled(QStringLiteral("the top rate"));
    const bool beside = window->corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea;
    const int grown = window->width();
    const int opsHeight = window->actorOperationsDock->height();

    window->showMaximized();
    QString rest = rest::waitForRest(window);
    ASSERT_TRUE(rest.isEmpty()) << "maximized: " << rest.toStdString();
    ASSERT_TRUE(window->windowState() & Qt::WindowMaximized) << "the window did not take the maximized state";
    // The state first: Qt takes a size set on a maximized window as the end of that state.
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    window->setGeometry(QRect(QPoint(screen.left(), screen.top() + PlacedAt), startSize));
    rest = rest::waitForRest(window);
    ASSERT_TRUE(rest.isEmpty()) << "restored: " << rest.toStdString();
    waitSettled(QStringLiteral("the restore"));
    const QRect frame = window->frameGeometry();
    std::printf("screen %d: at the top rate %d px wide, time line %s; restored from %d x %d: %d,%d %d x %d, "
                "time line %s\n",
                screen.width(), grown, beside ? "beside" : "under", startSize.width(), startSize.height(),
                frame.x(), frame.y(), frame.width(), frame.height(),
                window->corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea ? "beside" : "under");
    if (beside) {
        EXPECT_EQ(window->corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea)
            << "restored " << window->width() << " px wide, the time line stayed under the operations dock";
        EXPECT_GE(window->width(), std::min(grown, screen.width()))
            << "restored, the window did not grow back to hold the time line beside";
        EXPECT_GE(window->actorOperationsDock->height(), opsHeight)
            << "restored, the operations dock lost height, " << layoutAt().toStdString();
    }
    EXPECT_TRUE(screen.contains(frame))
        << "restored, the window stands at " << frame.x() << "," << frame.y() << " " << frame.width() << " x "
        << frame.height() << ", out of the screen's " << screen.width() << " x " << screen.height();
    const QStringList faults = cutControls();
    EXPECT_TRUE(faults.isEmpty()) << "restored, window " << window->width() << " px wide, "
                                  << layoutAt().toStdString() << ": "
                                  << faults.join(QStringLiteral("; ")).toStdString();
}

TEST_F(TimeLineWidth, EveryControlIsWholeAtEveryWidthAndRate) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    openLongTake();
    if (HasFatalFailure())
        return;

    CustomComboBox* rates = line()->frameRateBox();
    // From the list's first rate. The last entry is Custom, or the custom rate chosen before.
    chooseRate(0);
    const int custom = rates->count() - 1;
    const QString top = TimeLineDock::choiceText(line()->customFrameRateDialog->largestValue(), "fps");
    ASSERT_TRUE(rates->itemText(custom) == QStringLiteral("Custom") || rates->itemText(custom) == top)
        << "the list's last entry reads " << rates->itemText(custom).toStdString();
    int judged = 0;
    for (int entry = 0; entry < rates->count(); ++entry) {
        chooseRate(entry);
        const QString rate = rates->currentText();
        if (entry == custom) {
            ASSERT_EQ(rate, top) << "the custom rate did not take the largest value";
        }
        const qint64 frames = qint64(AnimationRecordManage::TakeLimit * line()->currentFps());
        ASSERT_TRUE(
            waitUntil([&] { return qint64(line()->sliderWidget()->slider->rangeEnd) == frames; }, Deadline))
            << "at " << rate.toStdString() << " the take did not span its " << frames << " frames";
        waitSettled(rate);
        SCOPED_TRACE(rate.toStdString());
        // What the program needs at this rate, for the README.
        std::printf("screen %d, %s: the time line needs %d px; the window is %d px wide, at least %d\n",
                    screen.width(), qPrintable(rate), line()->minimumSizeHint().width(), window->width(),
                    window->minimumWidth());
        EXPECT_TRUE(screen.contains(window->frameGeometry()))
            << "the window grew past the screen: " << window->frameGeometry().left() << ".."
            << window->frameGeometry().right() << " on a screen of " << screen.width();

        // As the user meets it, at the width the window has now.
        const QStringList faults = cutControls();
        EXPECT_TRUE(faults.isEmpty())
            << "just chosen, window " << window->width() << " px wide, " << layoutAt().toStdString() << ": "
            << faults.join(QStringLiteral("; ")).toStdString();
        const int height = window->height();
        std::map<int, QString> seen;
        const auto judge = [&](int width) {
            if (seen.count(width))
                return seen[width];
            window->resize(width, height);
            waitSettled(QStringLiteral("%1 px at %2").arg(width).arg(rate));
            const QStringList faults = cutControls();
            EXPECT_TRUE(faults.isEmpty())
                << "window " << window->width() << " px wide, " << layoutAt().toStdString() << ": "
                << faults.join(QStringLiteral("; ")).toStdString();
            ++judged;
            return seen[width] = layoutAt();
        };
        // The program's least width: the window goes no narrower.
        const int least = window->minimumSizeHint().width();
        const int widest = screen.width() - (window->frameGeometry().width() - window->width());
        ASSERT_LE(least, widest) << "the window cannot fit the screen at " << rate.toStdString();
        std::vector<int> widths;
        for (int w = widest; w > least; w -= Step)
            widths.push_back(w);
        widths.push_back(least);
        judge(widths.front());
        for (size_t i = 1; i < widths.size(); ++i) {
            const QString now = judge(widths[i]);
            // Each place between the two where the layout changes, to the pixel, and the pixels
            // either side of it.
            for (int from = widths[i - 1]; judge(from) != now;) {
                const QString was = judge(from);
                int wide = from, narrow = widths[i];
                while (wide - narrow > 1) {
                    const int mid = (wide + narrow) / 2;
                    (judge(mid) == was ? wide : narrow) = mid;
                }
                judge(narrow - 1 >= least ? narrow - 1 : narrow);
                judge(wide + 1 <= widest ? wide + 1 : wide);
                std::printf("screen %d, %s: from %d px %s, from %d px %s\n", screen.width(), qPrintable(rate),
                            wide, qPrintable(judge(wide)), narrow, qPrintable(judge(narrow)));
                from = narrow;
            }
        }
        // Left at its least width: the next rate starts from there.
        window->resize(least, height);
        waitSettled(QStringLiteral("back to the least width at %1").arg(rate));
        if (HasFatalFailure())
            return;
    }
    std::printf("%d widths judged\n", judged);
}

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}
