// The program's forms on a real screen, with the run folder's fonts and the program's theme:
// every visible text shows whole, and the angle plot fits under the time line without growing
// the window. CTest runs it on a 1920 x 1080 and on a 1366 x 768 screen.

#include "AboutBrindlewave.h"
#include "ActorDetailWidget.h"
#include "ActorItem.h"
#include "ActorListDock.h"
#include "ActorOperationsDock.h"
#include "AnimationManager.h"
#include "AnimationRename.h"
#include "CalibrationNoticeDialog.h"
#include "ConfigureDialog.h"
#include "ExportFileDialog.h"
#include "HeaderFit.h"
#include "ItemViewRows.h"
#include "MainView.h"
#include "PlotShowerDock.h"
#include "SeriousWarnDialog.h"
#include "SharedDefs.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "Slider.h"
#include "Tarnwick.h"
#include "ThemeLoader.h"
#include "TimeLineDock.h"
#include "UpdateNodeDialog.h"
#include "WaitUntil.h"
#include "tvplot2d.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_widget.h>

#include <functional>

namespace {

// Gives the run folder a Resources folder whose entries are symbolic links to the entries of the
// source tree's Resources folder, found through BW_SOURCE_DIR, so relative paths such as
// Resources/fonts.conf resolve from the run folder. mkpath succeeds when the folder already
// exists, and QFile::link returns false and leaves an entry alone when one of that name is already
// there.
void linkResources() {
    const QDir resources(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources");
    QDir().mkpath("Resources");
    for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(resources.filePath(entry), "Resources/" + entry);
}

// Returns a button's text as the style draws it: "&Save" gives "Save", and "Fish && Chips" gives
// "Fish & Chips".
QString shownText(QString text) {
    // A mnemonic's ampersand is not drawn; a doubled one draws one.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // Each doubled ampersand has been parked on a control character, so this removes only the
    // mnemonic markers.
    text.remove(QLatin1Char('&'));
    // The parked characters come back as the single ampersand that is drawn.
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

// Names a widget by its chain of ancestors, from the top window down, joined by slashes; each
// level uses its object name or, when that is empty, its class name. It only labels the lines of a
// report.
QString where(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                               : p->objectName());
    return path.join('/');
}

// What part of a widget is on screen: its rectangle cut by every ancestor's.
QRect visiblePart(const QWidget* w) {
    // The result stays in w's own coordinates, and offset sums the positions of w and each
    // ancestor below the level being cut, so every parent's rectangle can be moved into those
    // coordinates. Example: a child at x 10 and 100 wide in an 80-wide parent gives an offset of
    // 10, the parent's rectangle becomes -10..69, and the visible width is 70.
    QRect r = w->rect();
    QPoint offset;
    // The loop stops at the top-level window, whose own rectangle is not cut by anything.
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
        // What scrolls (a scroll area's page, a widget shown in a list's row) shows all of itself
        // to whoever scrolls.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
            if (area->viewport() == p->parentWidget())
                break;
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    // May be empty when an ancestor hides the widget altogether.
    return r;
}

// One line per text that does not show whole.
QStringList clippedTexts(QWidget* form) {
    QStringList found;
    // Adds one report line naming the widget, its text and the two widths or heights compared.
    auto report = [&](const QWidget* w, const QString& text, int need, int have) {
        found << QString("%1 \"%2\": needs %3 px, has %4").arg(where(w), text).arg(need).arg(have);
    };
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Hidden widgets are skipped, and so are widgets in another top-level window, such as a
        // popup, which are checked with that window instead.
        if (!w->isVisibleTo(form) || w->window() != form->window())
            continue;
        // Polishing applies the style sheet's font and sizes before anything is measured; a widget
        // not yet painted may not have them.
        w->ensurePolished();
        const QFontMetrics fm(w->font());
        // The width left after the ancestors cut the widget; each check compares its own need with
        // the smaller of this and the widget's own space.
        const int shown = visiblePart(w).width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Rich text is laid out by a text document, which these font metrics do not measure.
            if (label->text().isEmpty() || Qt::mightBeRichText(label->text()))
                continue;
            if (label->wordWrap()) {
                // A wrapping label is judged by height: its text at the current width, say 48 px
                // tall, against a 32 px label is reported as needing 48 and having 32.
                const int need = label->heightForWidth(label->width());
                if (need > label->height())
                    report(w, label->text(), need, label->height());
                continue;
            }
            // For a label that does not wrap, the minimum size hint is its text's width plus the
            // label's margins.
            const int need = label->minimumSizeHint().width();
            if (need > std::min(label->width(), shown))
                report(w, label->text(), need, std::min(label->width(), shown));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = shownText(button->text());
            if (text.isEmpty())
                continue;
            // The option is filled as the button fills it to paint itself, so the style's
            // sub-element rectangles below give the area its text is actually drawn in.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = text;
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            // Buttons of kinds not named below are judged against their plain contents rectangle.
            QRect contents = button->contentsRect();
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                if (push->menu())
                    option.features |= QStyleOptionButton::HasMenu;
                contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                // The menu's arrow is drawn inside the contents, at their right.
                if (push->menu())
                    contents.setRight(
                        contents.right() -
                        button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button));
            } else if (qobject_cast<QCheckBox*>(button))
                contents = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
            else if (qobject_cast<QRadioButton*>(button))
                contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
            else if (auto* tool = qobject_cast<QToolButton*>(button)) {
                // An icon-only tool button draws no text, so it has nothing to clip.
                if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                    continue;
            }
            // A push button's icon sits before its text, so its width and a 4 px gap are added to
            // what the text needs.
            int need = fm.horizontalAdvance(text);
            if (!button->icon().isNull() && qobject_cast<QPushButton*>(button))
                need += button->iconSize().width() + 4;
            const int have = std::min(contents.width(), shown);
            if (need > have)
                report(w, text, need, have);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A message the program writes into an edit field.
            if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
                continue;
            // The whole text of the field must fit its contents less the text margins and the 4 px
            // the field keeps on its sides: a 200 px contents rectangle with no text margins
            // leaves 196.
            const int need = fm.horizontalAdvance(edit->text());
            const QMargins margins = edit->textMargins();
            const int have = std::min(edit->contentsRect().width(), shown) - margins.left() -
                             margins.right() - 4; // the edit's own side margins
            if (need > have)
                report(w, edit->text(), need, have);
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            // Only a horizontal header with a model has section titles to measure.
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            const int viewWidth = header->viewport()->width();
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
                if (text.isEmpty())
                    continue;
                // Only the part of a section inside the viewport counts: a section at -30 and 100
                // wide in a 400 px viewport has min(70, 400) - max(-30, 0) = 70 px.
                const int left = header->sectionViewportPosition(i);
                const int have = std::min(left + header->sectionSize(i), viewWidth) - std::max(left, 0);
                // As the style draws the section: margins, the theme's padding, a sort indicator.
                const int need = headerSectionNeed(header, i);
                if (need > have)
                    report(w, text, need, have);
            }
        } else if (auto* slider = qobject_cast<Slider*>(w)) {
            // Each numbered scale mark's text rectangle must lie inside the part of the slider on
            // screen; the report gives the text's right edge against the visible right edge, both
            // as widths from the left.
            const QRect shownPart = visiblePart(slider);
            for (const Slider::ScaleMark& mark : slider->scaleMarks())
                if (mark.numbered && !shownPart.contains(mark.textRect))
                    report(w, mark.text, mark.textRect.right() + 1, shownPart.right() + 1);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            // A view without a model has no cells to measure.
            QAbstractItemModel* model = view->model();
            if (!model)
                continue;
            const QRect port = view->viewport()->rect();
            // A table is meant to show its columns whole; a scroll bar under them hides a row too.
            if (view->horizontalScrollBar()->isVisible())
                found << QString("%1: needs a horizontal scroll bar (%2 px more)")
                             .arg(where(w))
                             .arg(view->horizontalScrollBar()->maximum());
            // A list reaching past the edge of what holds it keeps the rows there out of sight:
            // it does not know to scroll them in.
            const QRect portShown = visiblePart(view->viewport());
            // One pixel of slack is allowed: a viewport whose bottom is 199 but shows only to 179
            // is reported as losing its last 20 px.
            if (portShown.bottom() < port.bottom() - 1)
                found << QString("%1: its last %2 px are cut off by what holds it")
                             .arg(where(w))
                             .arg(port.bottom() - portShown.bottom());
            // Without a vertical scroll bar, a row below the end is reached by the wheel alone.
            if (view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                // Rows whose visual rectangle is invalid, such as collapsed children, are not on
                // screen and are left out.
                for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
                    const QRect rect = view->visualRect(row.index);
                    if (rect.isValid() && rect.bottom() > port.bottom())
                        found << QString(
                                     "%1 row \"%2\": below the end (%3 px), and the table does not scroll")
                                     .arg(where(w), row.index.data().toString())
                                     .arg(rect.bottom() - port.bottom());
                }
            }
            // Walks the whole model: every cell of each row, then the children of that row's first
            // column, so a tree's nested rows are measured too.
            std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
                for (int r = 0; r < model->rowCount(parent); ++r) {
                    for (int c = 0; c < model->columnCount(parent); ++c) {
                        const QModelIndex index = model->index(r, c, parent);
                        const QString text = index.data().toString();
                        const QRect rect = view->visualRect(index);
                        // Empty cells and cells with no rectangle (collapsed or scrolled out of
                        // existence) are skipped.
                        if (text.isEmpty() || !rect.isValid() || rect.isEmpty())
                            continue;
                        if (auto* tree = qobject_cast<QTreeView*>(view))
                            if (tree->isColumnHidden(c))
                                continue;
                        // The text, its margins on both sides and an icon before it, as a
                        // view item draws them (an item's own size hint says nothing of it).
                        const int margin =
                            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
                        // A cell's own font, when its model gives one, replaces the view's font
                        // for the measurement.
                        QFont font = view->font();
                        if (index.data(Qt::FontRole).canConvert<QFont>())
                            font = index.data(Qt::FontRole).value<QFont>();
                        // Example: with a focus frame margin of 2, margin is 3, so 80 px of text
                        // needs 86; a 16 px icon before it adds 16 + 6, giving 108.
                        int need = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
                        if (!index.data(Qt::DecorationRole).isNull()) {
                            const int icon = view->iconSize().isValid()
                                                 ? view->iconSize().width()
                                                 : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
                            need += icon + 2 * margin;
                        }
                        // Only the part of the cell inside the viewport counts, edges included, so
                        // a cell half scrolled off has only its visible half.
                        const int have =
                            std::min(rect.right(), port.right()) - std::max(rect.left(), port.left()) + 1;
                        if (need > have)
                            report(w, text, need, have);
                    }
                    // The first column's index is the parent of the row's children.
                    rows(model->index(r, 0, parent));
                }
            };
            // The walk starts from the model's root, which has an invalid index.
            rows(QModelIndex());
        }
    }
    return found;
}

