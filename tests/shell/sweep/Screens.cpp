// The table of screens: how a user opens each, in the order a user meets them, and the sweep of
// one screen (its steps, the look while it is up, its closing).

#include "Screens.h"
#include "AboutBrindlewave.h"
#include "ActorDetailWidget.h"
#include "ActorItem.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRecordManage.h"
#include "AnimationRename.h"
#include "CalibrationNoticeDialog.h"
#include "Checker.h"
#include "ConfigureDialog.h"
#include "CustomComboBox.h"
#include "ExportFileDialog.h"
#include "GlobalObjectManage.h"
#include "LCDNumber.h"
#include "Limits.h"
#include "MainView.h"
#include "PlotShowerDock.h"
#include "ScrollBar.h"
#include "SeriousWarnDialog.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "StandPosWidget.h"
#include "Sweep.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "USBManager.h"
#include "UpdateNodeDialog.h"
#include "WaitUntil.h"
#include "WindowAtRest.h"
#include "customFrame.h"
#include "frameDataBuffer.h"
#include "setBoneWidget.h"
#include "tvusb.h"
#include "tvusbRecords.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace sweep {

namespace {

// The screen being looked at, for the pictures' names.
QString currentScreen;

} // namespace

// Every page of every tab widget in the form, reached by its tab as a user does. The clicks and
// waits run the event loop: the form and its tab widgets are held, and each is turned only while
// it is there.
QStringList checkEveryPage(QWidget* shownForm) {
    const QPointer<QWidget> form(shownForm);
    QStringList found = Checker(form).run();
    if (!form)
        return found;
    for (const QPointer<QTabWidget>& tabs : held(form->findChildren<QTabWidget*>())) {
        if (!form)
            break;
        if (!tabs || !tabs->isVisibleTo(form))
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; tabs && form && i < tabs->count(); ++i) {
            if (i == current)
                continue;
            QTabBar* bar = tabs->tabBar();
            if (bar->isVisible())
                click(bar, bar->tabRect(i).center());
            else
                tabs->setCurrentIndex(i);
            if (!waitFor(
                    QStringLiteral("turn %1 to its page %2").arg(where(tabs)).arg(i),
                    [&] { return !tabs || tabs->currentIndex() == i; }, rest::Deadline))
                break;
            if (!tabs || !form)
                break;
            if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
                form->window()->grab().save(
                    QString("%1/%2-%3-%4.png").arg(pictures, currentScreen, tabs->objectName()).arg(i));
            found << Checker(form).run();
        }
        if (!tabs)
            continue;
        QTabBar* bar = tabs->tabBar();
        if (bar->isVisible())
            click(bar, bar->tabRect(current).center());
        else
            tabs->setCurrentIndex(current);
        settle(20);
    }
    found.removeDuplicates();
    return found;
}

QStringList sweep(const Screen& screen) {
    QStringList found;
    bool looked = false;
    QElapsedTimer since;
    since.start();
    // A screen that runs its own modal loop (a dialog, a popup menu) is looked at inside it; any
    // other once the user's steps are done.
    bool opened = false;
    // A poll still waiting when the sweep of this screen has given up finds it gone.
    const auto alive = std::make_shared<bool>(true);
    std::function<void()> poll = [&, alive] {
        if (!*alive)
            return;
        QWidget* form = screen.shown ? screen.shown() : nullptr;
        // A step that failed leaves whatever is open unlooked at, and closed.
        if (!failedSteps.isEmpty()) {
            if (QWidget* other = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                   : QApplication::activeModalWidget())
                other->close();
            else if (!opened)
                QTimer::singleShot(20, poll);
            return;
        }
        const bool inItsLoop = QApplication::activeModalWidget() || QApplication::activePopupWidget();
        if (!form || (!opened && !inItsLoop)) {
            if (since.elapsed() < ScreenDeadline) {
                QTimer::singleShot(20, poll);
            } else if (QWidget* other = QApplication::activePopupWidget()
                                            ? QApplication::activePopupWidget()
                                            : QApplication::activeModalWidget()) {
                // Something else holds the user: it goes, so that the sweep goes on.
                other->close();
            }
            return;
        }
        looked = true;
        // Views lay their rows out a moment after they show. The screen is held across the waits
        // and looks: one that closed by itself meanwhile is said to have gone.
        const QPointer<QWidget> kept(form);
        const auto gone = [&] {
            if (kept)
                return false;
            step(false, QStringLiteral("look at %1: it closed before it was looked at")
                            .arg(QString::fromStdString(screen.name)));
            return true;
        };
        if (const QString restless = rest::waitForRest(kept->window()); !restless.isEmpty()) {
            step(false, QStringLiteral("look at %1: %2").arg(QString::fromStdString(screen.name), restless));
            if (kept)
                screen.close(kept);
            return;
        }
        if (gone())
            return;
        // Pictures of each screen, for a person to look at.
        const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES");
        if (!pictures.isEmpty()) {
            QDir().mkpath(pictures);
            kept->window()->grab().save(pictures + QLatin1Char('/') + QString::fromStdString(screen.name) +
                                        ".png");
        }
        found << (screen.everyPage ? checkEveryPage(kept) : Checker(kept).run());
        if (screen.extra && !gone())
            found << screen.extra(kept);
        // Last, as a user ends an edit: Return in each of its fields.
        if (!gone())
            found << Checker(kept).returnInFields();
        found << windowFits();
        if (kept)
            screen.close(kept);
        else
            found << QStringLiteral("%1 closed as Return was pressed in its fields")
                         .arg(QString::fromStdString(screen.name));
    };
    failedSteps.clear();
    currentScreen = QString::fromStdString(screen.name);
    // What the screen waits for does not hold before its steps: else they could do nothing at all
    // and the screen would still be looked at.
    if (screen.open && screen.shown && screen.shown())
        step(false, QStringLiteral("open %1: it showed before its steps were taken")
                        .arg(QString::fromStdString(screen.name)));
    QTimer::singleShot(0, poll);
    if (screen.open && failedSteps.isEmpty())
        screen.open();
    opened = true;
    waitUntil([&] { return looked || !failedSteps.isEmpty() || since.elapsed() > ScreenDeadline; },
              ScreenDeadline + 5000);
    settle(100);
    *alive = false;
    if (!looked && failedSteps.isEmpty())
        step(false, QStringLiteral("wait until %1 shows: not there after %2 s")
                        .arg(QString::fromStdString(screen.name))
                        .arg(ScreenDeadline / 1000));
    found << failedSteps;
    found << windowFits();
    found.removeDuplicates();
    return found;
}