// Every page of every tab widget in the form, in turn.
QStringList clippedOnEveryPage(QWidget* form) {
    // The current page is checked first, then every page of every tab widget, one at a time.
    QStringList found = clippedTexts(form);
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        // The page shown before the check is put back afterwards, so later checks and tests see
        // the form as it was.
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Processing events lets the new page's layout run before its texts are measured.
            QApplication::processEvents();
            found << clippedTexts(form);
        }
        tabs->setCurrentIndex(current);
    }
    // Widgets outside a tab widget are measured on every pass, so their reports would otherwise
    // repeat.
    found.removeDuplicates();
    return found;
}

::testing::AssertionResult isEmptyList(const QStringList& found) {
    // As an assertion result, a failure prints every report line at once instead of stopping at
    // the first.
    if (found.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found.join('\n').toStdString();
}

// One main window, fed by a simulated receiver, serves every test in the suite; it is built once
// before the first test and deleted after the last, so each test puts back what it shows or
// changes.
class Forms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The simulated bus starts empty before the receiver is plugged in.
        SimulatedUsb::instance().reset();
        receiver = std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1},
                                                       SimulatedReceiver::Pacing::RealTime);
        // Gloves too: the finger rows carry the longest node names.
        std::vector<uint8_t> nodes = SimulatedSuit::bodyNodes(17);
        // Suit 3 gets the finger nodes after its 17 body nodes.
        for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
            nodes.push_back(finger);
        receiver->addSuit(SimulatedSuit(3, nodes));
        receiver->addSuit(SimulatedSuit(4)); // two node tables make the actor list scroll
        SimulatedUsb::instance().plug(receiver);
        // The window is made after the receiver is plugged in, then waited on for up to 15 seconds
        // until both suits appear in the actor list.
        window = new Tarnwick;
        window->show();
        ASSERT_TRUE(waitUntil(
            [] { return window->actorListDock->findActorItem(3) && window->actorListDock->findActorItem(4); },
            15000));
        // The extra half second lets the layout and the first reports settle before any test
        // measures.
        settle(500);
    }
    // The window goes first, while the receiver it reads from is still plugged in; the bus is then
    // emptied as it was found.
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