// A hook on the main window that waits until it is shown and settled.
QWidget* mainWindowWhen(const std::function<bool()>& ready) {
    return ready() ? window() : nullptr;
}

// The dock's cable plugged or pulled as a user does, until the program has seen it: the device
// library reports the dock (its device 1) with the count it finds.
bool plugDockAndWait(bool plugged) {
    USBManager* devices = window()->usbDevice->getUsbManager();
    const auto seen = std::make_shared<std::atomic<int>>(-1);
    const QMetaObject::Connection reports =
        QObject::connect(devices, &USBManager::deviceLinkStatusChanged, window(), [seen](int which, int count) {
            if (which == 1)
                *seen = count;
        });
    plugDock(plugged);
    const bool done = waitFor(plugged ? QStringLiteral("plug the charging dock in: the program reports no dock")
                                      : QStringLiteral("pull the charging dock: the program still reports one"),
                              [&] { return plugged ? *seen > 0 : *seen == 0; }, rest::Deadline);
    QObject::disconnect(reports);
    return done;
}

// The firmware dialog as a user opens it, once it is up with its start button grey.
QWidget* firmwareDialogGrey() {
    UpdateNodeDialog* dialog = window()->updateNodeDialog;
    return dialog->isVisible() && !dialog->updateButton()->isEnabled() ? dialog : nullptr;
}

// The status queries the busy dock had answered when the firmware dialog was opened.
size_t queriesAtOpening = 0;


// What a node on its charger reports as its battery.
constexpr int ChargingReport = 101;

// Every node of the suit with gloves (package 3) reporting `battery` in its own frames from its
// next sample on, as a node does when it is put on its charger; -1 gives each its own again. The
// suit keeps streaming, so no node falls silent and is taken for lost while the screen is looked at.
void reportBattery(int battery) {
    for (uint8_t node : SimulatedSuit::bodyNodes(17))
        receiver->setNodeBattery(3u << 8 | node, battery);
    for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
        receiver->setNodeBattery(3u << 8 | finger, battery);
}

// Whether every node row of the suit with gloves shows `text` in its battery column.
int rowsShowing(const QString& text) {
    const QPointer<QTreeWidget> tree =
        window()->actorListDock->findActorItem(3)->detailWidget()->findChild<QTreeWidget*>();
    return tree ? tree->findItems(text, Qt::MatchRecursive, 2).size() : 0;
}

// The node rows were turned to charging and the actor list scrolled to its end.
bool chargingStepsDone = false;
// Set once the largest values of the devices are shown.
bool largestStepsDone = false;

std::vector<Screen> screens() {
    const QString longMessage = QString::fromUtf8("导出失败：无法创建文件 ") +
                                QString(280, QLatin1Char('x')) + QStringLiteral(".bvh");
    return {
        // The notice is up as the program starts: no step brings it.
        {"StartsWithTheCalibrationNotice", nullptr,
         [] { return static_cast<QWidget*>(shownWindow<CalibrationNoticeDialog>()); },
         [](QWidget* notice) { click(static_cast<CalibrationNoticeDialog*>(notice)->finishBtn); },
         [](QWidget* form) {
             // Its pages in turn, by its own "next" button.
             const QPointer<CalibrationNoticeDialog> notice = static_cast<CalibrationNoticeDialog*>(form);
             QStringList found;
             for (int step = 0; step < 3 && notice && notice->nextBtn->isEnabled(); ++step) {
                 click(notice->nextBtn);
                 settle(50);
                 found << Checker(notice).run();
             }
             return found;
         },
         false},
        // The program starts in live mode.
        {"LiveMode", nullptr,
         [] { return mainWindowWhen([] { return window()->mainView->replayMode == 0; }); }, [](QWidget*) {}},
        {"NodeTablesWithFingersCharging",
         [] {
             // Held across the waits: the program may rebuild the actor's rows meanwhile.
             const QPointer<ActorDetailWidget> detail =
                 window()->actorListDock->findActorItem(3)->detailWidget();
             const QPointer<QTreeWidget> tree = detail->findChild<QTreeWidget*>();
             tree->expandAll();
             chargingStepsDone = false;
             reportBattery(ChargingReport);
             const bool charging = waitFor(
                 QStringLiteral("every node row of the suit with gloves shows charging, as its nodes report"),
                 [&] { return tree && rowsShowing(QString::fromUtf8("充电中")) == 17 + 16; }, rest::Deadline);
             // Scrolled to the end, so that the scroll bar takes its width from the columns.
             const QPointer<QTreeWidget> list =
                 window()->actorListDock->findChild<QTreeWidget*>("ActorTreeWidget");
             chargingStepsDone = charging && waitFor(
                                                 QStringLiteral("scroll the actor list to its end"),
                                                 [&] {
                                                     if (!list)
                                                         return false;
                                                     list->scrollToBottom();
                                                     QScrollBar* bar = list->verticalScrollBar();
                                                     return bar->isVisible() && bar->maximum() > 0 &&
                                                            bar->value() == bar->maximum();
                                                 },
                                                 rest::Deadline);
         },
         // Once both steps are done (the extra check counts the rows again as they are looked at).
         [] { return mainWindowWhen([] { return chargingStepsDone; }); },
         [](QWidget*) {
             reportBattery(-1);
             window()
                 ->actorListDock->findActorItem(3)
                 ->detailWidget()
                 ->findChild<QTreeWidget*>()
                 ->collapseAll();
         },
         [](QWidget*) {
             QStringList found;
             const QPointer<QTreeWidget> tree =
                 window()->actorListDock->findActorItem(3)->detailWidget()->findChild<QTreeWidget*>();
             int charging = 0;
             waitUntil(
                 [&] {
                     if (!tree)
                         return false;
                     charging = tree->findItems(QString::fromUtf8("充电中"), Qt::MatchRecursive, 2).size();
                     return charging == 17 + 16;
                 },
                 rest::Deadline);
             if (charging != 17 + 16)
                 found << QString("%1 of the 33 node rows show charging").arg(charging);
             QScrollBar* bar =
                 window()->actorListDock->findChild<QTreeWidget*>("ActorTreeWidget")->verticalScrollBar();
             if (!bar->isVisible() || bar->value() != bar->maximum() || bar->maximum() == 0)
                 found << QStringLiteral("the actor list does not scroll to its end");
             return found;
         },
         false},
        // The numbers that come from the devices and the user at the largest values they can take:
        // every node of the suit with gloves reporting the most battery its frame record carries,
        // the device library counting as many receivers as its count holds, the calibration bars
        // at their maximum and a bone length the largest its cell lets a user type.
        {"LargestValuesFromData",
         [] {
             largestStepsDone = false;
             // The most battery a frame record carries, reported by every node of the suit itself.
             const int battery = std::numeric_limits<decltype(SensorFrame::battery)>::max();
             reportBattery(battery);
             const bool quiet = waitFor(
                 QStringLiteral("every node row of the suit with gloves shows %1%, as its nodes report").arg(battery),
                 [&] { return rowsShowing(QString::number(battery) + QLatin1Char('%')) == 17 + 16; },
                 rest::Deadline);
             // As the device library reports the receivers it has open.
             USBManager* devices = window()->usbDevice->getUsbManager();
             emit devices->deviceLinkStatusChanged(
                 0, std::numeric_limits<decltype(devices->receiverCount())>::max());
             if (!quiet || !showOperationsTab(0))
                 return;
             for (QProgressBar* bar : {window()->actorOperationsDock->standPosWidget->zPoseBar(),
                                       window()->actorOperationsDock->standPosWidget->iPoseBar()})
                 bar->setValue(bar->maximum());
             settle(50);
             largestStepsDone = true;
         },
         [] { return mainWindowWhen([] { return largestStepsDone; }); },
         [](QWidget*) {
             reportBattery(-1);
             USBManager* devices = window()->usbDevice->getUsbManager();
             emit devices->deviceLinkStatusChanged(0, devices->receiverCount());
             for (QProgressBar* bar : {window()->actorOperationsDock->standPosWidget->zPoseBar(),
                                       window()->actorOperationsDock->standPosWidget->iPoseBar()})
                 bar->setValue(bar->minimum());
         },
         [](QWidget*) {
             QStringList found;
             const QString battery =
                 QString::number(std::numeric_limits<decltype(SensorFrame::battery)>::max()) +
                 QLatin1Char('%');
             auto* tree =
                 window()->actorListDock->findActorItem(3)->detailWidget()->findChild<QTreeWidget*>();
             const int rows = tree->findItems(battery, Qt::MatchRecursive, 2).size();
             if (rows != 17 + 16)
                 found << QStringLiteral("%1 of the 33 node rows show %2").arg(rows).arg(battery);
             // The largest length a bone's cell takes: every text its rule accepts, key by key.
             if (!showOperationsTab(2))
                 return found;
             auto* table = window()->actorOperationsDock->boneWidget->findChild<QTableWidget*>(
                 QStringLiteral("bonesDataTable"));
             QLineEdit* cell = nullptr;
             for (int row = 0; table && row < table->rowCount() && !cell; ++row)
                 if (auto* edit = qobject_cast<QLineEdit*>(table->cellWidget(row, 0));
                     edit && !edit->isReadOnly())
                     cell = edit;
             if (!cell || !cell->validator())
                 return found << QStringLiteral("no bone length cell a user may type into");
             QString largest;
             std::function<void(const QString&)> walk = [&](const QString& text) {
                 for (const QChar key : QStringLiteral("0123456789.")) {
                     QString next = text + key;
                     int at = next.size();
                     const QValidator::State state = cell->validator()->validate(next, at);
                     if (state == QValidator::Invalid || next.size() > 12)
                         continue;
                     if (state == QValidator::Acceptable &&
                         (largest.isEmpty() || next.toDouble() > largest.toDouble() ||
                          (next.toDouble() == largest.toDouble() && next.size() > largest.size())))
                         largest = next;
                     walk(next);
                 }
             };
             walk(QString());
             auto* area =
                 window()->actorOperationsDock->findChild<QScrollArea*>(QStringLiteral("boneScrollArea"));
             if (area)
                 area->ensureWidgetVisible(cell);
             settle(20);
             const QString before = cell->text();
             click(cell);
             typeOver(cell, largest);
             QTest::keyClick(cell, Qt::Key_Return);
             waitUntil([&] { return cell->text() == largest; }, rest::Deadline);
             if (cell->text() != largest)
                 found << QStringLiteral("the bone length typed as %1 reads %2").arg(largest, cell->text());
             found << Checker(window()->actorOperationsDock).run();
             typeOver(cell, before);
             QTest::keyClick(cell, Qt::Key_Return);
             settle(20);
             return found;
         },
         false},
        {"EveryMenu", nullptr, [] { return static_cast<QWidget*>(window()); }, [](QWidget*) {},
         [](QWidget*) {
             QStringList found;
             const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
             QMenuBar* bar = window()->menuBar();
             for (QAction* title : bar->actions()) {
                 // A menu with nothing to show does not open.
                 const QList<QAction*> items = title->menu() ? title->menu()->actions() : QList<QAction*>();
                 if (std::none_of(items.begin(), items.end(), [](QAction* a) { return a->isVisible(); }))
                     continue;
                 // A click that comes while the bar still winds down the last menu is lost: the
                 // user clicks again.
                 for (int tries = 0; tries < 3 && !QApplication::activePopupWidget(); ++tries) {
                     click(bar, bar->actionGeometry(title).center());
                     waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 300);
                 }
                 // Held across the waits and the look: a menu closed meanwhile is said to have gone.
                 const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 if (!menu) {
                     found << QString("menu \"%1\" did not open").arg(shownText(title->text()));
                     continue;
                 }
                 const auto gone = [&] {
                     if (menu && menu->isVisible())
                         return false;
                     found << QString("menu \"%1\" closed by itself while it was looked at")
                                  .arg(shownText(title->text()));
                     return true;
                 };
                 if (!screen.contains(menu->geometry()))
                     found << QString("menu \"%1\" reaches past the screen").arg(shownText(title->text()));
                 settle(50);
                 if (gone())
                     continue;
                 if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
                     menu->grab().save(
                         QString("%1/EveryMenu-%2.png").arg(pictures).arg(bar->actions().indexOf(title)));
                 found << Checker(menu).run();
                 if (gone())
                     continue;
                 // Escape closes the menu; a second one takes the keyboard off the menu bar.
                 QTest::keyClick(menu, Qt::Key_Escape);
                 waitUntil([] { return !QApplication::activePopupWidget(); }, 2000);
                 QTest::keyClick(bar, Qt::Key_Escape);
                 settle(50);
             }
             return found;
         },
         false},
        {"TakeOpenedInTheLibrary",
         [] {
             if (clickTakeRow(TakeStamp + QStringLiteral("Actor1")))
                 click(library()->openButton());
         },
         [] {
             return mainWindowWhen([] {
                 return window()->mainView->replayMode == 1 &&
                        int(window()->timeLineDock->sliderWidget()->slider->rangeEnd) == LongTakeFrames;
             });
         },
         [](QWidget*) {}},
        {"RangeGripEditors",
         [] {
             ScrollBar* bar = window()->timeLineDock->sliderWidget()->rangeBar;
             QTest::mouseDClick(bar->rightLabel, Qt::LeftButton, Qt::NoModifier,
                                bar->rightLabel->rect().center());
             settle(50);
         },
         [] {
             return window()->timeLineDock->sliderWidget()->rangeBar->rightEdit->isEnabled() ? window()
                                                                                             : nullptr;
         },
         [](QWidget*) {},
         [](QWidget*) {
             QStringList found;
             // The bar and its editors are held across the typing and the looks.
             const QPointer<ScrollBar> bar = window()->timeLineDock->sliderWidget()->rangeBar;
             const auto gone = [&] {
                 if (bar && bar->rightEdit && bar->leftEdit)
                     return false;
                 found << QStringLiteral("the range bar's editors went while they were typed in");
                 return true;
             };
             // Five digits, as typed; then the right end 305 and the left 30.
             typeOver(bar->rightEdit, QStringLiteral("12345"));
             found << Checker(window()->timeLineDock).run();
             if (gone())
                 return found;
             typeOver(bar->rightEdit, QStringLiteral("305"));
             if (gone())
                 return found;
             QTest::keyClick(bar->rightEdit, Qt::Key_Return);
             settle(50);
             if (gone())
                 return found;
             QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier,
                                bar->leftLabel->rect().center());
             settle(50);
             if (gone())
                 return found;
             typeOver(bar->leftEdit, QStringLiteral("30"));
             found << Checker(window()->timeLineDock).run();
             if (gone())
                 return found;
             QTest::keyClick(bar->leftEdit, Qt::Key_Return);
             const QPointer<Slider> slider = window()->timeLineDock->sliderWidget()->slider;
             waitUntil([&] { return !slider || (slider->rangeStart == 30 && slider->rangeEnd == 305); },
                       rest::Deadline);
             if (!slider)
                 return found << QStringLiteral("the time line's slider went while its range was typed");
             if (slider->rangeStart != 30 || slider->rangeEnd != 305)
                 found << QString("the range typed at the grips is %1..%2, not 30..305")
                              .arg(slider->rangeStart)
                              .arg(slider->rangeEnd);
             found << Checker(window()->timeLineDock).run();
             return found;
         },
         false},
        {"FrameCounterEditors",
         [] {
             LCDNumber* counter = window()->timeLineDock->frameDisplay();
             QTest::mouseDClick(counter, Qt::LeftButton, Qt::NoModifier, QPoint(20, counter->height() / 2));
             settle(50);
         },
         [] { return window()->timeLineDock->frameDisplay()->wholeEditor->isVisible() ? window() : nullptr; },
         [](QWidget*) {},
         [](QWidget*) {
             QStringList found;
             // The counter and its editors are held across the typing and the looks.
             const QPointer<LCDNumber> counter = window()->timeLineDock->frameDisplay();
             const auto gone = [&] {
                 if (counter && counter->wholeEditor && counter->hundredthsEditor)
                     return false;
                 found << QStringLiteral("the frame counter's editors went while they were typed in");
                 return true;
             };
             typeOver(counter->wholeEditor, QStringLiteral("12345"));
             found << Checker(window()->timeLineDock).run();
             if (gone())
                 return found;
             typeOver(counter->wholeEditor, QStringLiteral("120"));
             if (gone())
                 return found;
             QTest::keyClick(counter->wholeEditor, Qt::Key_Return);
             settle(50);
             if (gone())
                 return found;
             QTest::mouseDClick(counter, Qt::LeftButton, Qt::NoModifier,
                                QPoint(counter->width() - 15, counter->height() / 2));
             settle(50);
             if (gone())
                 return found;
             typeOver(counter->hundredthsEditor, QStringLiteral("75"));
             found << Checker(window()->timeLineDock).run();
             if (gone())
                 return found;
             QTest::keyClick(counter->hundredthsEditor, Qt::Key_Return);
             settle(50);
             found << Checker(window()->timeLineDock).run();
             return found;
         },
         false},
        // A take as long as the recorder lets one run, at each rate of the frame-rate list and at
        // the largest custom rate its dialog takes, with the range moved to the take's end and the
        // play head there: every number of the time line is the right one and shows whole. Closed
        // by going back to 60 fps and the long take, as the screens after it expect.
        {"LimitTakeAtEachRate",
         [] {
             if (clickTakeRow(LimitTakeName))
                 click(library()->openButton());
         },
         [] {
             return mainWindowWhen([] {
                 TimeLineDock* dock = window()->timeLineDock;
                 return window()->mainView->replayMode == 1 &&
                        qint64(dock->sliderWidget()->slider->rangeEnd) ==
                            qint64(AnimationRecordManage::TakeLimit * dock->currentFps());
             });
         },
         [](QWidget*) {
             CustomComboBox* rates = window()->timeLineDock->frameRateBox();
             rates->setFocus();
             while (rates->currentIndex() > 1)
                 QTest::keyClick(rates, Qt::Key_Up);
             settle(50);
             if (clickTakeRow(TakeStamp + QStringLiteral("Actor1")))
                 click(library()->openButton());
             waitFor(
                 QStringLiteral("open the long take again at 60 fps"),
                 [] {
                     return int(window()->timeLineDock->sliderWidget()->slider->rangeEnd) == LongTakeFrames;
                 },
                 5000);
         },
         [](QWidget*) {
             QStringList found;
             TimeLineDock* dock = window()->timeLineDock;
             CustomComboBox* rates = dock->frameRateBox();
             ScrollBar* bar = dock->sliderWidget()->rangeBar;
             for (int entry = 0; entry < rates->count(); ++entry) {
                 if (entry == rates->count() - 1) {
                     // The largest rate the field takes: nines typed until it refuses more.
                     QTimer::singleShot(0, dock->customFrameRateDialog, [dock] {
                         auto* field = dock->customFrameRateDialog->findChild<QLineEdit*>("lineEdit");
                         field->clear();
                         QTest::keyClicks(field, QString(20, QLatin1Char('9')));
                         click(dock->customFrameRateDialog->findChild<QPushButton*>("_confirmBtn"));
                     });
                 }
                 // The keys on the closed combo, as a user steps through its entries.
                 rates->setFocus();
                 while (rates->currentIndex() != entry)
                     QTest::keyClick(rates, rates->currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
                 // Frames of more digits widen the time line: the window grows to hold it, as far as
                 // the screen lets it, before the user looks (the checker waits for it at rest).
                 waitFor(
                     QStringLiteral("at %1: grow the window to its least width").arg(rates->currentText()),
                     [] {
                         const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                         return window()->width() >= window()->minimumSizeHint().width() ||
                                window()->frameGeometry().width() >= screen.width();
                     },
                     rest::Deadline);
                 const QString last =
                     QString::number(qint64(AnimationRecordManage::TakeLimit * dock->currentFps()));
                 // The range moved to its very end, one frame wide at the last frame: its right
                 // end typed as the take's last frame, then its left end too, which the bar holds
                 // a frame before the right.
                 const QString where = QStringLiteral("at %1: ").arg(rates->currentText());
                 for (MoveLabel* grip : {bar->rightLabel, bar->leftLabel}) {
                     ScrollLineEdit* edit = grip == bar->leftLabel ? bar->leftEdit : bar->rightEdit;
                     QTest::mouseDClick(grip, Qt::LeftButton, Qt::NoModifier, grip->rect().center());
                     settle(50);
                     typeOver(edit, last);
                     for (const QString& fault : Checker(dock).run())
                         found << where + edit->objectName() + QStringLiteral(" typed: ") + fault;
                     QTest::keyClick(edit, Qt::Key_Return);
                     settle(50);
                 }
                 click(dock->findChild<QToolButton*>("_toPlayEndBtn"));
                 const QString oneFrame =
                     QString::number(last.toLongLong() - 1) + QStringLiteral("..") + last;
                 waitUntil(
                     [&] {
                         return bar->leftEdit->text() + QStringLiteral("..") + bar->rightEdit->text() ==
                                    oneFrame &&
                                dock->sliderWidget()->maxEdit->text() == last &&
                                dock->frameDisplay()->frame() == last.toDouble();
                     },
                     rest::Deadline);
                 if (bar->leftEdit->text() + QStringLiteral("..") + bar->rightEdit->text() != oneFrame)
                     found << where + QStringLiteral("the range reads %1..%2, not %3")
                                          .arg(bar->leftEdit->text(), bar->rightEdit->text(), oneFrame);
                 if (dock->sliderWidget()->maxEdit->text() != last)
                     found << where + QStringLiteral("the take's last frame reads %1, not %2")
                                          .arg(dock->sliderWidget()->maxEdit->text(), last);
                 if (dock->frameDisplay()->frame() != last.toDouble())
                     found << where + QStringLiteral("the play head at the end shows %1, not %2")
                                          .arg(dock->frameDisplay()->frame(), 0, 'f', 2)
                                          .arg(last);
                 // And its digits draw all of it: a counter that draws only its last ones still
                 // holds the whole number as its value.
                 if (const QString drawn = drawnDigits(dock->frameDisplay()->wholeDisplay); drawn != last)
                     found << where + QStringLiteral("the frame counter at the end draws \"%1\", not %2")
                                          .arg(drawn, last);
                 for (const QString& fault : Checker(dock).run())
                     found << where + fault;
                 // Back to the whole take, its left end typed from beside the right, so that the
                 // next rate starts from the whole take too.
                 QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier,
                                    bar->leftLabel->rect().center());
                 settle(50);
                 typeOver(bar->leftEdit, QStringLiteral("0"));
                 QTest::keyClick(bar->leftEdit, Qt::Key_Return);
                 waitUntil([&] { return bar->leftEdit->text() == QStringLiteral("0"); }, rest::Deadline);
                 if (bar->leftEdit->text() != QStringLiteral("0"))
                     found << where + QStringLiteral(
                                          "the left grip beside the right one at the end does not take "
                                          "a typed 0: the range starts at %1")
                                          .arg(bar->leftEdit->text());
             }
             return found;
         },
         false},
        // Still in replay mode from the take opened before.
        {"ReplayModeEveryTab", nullptr,
         [] { return mainWindowWhen([] { return window()->mainView->replayMode == 1; }); }, [](QWidget*) {}},
        {"OptionsDialogF9", [] { pressOnWindow(Qt::Key_F9); },
         [] { return static_cast<QWidget*>(shownWindow<ConfigureDialog>()); },
         [](QWidget* dialog) { click(static_cast<ConfigureDialog*>(dialog)->quitButton()); },
         [](QWidget* form) {
             // A key that another command holds, pressed for the first command.
             // Held across the clicks and waits: a dialog closed meanwhile is said to have gone.
             const QPointer<ConfigureDialog> dialog = static_cast<ConfigureDialog*>(form);
             const auto gone =
                 QStringList{QStringLiteral("the options dialog closed while its keys were tried")};
             QTabWidget* pages = dialog->pages();
             for (int i = 0; i < pages->count(); ++i)
                 if (pages->widget(i)->isAncestorOf(dialog->keyTable()) && pages->currentIndex() != i) {
                     if (pages->tabBar()->isVisible())
                         click(pages->tabBar(), pages->tabBar()->tabRect(i).center());
                     else
                         pages->setCurrentIndex(i);
                 }
             settle(50);
             if (!dialog)
                 return gone;
             QTableWidget* table = dialog->keyTable();
             click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
             if (!dialog)
                 return gone;
             QTest::keyClick(table, Qt::Key_F5);
             QStringList found;
             // Said where the user looks, in a label or in the field itself.
             const QString inUse = QString::fromUtf8("该快捷键已经存在");
             const auto told = [&] {
                 if (!dialog)
                     return false;
                 for (QWidget* w : dialog->findChildren<QWidget*>()) {
                     auto* label = qobject_cast<QLabel*>(w);
                     auto* edit = qobject_cast<QLineEdit*>(w);
                     if (w->isVisible() &&
                         ((label && label->text().contains(inUse)) || (edit && edit->text().contains(inUse))))
                         return true;
                 }
                 return false;
             };
             waitUntil([&] { return !dialog || told(); }, rest::Deadline);
             if (!dialog)
                 return gone;
             if (!told())
                 found << QStringLiteral("nothing on the shortcut page says that F5 is in use");
             return found << Checker(dialog).run();
         }},
        {"MagneticCalibrationN", [] { pressOnWindow(Qt::Key_N); },
         [] {
             auto* notice = shownWindow<CalibrationNoticeDialog>();
             return notice && notice->showCalibrationStepsWidget->currentIndex() == 2 ? notice : nullptr;
         },
         [](QWidget* notice) { click(static_cast<CalibrationNoticeDialog*>(notice)->finishBtn); },
         [](QWidget* form) {
             // Its page as the user opened it, and the notice's other pages by its own buttons.
             const QPointer<CalibrationNoticeDialog> notice = static_cast<CalibrationNoticeDialog*>(form);
             QStringList found = Checker(notice).run();
             for (int step = 0; step < 3 && notice && notice->preBtn->isEnabled(); ++step) {
                 click(notice->preBtn);
                 settle(50);
                 found << Checker(notice).run();
             }
             return found;
         },
         false},
        {"FirmwareAltU", [] { pressOnWindow(Qt::Key_U, Qt::AltModifier); },
         [] {
             UpdateNodeDialog* dialog = window()->updateNodeDialog;
             const bool full = dialog->isVisible() && dialog->versionBox()->count() > 0 &&
                               dialog->nodeSlotTable2()->item(7, 1) &&
                               !dialog->nodeSlotTable2()->item(7, 1)->text().isEmpty();
             return full ? dialog : nullptr;
         },
         [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, slotTablesWhole},
        // The dialog in each of its other device states, reached as a user does: the dock's cable
        // pulled, then plugged back while the dock flashes (busy at every query). The checker
        // hovers the grey 开始更新 in each for the reason that state gives.
        {"FirmwareWithoutADock",
         [] {
             if (plugDockAndWait(false))
                 pressOnWindow(Qt::Key_U, Qt::AltModifier);
         },
         firmwareDialogGrey,
         [](QWidget* dialog) {
             QTest::keyClick(dialog, Qt::Key_Escape);
             plugDockAndWait(true);
         }},
        {"FirmwareDockBusy",
         [] {
             setDockBusy(true);
             queriesAtOpening = dockStatusQueries();
             pressOnWindow(Qt::Key_U, Qt::AltModifier);
         },
         // Once the dialog has asked the dock and heard it busy.
         [] { return dockStatusQueries() > queriesAtOpening ? firmwareDialogGrey() : nullptr; },
         [](QWidget* dialog) {
             QTest::keyClick(dialog, Qt::Key_Escape);
             setDockBusy(false);
         }},
        {"AboutF12", [] { pressOnWindow(Qt::Key_F12); },
         [] { return static_cast<QWidget*>(shownWindow<AboutBrindlewave>()); },
         [](QWidget* about) { QTest::keyClick(about, Qt::Key_Escape); }},
        {"ExportDialogF11", [] { pressOnWindow(Qt::Key_F11); },
         [] {
             ExportFileDialog* dialog = library()->exportDialog;
             return dialog && dialog->isVisible() ? dialog : nullptr;
         },
         [](QWidget* dialog) { click(static_cast<ExportFileDialog*>(dialog)->cancelButton()); }},
        {"RenameDialog",
         [] {
             if (clickTakeRow(TakeStamp + QStringLiteral("Actor2")))
                 click(library()->renameButton());
         },
         [] { return static_cast<QWidget*>(qobject_cast<AnimationRename*>(modal())); },
         [](QWidget* dialog) { click(static_cast<AnimationRename*>(dialog)->cancelButton()); }},
        {"DeleteQuestionOfALongName",
         [] {
             if (clickTakeRow(LongName))
                 click(library()->deleteButton());
         },
         [] { return static_cast<QWidget*>(qobject_cast<QMessageBox*>(modal())); },
         [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); }},
        {"AnglePlotFromANodeRow",
         [] {
             heightBeforePlot = window()->frameGeometry().height();
             // A right click on the Hips row of the suit with gloves, and "欧拉角" from its menu.
             ActorDetailWidget* detail = window()->actorListDock->findActorItem(3)->detailWidget();
             auto* tree = detail->findChild<QTreeWidget*>();
             QTreeWidgetItem* row = detail->nodeRow(3u << 8 | 2);
             if (!step(row != nullptr, QStringLiteral("right-click the Hips row: no such row")))
                 return;
             tree->scrollToItem(row);
             const QPoint at = tree->visualItemRect(row).center();
             // The menu's own loop runs this once the menu is up.
             QTimer::singleShot(0, [] {
                 step(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }) &&
                          clickMenuAction(QStringLiteral("showAngleAction")),
                      QStringLiteral("click \"欧拉角\" in the Hips row's menu"));
             });
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
             QApplication::sendEvent(tree->viewport(), &event);
         },
         [] { return window()->plotDock && window()->plotDock->isVisible() ? window() : nullptr; },
         [](QWidget*) {
             if (window()->plotDock)
                 if (auto* close =
                         window()->plotDock->findChild<QAbstractButton*>("qt_dockwidget_closebutton"))
                     click(close);
         },
         anglePlotFits, false},
        // Qt's file dialogs: every column's title and every cell whole, no sideways scroll.
        {"OpenFileDialogAltO", [] { pressOnWindow(Qt::Key_O, Qt::AltModifier); }, fileDialogListing,
         [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }, fileDialogInChinese},
        {"ExportFolderChooser",
         [] {
             if (!clickTakeRow(TakeStamp + QStringLiteral("Actor1")))
                 return;
             pressOnWindow(Qt::Key_F11);
             const QPointer<ExportFileDialog> dialog = library()->exportDialog;
             if (!waitFor(
                     QStringLiteral("open the export dialog with F11"),
                     [&dialog] { return dialog && dialog->isVisible(); }, rest::Deadline))
                 return;
             // Runs the chooser until it is looked at and closed; then the export dialog goes too.
             click(dialog->directoryButton());
             if (dialog)
                 click(dialog->cancelButton());
         },
         fileDialogListing, [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); },
         fileDialogInChinese},
        {"BoneLengthsLoadDialog",
         [] { clickBoneButton(window()->actorOperationsDock->boneWidget->loadSchemeBtn); }, fileDialogListing,
         [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }, fileDialogInChinese},
        {"BoneLengthsSaveAsDialog",
         [] { clickBoneButton(window()->actorOperationsDock->boneWidget->saveBtn); }, fileDialogListing,
         [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }, fileDialogInChinese},
        {"WarningDialog",
         [] {
             // The firmware dialog raises it when a suit's version changes while it runs.
             auto* warning = new SeriousWarnDialog(window());
             warning->setAttribute(Qt::WA_DeleteOnClose);
             warning->show();
         },
         [] { return static_cast<QWidget*>(shownWindow<SeriousWarnDialog>()); },
         [](QWidget* warning) { warning->close(); }},
        {"TakeLibraryNotices", nullptr, [] { return static_cast<QWidget*>(window()); }, [](QWidget*) {},
         [](QWidget*) {
             // A sixth take for the play list, then a damaged take to play: the library says why not.
             QStringList found;
             for (const QString& take :
                  {TakeStamp + QStringLiteral("Actor2"), LongName, QStringLiteral("walk_1"),
                   QStringLiteral("walk_2"), QStringLiteral("walk_3")}) {
                 if (!clickTakeRow(take))
                     return found;
                 click(library()->addToListButton());
                 settle(50);
             }
             const QString full = library()->noticeLabel()->text();
             found << Checker(window()).run();
             if (!clickTakeRow(QStringLiteral("damaged")))
                 return found;
             QTreeWidget* tree = library()->takeTree();
             QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                                tree->visualItemRect(tree->currentItem()).center());
             waitUntil([&] { return library()->noticeLabel()->text() != full; }, rest::Deadline);
             const QString refused = library()->noticeLabel()->text();
             found << Checker(window()).run();
             if (full.isEmpty() || refused.isEmpty() || full == refused)
                 found << QString("the library's notices were \"%1\" and \"%2\"").arg(full, refused);
             return found;
         },
         false},
        {"LongStatusMessage",
         [=] {
             window()->statusBar()->showMessage(longMessage);
             // Whatever the message does to the window's size has happened.
             if (const QString restless = rest::waitForRest(window()); !restless.isEmpty())
                 step(false, QStringLiteral("show a long status message: ") + restless);
         },
         [=] {
             return mainWindowWhen([=] { return window()->statusBar()->currentMessage() == longMessage; });
         },
         [](QWidget*) { window()->statusBar()->clearMessage(); },
         [](QWidget*) {
             // The default layout (F5) brings every dock back where it fits.
             pressOnWindow(Qt::Key_F5);
             waitUntil([] { return windowFits().isEmpty(); }, rest::Deadline);
             if (const QString restless = rest::waitForRest(window()); !restless.isEmpty())
                 return QStringList{QStringLiteral("the default layout (F5): ") + restless};
             return windowFits();
         },
         false},
    };
}

} // namespace sweep