// The shared window and receiver live outside any single test, set by the suite's set-up and
// cleared by its tear-down.
Tarnwick* Forms::window = nullptr;
std::shared_ptr<SimulatedReceiver> Forms::receiver;

} // namespace

TEST_F(Forms, TheAnglePlotFitsUnderTheTimeLineWithoutGrowingTheWindow) {
    // The available geometry leaves out the desktop's panels, which the window must not cover.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect before = window->frameGeometry();
    ASSERT_LE(before.height(), screen.height()) << "the window is taller than the screen before any plot";

    // The first argument packs suit 3 into the high byte and node 2 into the low one, 770, the
    // same form the battery rows below use.
    window->showAnglePlot(3u << 8 | 2, QStringLiteral("Hips"));
    settle(500);
    PlotShowerDock* dock = window->plotDock;
    ASSERT_TRUE(dock);
    // The plot must take its room from inside the window: the frame's height stays what it was
    // before the plot opened.
    EXPECT_EQ(window->frameGeometry().height(), before.height());
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << "the status bar left the screen";

    TimeLineDock* timeLine = window->timeLineDock;
    EXPECT_GE(dock->geometry().top(), timeLine->geometry().bottom());
    EXPECT_LE(dock->geometry().bottom(), window->statusBar()->geometry().top());

    // Seven value labels, -180 to 180, need a quarter of their height between them to be read.
    auto* plot = dock->plotObject()->getPlotWidget()->findChild<QwtPlot*>();
    ASSERT_TRUE(plot);
    // Example: 16 px labels need a canvas of at least 7 * 16 * 5 / 4 = 140 px.
    const int labelHeight = QFontMetrics(plot->axisWidget(QwtPlot::yLeft)->font()).height();
    EXPECT_GE(plot->canvas()->height(), 7 * labelHeight * 5 / 4) << "canvas " << plot->canvas()->height();
    // The plot is closed so later tests see the window without it.
    dock->close();
    settle(100);
}

TEST_F(Forms, EveryTextOfTheMainWindowShowsWhole) {
    // Both settings of the main view are checked, each after its layout has settled.
    window->mainView->setMode(true);
    settle(100);
    EXPECT_TRUE(isEmptyList(clippedOnEveryPage(window)));
    window->mainView->setMode(false);
    settle(100);
    EXPECT_TRUE(isEmptyList(clippedOnEveryPage(window)));
}

// Every finger row open, every node charging, and the list scrolled to its end, so that the
// scroll bar takes its width from the columns.
TEST_F(Forms, TheNodeListShowsFingerNamesAndChargingWhole) {
    ActorDetailWidget* detail = nullptr;
    // Waits until suit 3's item has a detail widget that already holds its finger group.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QSharedPointer<ActorItem> item = window->actorListDock->findActorItem(3);
            detail = item ? item->detailWidget() : nullptr;
            return detail && detail->hasFingerGroup();
        },
        15000));
    auto* tree = detail->findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    // Collapsed rows have no rectangle and would be skipped, so every row is opened first.
    tree->expandAll();
    // The suit's own reports would turn the rows back to a percentage: they stop, and those
    // already on their way are waited out by charging until every row shows it.
    receiver->setStreaming(false);
    const QString charging = QString::fromUtf8("充电中");
    // The setting is repeated on each pass, so a report still arriving that turned a row back is
    // overwritten again; the wait ends once column 2 shows the text in all 17 body and 16 finger
    // rows.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (uint8_t node : SimulatedSuit::bodyNodes(17))
                detail->setNodeBatteryOf(3u << 8 | node, 101);
            for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
                detail->setNodeBatteryOf(3u << 8 | finger, 101);
            return tree->findItems(charging, Qt::MatchRecursive, 2).size() == 17 + 16;
        },
        10000));
    // The list is scrolled to its end on every pass, because its range can still change while the
    // layout settles; a bar that is hidden or has no range fails the test.
    auto* list = window->actorListDock->findChild<QTreeWidget*>("ActorTreeWidget");
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(waitUntil(
        [&] {
            list->scrollToBottom();
            return bar->isVisible() && bar->maximum() > 0 && bar->value() == bar->maximum();
        },
        10000))
        << "the list does not scroll here";
    // Only the detail widget is measured here, with all its rows open.
    EXPECT_TRUE(isEmptyList(clippedTexts(detail)));
    // Streaming resumes and the rows fold again, leaving the window as the next test expects it.
    receiver->setStreaming(true);
    tree->collapseAll();
}

TEST_F(Forms, TheTakeLibrarysNoticeShowsWhole) {
    // Each notice text is set and measured in turn, after its layout has run.
    AnimationManager* library = window->actorOperationsDock->animationManager;
    auto* notice = library->findChild<QLabel*>("animationNoticeLabel");
    ASSERT_TRUE(notice);
    for (const char* text : {"文件已损坏，无法播放", "播放列表中最多含有5个文件"}) {
        notice->setText(QString::fromUtf8(text));
        settle(50);
        EXPECT_TRUE(isEmptyList(clippedTexts(library))) << text;
    }
}

TEST_F(Forms, TheDeleteQuestionShowsALongNameWhole) {
    AnimationManager* library = window->actorOperationsDock->animationManager;
    QStringList found;
    bool seen = false;
    // The timer fires inside the message box's own event loop, which confirmDelete runs; it
    // measures the box, then rejects it so the call returns.
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            found = clippedTexts(box);
            box->reject();
        }
    });
    // The name is 120 letters followed by a suffix, long enough to test how the box lays out a
    // long word.
    library->confirmDelete(QString(120, QLatin1Char('a')) + QStringLiteral("_Actor1_2026_12_15"));
    // Without a box seen, the empty report would prove nothing.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(isEmptyList(found));
}

TEST_F(Forms, EveryDialogShowsItsTextsWhole) {
    // Each entry makes a fresh dialog, so one dialog's state cannot carry into the next.
    std::vector<std::pair<const char*, std::function<QDialog*()>>> dialogs = {
        {"settings", [] { return new ConfigureDialog(window); }},
        {"about", [] { return new AboutBrindlewave(window); }},
        {"warning", [] { return new SeriousWarnDialog(window); }},
        {"calibration notice",
         [] { return new CalibrationNoticeDialog(window, window->actorOperationsDock); }},
        {"rename", [] { return new AnimationRename; }},
        {"export", [] { return new ExportFileDialog(window); }},
    };
    for (auto& [name, make] : dialogs) {
        // Each dialog is shown, laid out, measured on every page and deleted before the next is
        // made.
        QDialog* dialog = make();
        dialog->show();
        settle(100);
        EXPECT_TRUE(isEmptyList(clippedOnEveryPage(dialog))) << name;
        delete dialog;
    }
    // The firmware dialog belongs to the window, so it is shown and hidden again rather than
    // deleted.
    window->updateNodeDialog->show();
    settle(100);
    EXPECT_TRUE(isEmptyList(clippedOnEveryPage(window->updateNodeDialog))) << "firmware";
    // Each slot table shows all of its nine slots at once, without scrolling.
    for (QTableWidget* table :
         {window->updateNodeDialog->nodeSlotTable(), window->updateNodeDialog->nodeSlotTable2()}) {
        EXPECT_FALSE(table->verticalScrollBar()->isVisible()) << qPrintable(table->objectName());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << qPrintable(table->objectName());
        for (int row = 0; row < table->rowCount(); ++row) {
            // The first cell of each row must lie entirely inside the viewport, with both scroll
            // bars hidden.
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            EXPECT_TRUE(table->viewport()->rect().contains(cell))
                << qPrintable(table->objectName()) << " row " << row << " at " << cell.top() << ".."
                << cell.bottom() << " of " << table->viewport()->height();
        }
    }
    window->updateNodeDialog->hide();
}

TEST_F(Forms, TheShortcutPagesMessageShowsWhole) {
    // The dialog lives on the stack with the window as its parent and is destroyed when the test
    // ends.
    ConfigureDialog dialog(window);
    dialog.show();
    settle(50);
    auto* edit = dialog.findChild<QLineEdit*>("shortKeyLineEdit");
    ASSERT_TRUE(edit);
    edit->setText(QString::fromUtf8("该快捷键已经存在！"));
    // The message must fit the field as written, with the rest of the settings dialog measured
    // around it.
    EXPECT_TRUE(isEmptyList(clippedTexts(&dialog)));
}

int main(int argc, char** argv) {
    // The links are made before anything reads the run folder's resources.
    linkResources();
    // As the program does: the run folder's font set-up before the application opens fonts.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(QFileInfo("Resources/fonts.conf").absoluteFilePath()));
    QApplication app(argc, argv);
    // The theme is registered under its name, loaded from its folder, and applied to the whole
    // application, so every form is measured with the program's look.
    const QByteArray themeName = QByteArray::fromStdString(ThemeName);
    registerTheme(themeName, loadThemeDir(QByteArray::fromStdString(ThemeFolder) + themeName));
    app.setStyleSheet(QString::fromLocal8Bit(themeByName(themeName)));
    ::testing::InitGoogleTest(&argc, argv);
    // The themes are cleared only after every test has run, and the tests' result code is
    // returned.
    const int code = RUN_ALL_TESTS();
    clearThemes();
    return code;
}
