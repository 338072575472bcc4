// Every screen of the program as a user meets it, on a real screen: the program starts as it
// always does (its own start-up, translations, fonts and theme) in a run folder of its own, with
// two simulated suits (one with gloves), a charging dock with nodes in its 17 slots, a local update
// service and takes in the take folder. One row per screen says how a user opens it (keys, clicks)
// and closes it; one checker looks at every visible widget of what is then on screen and reports,
// per widget, each text or number that does not show whole, as the style draws it and as its
// pixels show it (where it stands, its ink, its icon, its tip as the mouse rests on it). CTest
// runs it on a 1920 x 1080, a 1366 x 768 and a 1024 x 768 screen, the last in the "C" locale.
//
// This file brings no main(): the program's own main() is linked in, and the sweep starts from its
// event loop once the main window is built.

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
#include "FirmwareService.h"
#include "GlobalObjectManage.h"
#include "HeaderFit.h"
#include "ItemViewRows.h"
#include "LCDNumber.h"
#include "MainView.h"
#include "PaintedInk.h"
#include "PlotShowerDock.h"
#include "ScrollBar.h"
#include "SeriousWarnDialog.h"
#include "SharedDefs.h"
#include "SimulatedDock.h"
#include "SimulatedReceiver.h"
#include "SimulatedSuit.h"
#include "SimulatedUsb.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TakeBytes.h"
#include "Tarnwick.h"
#include "TimeLineDock.h"
#include "UpdateNodeDialog.h"
#include "WaitUntil.h"
#include "frameDataBuffer.h"
#include "setBoneWidget.h"
#include "tvplot2d.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionDockWidget>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// The run folder and the devices, before the program starts.

// Frames of the takes at the time line's 60 fps: a long take makes a dense scale, and the two
// takes of one recording (two actors) differ only at the end of their names.
constexpr int LongTakeFrames = 533;
constexpr int ShortTakeFrames = 183;
const char* const TakeStamp = "20261216_112240_";
const QString LongName = QString(100, QLatin1Char('a')) + QStringLiteral("_Actor1_2026_12_15");

QString takePath(const QString& base) {
    return QString::fromStdString(TakeFolder) + base + QString::fromStdString(TakeSuffix);
}

// A sound take of `frames` frames at 60 fps: the hips' place at its start, a bone at its end.
void writeTake(const QString& base, int frames) {
    const double last = (frames + 0.5) / 60.0;
    const std::string bytes = TakeBytes()
                                  .header()
                                  .record(takeRecord("Hips", 0.0, KeyFrameData::Position, 0, 0.9, 0))
                                  .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
                                  .trailer(std::trunc(last * 1000 + 0.5) / 1000)
                                  .bytes;
    QDir().mkpath(QString::fromStdString(TakeFolder));
    QFile file(takePath(base));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
}

bool sweepRan = false;

// The program's run folder, as the build places it next to the program: the resources linked, the
// shipped settings and texts, and the translations the build made.
struct RunFolder {
    RunFolder() {
        const QString source = qEnvironmentVariable("BW_SOURCE_DIR");
        const QString programFolder = qEnvironmentVariable("BW_BINARY_DIR") + QStringLiteral("/shell");
        const QDir resources(source + QStringLiteral("/Resources"));
        QDir().mkpath(QStringLiteral("Resources"));
        for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(resources.filePath(entry), QStringLiteral("Resources/") + entry);
        for (const QString& file : QDir(source + QStringLiteral("/shell/run")).entryList(QDir::Files))
            QFile::copy(source + QStringLiteral("/shell/run/") + file, file);
        for (const QString& qm : QDir(programFolder).entryList({QStringLiteral("*.qm")}, QDir::Files))
            QFile::copy(programFolder + QLatin1Char('/') + qm, qm);
        // A lock of a program the developer runs must not keep this one from starting.
        const QString runtime = QDir::current().absoluteFilePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Qt's own dialogs keep their state (the file dialog its columns and folders) in the
        // user's settings: this run's are its own, not the home folder's, which earlier runs left.
        const QString settings = QDir::current().absoluteFilePath(QStringLiteral("user-settings"));
        QDir().mkpath(settings);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings));
        // A program that ends before the sweep ran has checked nothing.
        std::atexit([] {
            if (!sweepRan) {
                std::fprintf(stderr, "the program ended before the sweep ran\n");
                _exit(1);
            }
        });
    }
};
const RunFolder runFolder;

std::shared_ptr<SimulatedReceiver> receiver;
std::shared_ptr<SimulatedDock> dock;
// The update service, on loopback for as long as the program runs.
LocalHttpServer* service = nullptr;

Tarnwick* window() {
    return GlobalObjectManage::instance()->mainWindow;
}

// ---------------------------------------------------------------------------------------------
// The checker.

QString shownText(QString text) {
    // A mnemonic's ampersand is not drawn; a doubled one draws one.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

QString where(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                               : p->objectName());
    return path.join('/');
}

// What part of a widget is on screen: its rectangle cut by every ancestor's.
QRect visiblePart(const QWidget* w) {
    QRect r = w->rect();
    QPoint offset;
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
        // What scrolls (a scroll area's page, a widget shown in a list's row) shows all of itself
        // to whoever scrolls.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
            if (area->viewport() == p->parentWidget())
                break;
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    return r;
}

// The pixels of a widget's rectangle as the window shows them: its parents' background under it,
// and whatever of it the parents cut away left out.
QImage onScreen(QWidget* w, const QRect& rect) {
    // Scrolled into sight first, as the user would scroll to it.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w)) {
            area->ensureWidgetVisible(w);
            QCoreApplication::processEvents();
        }
    QWidget* top = w->window();
    return top->grab(QRect(w->mapTo(top, rect.topLeft()), rect.size())).toImage();
}

int difference(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The colour most pixels of the picture have.
QRgb background(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

// A protected measure of the view: the option its delegate paints a cell with.
struct ViewProbe : QAbstractItemView {
    static QStyleOptionViewItem options(const QAbstractItemView* view) {
        return (view->*&ViewProbe::viewOptions)();
    }
};

// The options a tab bar, a menu and a slider paint with, as they fill them in themselves.
struct TabProbe : QTabBar {
    static QStyleOptionTab option(const QTabBar* bar, int tab) {
        QStyleOptionTab option;
        (bar->*&TabProbe::initStyleOption)(&option, tab);
        return option;
    }
};
struct MenuProbe : QMenu {
    static QStyleOptionMenuItem option(const QMenu* menu, QAction* action) {
        QStyleOptionMenuItem option;
        (menu->*&MenuProbe::initStyleOption)(&option, action);
        return option;
    }
};
struct SliderProbe : QSlider {
    static QStyleOptionSlider option(const QSlider* slider) {
        QStyleOptionSlider option;
        (slider->*&SliderProbe::initStyleOption)(&option);
        return option;
    }
};

AnimationManager* library();

// How far a text's ink must lie from what is behind it, in the largest of the three channels: the
// theme's grey of a disabled text on its button is about 70.
constexpr int MinTextContrast = 56;
// Clear columns between a text's ink and the edge of the dock or window it stands in.
constexpr int MinEdgeGap = 3;
// An icon is more than a few stray pixels of the button's face.
constexpr int MinIconPixels = 12;

// Each tip is hovered once in a sweep: the same widget with the same tip shows the same.
QSet<QString> hoveredTips;
// Each combo box's list is opened once in a sweep: the same box with the same entries shows the same.
QSet<QString> openedLists;

// The smallest size the program's own forms and theme set a text in, in pixels on a screen of
// `dpi` (a point size at that resolution, a pixel size as it stands), and where it is set: a text
// painted smaller is smaller than its makers meant any text to be.
struct SmallestText {
    qreal pixels = 0;
    QString where;
};
SmallestText smallestFormText(int dpi) {
    static std::map<int, SmallestText> known;
    if (const auto it = known.find(dpi); it != known.end())
        return it->second;
    SmallestText least;
    static const QRegularExpression size(QStringLiteral(
        R"(<(point|pixel)size>(\d+(?:\.\d+)?)<|font(?:-size)?\s*:[^;<"&]*?(\d+(?:\.\d+)?)\s*(pt|px)\b)"));
    const QDir source(qEnvironmentVariable("BW_SOURCE_DIR"));
    // The program's folders: not the build's, the tests' or the tools'.
    for (const QString& folder : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.startsWith(QLatin1String("build")) || folder == QLatin1String("tests") ||
            folder == QLatin1String("bench") || folder == QLatin1String("tools"))
            continue;
        QDirIterator files(source.filePath(folder), {QStringLiteral("*.ui"), QStringLiteral("*.qss")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = size.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                const bool points =
                    m.captured(1) == QLatin1String("point") || m.captured(4) == QLatin1String("pt");
                const qreal value = (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toDouble();
                const qreal pixels = points ? value * dpi / 72.0 : value;
                if (value > 0 && (least.pixels <= 0 || pixels < least.pixels)) {
                    least.pixels = pixels;
                    least.where = QStringLiteral("%1 %2 in %3")
                                      .arg(value)
                                      .arg(points ? QStringLiteral("pt") : QStringLiteral("px"),
                                           source.relativeFilePath(file.fileName()));
                }
            }
        }
    }
    known[dpi] = least;
    return least;
}

class Checker {
public:
    explicit Checker(QWidget* form) : form(form) {}

    QStringList run() {
        if (auto* menu = qobject_cast<QMenu*>(form))
            checkMenu(menu);
        checkWindowOnScreen(form->window());
        QList<QWidget*> tipped;
        QList<QComboBox*> combos;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(form) || w->window() != form->window() || covered(w))
                continue;
            w->ensurePolished();
            if (shows(w) && !behindATab(w)) {
                checkPlace(w);
                if (!w->toolTip().isEmpty())
                    tipped << w;
            }
            if (auto* label = qobject_cast<QLabel*>(w))
                checkLabel(label);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                checkButton(button);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                checkEdit(edit);
            else if (auto* lcd = qobject_cast<QLCDNumber*>(w))
                checkCounter(lcd);
            else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                checkCombo(combo);
                if (!behindATab(combo))
                    combos << combo;
            } else if (auto* bar = qobject_cast<QStatusBar*>(w))
                checkStatusBar(bar);
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                checkHeader(header);
            else if (auto* slider = qobject_cast<Slider*>(w))
                checkScale(slider);
            else if (auto* tabs = qobject_cast<QTabBar*>(w))
                checkTabs(tabs);
            else if (auto* progress = qobject_cast<QProgressBar*>(w))
                checkProgressText(progress);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w))
                checkView(view);
            if (w == library()->takeTree())
                paintedRows(library()->takeTree());
            // Boxes and docks hold other widgets: their own titles are looked at besides.
            if (auto* group = qobject_cast<QGroupBox*>(w))
                checkGroupTitle(group);
            else if (auto* dock = qobject_cast<QDockWidget*>(w))
                checkDockTitle(dock);
        }
        hoverTips(tipped);
        checkTextSizes(form->window());
        for (QComboBox* combo : combos)
            checkComboList(combo);
        return found;
    }

    // Each row of a list as painted: the text the view draws in a cell is the row's whole text,
    // its ink lies inside the cell, not cut at its edges, and is as wide as the whole text, unless
    // it was shortened on purpose (an ellipsis, the whole text in the row's tip).
    void paintedRows(QAbstractItemView* view) {
        QAbstractItemModel* model = view->model();
        QWidget* viewport = view->viewport();
        const QRect port = viewport->rect() & visiblePart(viewport);
        if (!model || port.isEmpty())
            return;
        const QImage picture = onScreen(viewport, port);
        const QStyleOptionViewItem options = ViewProbe::options(view);
        // What the view's cells draw, each text where it stands.
        QVector<PaintedText> drawn;
        for (const PaintedText& t : paintedTexts(viewport))
            if (t.painter == viewport && !t.text.trimmed().isEmpty())
                drawn << t;
        auto* tree = qobject_cast<QTreeView*>(view);
        for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
            const QModelIndex first = row.index;
            const int columns = model->columnCount(first.parent());
            QString rowName;
            for (int k = 0; k < columns && rowName.isEmpty(); ++k)
                rowName = first.sibling(first.row(), k).data().toString();
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = first.sibling(first.row(), c);
                const QString text = index.data().toString();
                const QRect whole = view->visualRect(index);
                const QRect cell = whole.isValid() ? whole & port : QRect();
                if (text.isEmpty() || (tree && tree->isColumnHidden(c)) || cell.isEmpty())
                    continue;
                // A row cut by the end of the list is whole once scrolled to.
                if (cell.height() < whole.height() && view->verticalScrollBar()->isVisible())
                    continue;
                const QString name = columns > 1
                                         ? QString("%1 row \"%2\" column %3").arg(where(view), rowName).arg(c)
                                         : QString("%1 row \"%2\"").arg(where(view), rowName);
                const QString tip = index.data(Qt::ToolTipRole).toString();
                const bool shortened = view->textElideMode() != Qt::ElideNone && tip.contains(text);
                // The text the cell draws, its pieces left to right.
                QVector<PaintedText> inCell;
                for (const PaintedText& t : drawn)
                    if (QRectF(cell).contains(t.place.center()))
                        inCell << t;
                std::sort(inCell.begin(), inCell.end(), [](const PaintedText& a, const PaintedText& b) {
                    return a.place.left() < b.place.left();
                });
                QString says;
                for (const PaintedText& t : inCell)
                    says += t.text;
                if (!inCell.isEmpty() && says.simplified() != text.simplified() && !shortened)
                    found << QString("%1: \"%2\" is drawn as \"%3\"").arg(name, text, says);
                const PaintedInk ink(picture.copy(cell.translated(-port.topLeft())), 60);
                // What stands left of the text's place (the row's icon) is not text.
                QStyleOptionViewItem option = options;
                option.rect = QRect(QPoint(0, 0), cell.size());
                option.text = text;
                option.features |= QStyleOptionViewItem::HasDisplay;
                if (const QVariant icon = index.data(Qt::DecorationRole); icon.canConvert<QIcon>()) {
                    option.features |= QStyleOptionViewItem::HasDecoration;
                    option.icon = icon.value<QIcon>();
                    option.decorationSize = view->iconSize().isValid()
                                                ? view->iconSize()
                                                : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                                        view->style()->pixelMetric(QStyle::PM_SmallIconSize));
                }
                const QRect textPlace =
                    view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
                // Where the cell drew its text, else where the style says a text stands.
                const int from = inCell.isEmpty()
                                     ? textPlace.left()
                                     : int(std::floor(inCell.first().place.left())) - cell.left() - 1;
                const QRect painted = ink.box(QRect(from, 0, cell.width() - from, cell.height()));
                if (painted.isNull()) {
                    found << name + QStringLiteral(": its text \"") + text +
                                 QStringLiteral("\" is not painted");
                    continue;
                }
                if (painted.right() >= cell.width() - 1 || painted.left() <= 0)
                    found << QString("%1: \"%2\" is cut by the cell's side (ink %3..%4 of %5 px)")
                                 .arg(name, text)
                                 .arg(painted.left())
                                 .arg(painted.right())
                                 .arg(cell.width());
                if (painted.top() <= 0 || painted.bottom() >= cell.height() - 1)
                    found << QString("%1: \"%2\" is cut by the row's top or bottom (ink rows %3..%4 of %5)")
                                 .arg(name, text)
                                 .arg(painted.top())
                                 .arg(painted.bottom())
                                 .arg(cell.height());
                // In the view's font, unless the row has its own.
                const QVariant ownFont = index.data(Qt::FontRole);
                const QFont font = ownFont.canConvert<QFont>() ? ownFont.value<QFont>() : options.font;
                const int wholeWidth = PaintedInk::widthOf(
                    text, font, view->palette().color(QPalette::Text).rgb(), ink.background(), 60);
                if (painted.width() + 2 < wholeWidth && !shortened)
                    found << QString("%1: \"%2\" shows %3 of its %4 px")
                                 .arg(name, text)
                                 .arg(painted.width())
                                 .arg(wholeWidth);
            }
        }
    }

private:
    // What a user reads or works with: texts, numbers, fields, lists, buttons, scales. Containers
    // are judged by what they hold.
    static bool shows(const QWidget* w) {
        return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
               qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
               qobject_cast<const QLCDNumber*>(w) || qobject_cast<const QProgressBar*>(w) ||
               qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w) ||
               qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QGroupBox*>(w);
    }

    // In a dock tabbed behind another: nothing of it shows until its tab is chosen.
    static bool behindATab(const QWidget* w) {
        for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
            if (qobject_cast<const QDockWidget*>(p) && visiblePart(p).isEmpty())
                return true;
        return false;
    }

    static QString nameOf(const QWidget* w) {
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                         : w->objectName();
    }

    static QString sidesOut(const QRect& whole, const QRect& within) {
        QStringList sides;
        if (whole.left() < within.left())
            sides << QStringLiteral("left %1 px").arg(within.left() - whole.left());
        if (whole.right() > within.right())
            sides << QStringLiteral("right %1 px").arg(whole.right() - within.right());
        if (whole.top() < within.top())
            sides << QStringLiteral("top %1 px").arg(within.top() - whole.top());
        if (whole.bottom() > within.bottom())
            sides << QStringLiteral("bottom %1 px").arg(whole.bottom() - within.bottom());
        return sides.join(QStringLiteral(", "));
    }

    static QRect screenOf(const QWidget* w) {
        const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        return screen->availableGeometry();
    }

    // Every window, dialogs and the main window alike, within the screen.
    void checkWindowOnScreen(const QWidget* top) {
        const QRect screen = screenOf(top);
        const QRect frame = top->frameGeometry();
        if (!screen.contains(frame))
            found << QString("%1: the window (%2 x %3 px at %4,%5) reaches past the screen's %6 x %7 px: %8")
                         .arg(where(top))
                         .arg(frame.width())
                         .arg(frame.height())
                         .arg(frame.left())
                         .arg(frame.top())
                         .arg(screen.width())
                         .arg(screen.height())
                         .arg(sidesOut(frame, screen));
    }

    // What paints over a parent's area: a bare container paints nothing itself, only what it holds.
    static void paintedRects(const QWidget* w, const QPoint& offset,
                             QVector<QPair<QRect, const QWidget*>>& out) {
        const bool bare =
            (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject) &&
            !w->autoFillBackground() && !w->testAttribute(Qt::WA_StyledBackground);
        if (!bare) {
            out << qMakePair(w->geometry().translated(offset), w);
            return;
        }
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child); c && !c->isWindow() && c->isVisible())
                paintedRects(c, offset + w->pos(), out);
    }

    // Where it stands: inside every ancestor (what scrolls aside), not under a sibling drawn after
    // it, not under a window above its own, and on the screen.
    void checkPlace(QWidget* w) {
        QPoint offset;
        for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()->parentWidget()))
                if (area->viewport() == p->parentWidget()) {
                    // A page that is only a little taller or wider than its area leaves a widget at
                    // its end cut, and a scroll bar that hardly moves: the page was meant to fit.
                    const QRect inPort = w->rect().translated(offset + p->pos());
                    const QScrollBar* down = area->verticalScrollBar();
                    const QScrollBar* across = area->horizontalScrollBar();
                    const bool barely = (down->maximum() > 0 && down->maximum() < w->height()) ||
                                        (across->maximum() > 0 && across->maximum() < w->width());
                    if (barely && qobject_cast<const QScrollArea*>(area) && !qobject_cast<QGroupBox*>(w) &&
                        !area->viewport()->rect().contains(inPort))
                        say(w, QStringLiteral("cut by the edge of %1, its %2 out of sight, where the page is "
                                              "only %3 x %4 px larger than the area")
                                   .arg(nameOf(area), sidesOut(inPort, area->viewport()->rect()))
                                   .arg(across->maximum())
                                   .arg(down->maximum()));
                    break;
                }
            offset += p->pos();
            const QRect inParent = w->rect().translated(offset);
            if (!p->parentWidget()->rect().contains(inParent)) {
                // What lies out of it counts only where the widget paints there: the widget's own
                // picture, its background colour around what it draws.
                const QRect kept = (inParent & p->parentWidget()->rect()).translated(-offset);
                const QImage whole = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QRgb under = background(whole);
                int lost = 0;
                for (int y = 0; y < whole.height(); ++y)
                    for (int x = 0; x < whole.width(); ++x)
                        if (!kept.contains(x, y) && difference(whole.pixel(x, y), under) > 10)
                            ++lost;
                if (lost > 0)
                    say(w, QStringLiteral("cut by %1, its %2 out of it (%3 painted px lost)")
                               .arg(nameOf(p->parentWidget()), sidesOut(inParent, p->parentWidget()->rect()))
                               .arg(lost));
                break;
            }
        }
        if (const QWidget* parent = w->parentWidget(); parent && !w->isWindow()) {
            const QObjectList& siblings = parent->children();
            QVector<QPair<QRect, const QWidget*>> above;
            for (int i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
                if (auto* s = qobject_cast<QWidget*>(siblings[i]); s && !s->isWindow() && s->isVisible())
                    paintedRects(s, QPoint(), above);
            for (const auto& [rect, s] : above) {
                // Two frames may share their border line.
                const QRect overlap = rect & w->geometry();
                if (overlap.width() > 1 && overlap.height() > 1)
                    say(w, QStringLiteral("lies under %1 (%2 x %3 px of it)")
                               .arg(where(s))
                               .arg(overlap.width())
                               .arg(overlap.height()));
            }
        }
        // On the screen: what shows of it in its window, scrolled lists included.
        QRect shown = w->rect();
        for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget())
            shown &= p->parentWidget()->rect().translated(-w->mapTo(p->parentWidget(), QPoint()));
        if (shown.isEmpty())
            return;
        const QRect global(w->mapToGlobal(shown.topLeft()), shown.size());
        const QRect screen = screenOf(w);
        if (!screen.contains(global))
            say(w, QStringLiteral("lies past the screen's edge: %1").arg(sidesOut(global, screen)));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == w->window() || !top->isVisible() || top->windowType() == Qt::ToolTip ||
                top->windowType() == Qt::Popup)
                continue;
            // A window above this one: one that belongs to it (a dialog of it).
            bool ofThis = false;
            for (QWidget* p = top->parentWidget(); p && !ofThis; p = p->parentWidget())
                ofThis = p->window() == w->window();
            const QRect overlap = top->frameGeometry() & global;
            if (ofThis && !overlap.isEmpty())
                say(w, QStringLiteral("lies under the window %1 (%2 x %3 px of it)")
                           .arg(where(top))
                           .arg(overlap.width())
                           .arg(overlap.height()));
        }
    }

    // The window's picture, once per look; a widget in a scroll area's page is scrolled to first.
    QImage picture(QWidget* w, const QRect& rect) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && area->widget() && area->widget()->isAncestorOf(w)) {
                shot = QImage();
                return onScreen(w, rect);
            }
        QWidget* top = w->window();
        if (shot.isNull())
            shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shot.copy(QRect(w->mapTo(top, rect.topLeft()), rect.size()));
    }

    // How far the farthest pixel lies from the picture's background, and its colour.
    static std::pair<int, QRgb> contrastOf(const QImage& image, QRgb under) {
        int most = 0;
        QRgb colour = under;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const int d = difference(image.pixel(x, y), under); d > most) {
                    most = d;
                    colour = image.pixel(x, y);
                }
        return {most, colour};
    }

    // A text's ink as painted in `room` (the widget's coordinates): standing out from what is
    // behind it, and, for one line of it, as wide as the whole text painted in its font.
    void textInk(QWidget* w, const QRect& room, const QString& label, const QString& text, const QFont& font,
                 bool measureWidth, bool vertical = false) {
        const QRect shown = room & visiblePart(w);
        if (shown.width() < 2 || shown.height() < 2 || text.trimmed().isEmpty())
            return;
        const QImage image = picture(w, shown);
        const QRgb under = background(image);
        const auto [contrast, colour] = contrastOf(image, under);
        if (contrast < MinTextContrast) {
            say(w,
                QStringLiteral("%1 \"%2\" does not stand out from what is behind it (its ink differs by %3 "
                               "of 255 at most, needs %4)")
                    .arg(label, text)
                    .arg(contrast)
                    .arg(MinTextContrast));
            return;
        }
        const int threshold = contrast / 2;
        const QRect painted = PaintedInk(image, threshold).box(QRect(QPoint(0, 0), image.size()));
        // Clear of the edges of the dock or window it stands in: a text that touches a border
        // reads as cut.
        const QRect ink = painted.translated(w->mapTo(w->window(), shown.topLeft()));
        QRect frame = w->window()->rect();
        for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
            if (auto* dock = qobject_cast<const QDockWidget*>(p); dock && dock->widget()) {
                frame = QRect(dock->widget()->mapTo(w->window(), QPoint()), dock->widget()->size());
                break;
            }
        const int gap = std::min({ink.left() - frame.left(), frame.right() - ink.right()});
        if (gap < MinEdgeGap)
            say(w, QStringLiteral("%1 \"%2\" stands %3 px from the edge of its %4 (needs %5)")
                       .arg(label, text)
                       .arg(gap)
                       .arg(frame == w->window()->rect() ? QStringLiteral("window") : QStringLiteral("dock"))
                       .arg(MinEdgeGap));
        if (!measureWidth || text.contains(QLatin1Char('\n')))
            return;
        const int length = vertical ? painted.height() : painted.width();
        const int whole = PaintedInk::widthOf(text, font, colour, under, threshold);
        if (length + 2 < whole)
            say(w, QStringLiteral("%1 \"%2\" shows %3 of its %4 px").arg(label, text).arg(length).arg(whole));
    }

    // Hovered with the mouse, one after another as a user does: each widget's tip comes up with its
    // whole text, on the screen, and painted whole.
    void hoverTips(const QList<QWidget*>& widgets) {
        for (QWidget* w : widgets) {
            const QString tip = w->toolTip();
            const QString key = where(w) + QLatin1Char('\n') + tip;
            if (hoveredTips.contains(key) || !w->isVisible())
                continue;
            // What of it the mouse reaches: in its window and on the screen.
            QRect shown = visiblePart(w);
            const QRect screen = screenOf(w);
            shown &= QRect(w->mapFromGlobal(screen.topLeft()), screen.size());
            if (shown.isEmpty())
                continue;
            // A tip shows over the active window; the main window is made so as a user's click
            // on it makes it, while nothing else holds the user.
            if (!w->window()->isActiveWindow() && !QApplication::activeModalWidget() &&
                !QApplication::activePopupWidget()) {
                QApplication::setActiveWindow(w->window());
                waitUntil([w] { return w->window()->isActiveWindow(); }, 2000);
            }
            if (!w->window()->isActiveWindow())
                continue;
            hoveredTips.insert(key);
            const QPoint at = w->mapToGlobal(shown.center());
            QWidget* label = nullptr;
            const auto tipUp = [&] {
                label = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->inherits("QTipLabel") && top->isVisible())
                        label = top;
                return label && QToolTip::text() == tip;
            };
            // From its edge into it, so that it sees the mouse come; if that rest brought
            // nothing, from the middle of the window after a pause, twice at most (a user moves
            // the mouse away and back).
            bool up = false;
            for (int tries = 0; tries < 3 && !up; ++tries) {
                // The last tip, where it lies over this widget, goes first: the mouse would rest
                // on it instead.
                const QRect over(w->mapToGlobal(shown.topLeft()), shown.size());
                const auto tipOver = [&] {
                    for (QWidget* top : QApplication::topLevelWidgets())
                        if (top->inherits("QTipLabel") && top->isVisible() &&
                            top->frameGeometry().intersects(over))
                            return true;
                    return false;
                };
                if (tipOver()) {
                    QToolTip::hideText();
                    waitUntil([&] { return !tipOver(); }, 1000);
                }
                if (tries > 0) {
                    QToolTip::hideText();
                    QCursor::setPos(w->window()->mapToGlobal(w->window()->rect().center()));
                    settle(2200);
                }
                QCursor::setPos(w->mapToGlobal(QPoint(shown.left(), shown.center().y())));
                settle(10);
                QCursor::setPos(at);
                up = waitUntil(tipUp, tries == 0 ? 1200 : 1500);
            }
            if (!up) {
                QWidget* under = QApplication::widgetAt(QCursor::pos());
                say(w,
                    QStringLiteral("its tip \"%1\" does not come up as the mouse rests on it (%2; the mouse "
                                   "at %3,%4 is over %5)")
                        .arg(tip, QToolTip::isVisible()
                                      ? QStringLiteral("\"") + QToolTip::text() + QStringLiteral("\" shows")
                                      : QStringLiteral("no tip shows"))
                        .arg(QCursor::pos().x())
                        .arg(QCursor::pos().y())
                        .arg(under ? where(under) : QStringLiteral("nothing")));
                continue;
            }
            settle(30);
            checkTextSizes(label, w, QStringLiteral("its tip"));
            auto* tipLabel = qobject_cast<QLabel*>(label);
            if (!screenOf(label).contains(label->frameGeometry()))
                say(w, QStringLiteral("its tip \"%1\" reaches past the screen: %2")
                           .arg(tip, sidesOut(label->frameGeometry(), screenOf(label))));
            if (tipLabel && !Qt::mightBeRichText(tip)) {
                const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QRect inside = tipLabel->contentsRect();
                const QImage text = image.copy(inside);
                const QRgb under = background(text);
                const auto [contrast, colour] = contrastOf(text, under);
                const int threshold = std::max(1, contrast / 2);
                const QRect painted = PaintedInk(text, threshold).box(QRect(QPoint(0, 0), text.size()));
                int whole = 0;
                for (const QString& line : tip.split(QLatin1Char('\n')))
                    whole =
                        std::max(whole, PaintedInk::widthOf(line, label->font(), colour, under, threshold));
                if (contrast < MinTextContrast || painted.width() + 2 < whole)
                    say(w,
                        QStringLiteral("its tip \"%1\" shows %2 of its %3 px (%4 x %5 px, ink contrast %6)")
                            .arg(tip)
                            .arg(painted.isNull() ? 0 : painted.width())
                            .arg(whole)
                            .arg(label->width())
                            .arg(label->height())
                            .arg(contrast));
            }
        }
        // The next tip comes at once while this one shows: the user goes on to the next widget.
        QToolTip::hideText();
        if (!widgets.isEmpty())
            QCursor::setPos(screenOf(form).bottomRight());
    }

    // Every text painted in the window `top` at a size a reader reads: no smaller than the smallest
    // text the program's forms and theme set, by the font it is painted in (a style sheet's, an
    // item's) and by its ink where all of it shows. Each is named by the widget that painted it, or
    // by `owner` (what a tip or a list belongs to) with `what`.
    void checkTextSizes(QWidget* top, const QWidget* owner = nullptr, const QString& what = QString()) {
        const int dpi = top->logicalDpiY();
        const SmallestText least = smallestFormText(dpi);
        if (least.pixels <= 0) {
            found << QStringLiteral("no text size found in the program's forms and theme");
            return;
        }
        const auto name = [&](const PaintedText& t) {
            return owner ? where(owner) + QStringLiteral(": ") + what
                         : where(t.painter ? t.painter.data() : top) + QStringLiteral(": its text");
        };
        QImage picture;
        for (const PaintedText& t : paintedTexts(top)) {
            const QString text = t.text.trimmed();
            if (text.isEmpty() || (t.place & t.clip).isEmpty())
                continue;
            // Its ink, where all of it shows, against the text's at that smallest size.
            int inkHeight = -1;
            int smallestHeight = -1;
            if (t.upright && t.clip.contains(t.place) && QRectF(top->rect()).contains(t.place)) {
                if (picture.isNull())
                    picture = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QImage image = picture.copy(t.place.toAlignedRect());
                const QRgb under = background(image);
                const auto [contrast, colour] = contrastOf(image, under);
                if (contrast >= MinTextContrast) {
                    const int threshold = contrast / 2;
                    inkHeight = PaintedInk(image, threshold).box(image.rect()).height();
                    QFont smallest = t.font;
                    smallest.setPointSizeF(least.pixels * 72.0 / dpi);
                    static std::map<QString, int> tallAt;
                    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                            .arg(text, smallest.key())
                                            .arg(colour)
                                            .arg(under)
                                            .arg(threshold);
                    auto it = tallAt.find(key);
                    if (it == tallAt.end())
                        it = tallAt
                                 .emplace(key,
                                          PaintedInk::sizeOf(text, smallest, colour, under, threshold, dpi)
                                              .height())
                                 .first;
                    smallestHeight = it->second;
                }
            }
            const QString inkSays = inkHeight < 0
                                        ? QString()
                                        : QStringLiteral("; its ink stands %1 px high, at that size %2 px")
                                              .arg(inkHeight)
                                              .arg(smallestHeight);
            if (t.pixels + 0.01 < least.pixels)
                found << QStringLiteral(
                             "%1 \"%2\" is painted %3 px high (%4 pt at %5 dpi), smaller than the %6 "
                             "px of the smallest text the program's forms and theme set (%7)%8")
                             .arg(name(t), text)
                             .arg(t.pixels, 0, 'f', 1)
                             .arg(t.pixels * 72.0 / dpi, 0, 'f', 1)
                             .arg(dpi)
                             .arg(least.pixels, 0, 'f', 1)
                             .arg(least.where, inkSays);
            else if (inkHeight >= 0 && inkHeight + 1 < smallestHeight)
                found << QStringLiteral(
                             "%1 \"%2\" is painted in a %3 px font, but smaller: at the %4 px of the "
                             "smallest text the program's forms and theme set (%5)%6")
                             .arg(name(t), text)
                             .arg(t.pixels, 0, 'f', 1)
                             .arg(least.pixels, 0, 'f', 1)
                             .arg(least.where, inkSays);
        }
    }

    // A status bar's message: where the bar paints it itself (no widget of its own shows it), it
    // shows whole, clear of the window's edge; and what the bar holds (the receiver's and the dock's
    // lamps) stays while the message shows, rather than put aside for it.
    void checkStatusBar(QStatusBar* bar) {
        const QString message = bar->currentMessage();
        if (message.isEmpty() || visiblePart(bar).isEmpty())
            return;
        for (QObject* child : bar->children()) {
            auto* held = qobject_cast<QWidget*>(child);
            // Hidden, and not by the program: the bar put it aside for its message.
            if (!held || held->isWindow() || qobject_cast<QSizeGrip*>(held) || !held->isHidden() ||
                held->testAttribute(Qt::WA_WState_ExplicitShowHide))
                continue;
            QStringList inside;
            for (QWidget* w : held->findChildren<QWidget*>())
                if (shows(w) && !w->isHidden())
                    inside << nameOf(w);
            say(held, QStringLiteral("put out of sight by the status bar while it shows its message \"%1\"%2")
                          .arg(message, inside.isEmpty() ? QString()
                                                         : QStringLiteral(", and with it ") +
                                                               inside.join(QStringLiteral(", "))));
        }
        // What the bar paints itself, and what of it shows.
        QRectF line;
        QRectF reach;
        QString says;
        for (const PaintedText& t : paintedTexts(bar))
            if (t.painter == bar && !(t.place & t.clip).isEmpty()) {
                line |= t.place;
                reach |= t.place & t.clip;
                says += t.text;
            }
        if (line.isEmpty())
            return;
        const QRect window = QRect(bar->mapFrom(bar->window(), QPoint()), bar->window()->size());
        const QRect shown = reach.toAlignedRect() & visiblePart(bar) & window;
        const QImage image = onScreen(bar, shown);
        const QRgb under = background(image);
        const auto [contrast, colour] = contrastOf(image, under);
        const QRect ink = contrast < MinTextContrast
                              ? QRect()
                              : PaintedInk(image, contrast / 2).box(image.rect()).translated(shown.topLeft());
        const int whole = PaintedInk::widthOf(message, bar->font(), colour, under, std::max(1, contrast / 2));
        if (ink.isNull() || ink.width() + 2 < whole || says.simplified() != message.simplified())
            say(bar,
                QStringLiteral("paints its message \"%1\" itself, and %2 of its %3 px show (cut at its %4)")
                    .arg(message)
                    .arg(ink.isNull() ? 0 : ink.width())
                    .arg(whole)
                    .arg(sidesOut(line.toAlignedRect(), shown)));
        else if (window.right() - ink.right() < MinEdgeGap)
            say(bar, QStringLiteral("paints its message \"%1\" %2 px from the window's edge (needs %3)")
                         .arg(message)
                         .arg(window.right() - ink.right())
                         .arg(MinEdgeGap));
    }

    // A combo box's list as a user opens it with a click: on the screen, each entry's text whole
    // in its row as item views' rows are judged, painted at a size a reader reads; closed again
    // with Escape, its choice unchanged.
    void checkComboList(QComboBox* combo) {
        if (!combo->isEnabled() || combo->count() == 0 || visiblePart(combo).isEmpty() || !combo->isVisible())
            return;
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        const QString key =
            QStringLiteral("%1\n%2\n%3").arg(where(combo)).arg(combo->width()).arg(entries.join('\n'));
        if (openedLists.contains(key))
            return;
        openedLists.insert(key);
        QAbstractItemView* view = combo->view();
        QWidget* popup = view->window();
        const int chosen = combo->currentIndex();
        // An editable box opens its list from its arrow; the others from anywhere on them.
        QPoint at = visiblePart(combo).center();
        if (combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = true;
            option.frame = combo->hasFrame();
            option.subControls = QStyle::SC_All;
            at = combo->style()
                     ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo)
                     .center();
        }
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, at);
        if (!waitUntil([&] { return popup->isVisible() && view->isVisible(); }, 2000)) {
            say(combo, QStringLiteral("its list does not open at a click"));
            return;
        }
        // Whatever moves the list into place has ended.
        QRect last;
        waitUntil(
            [&] {
                settle(30);
                const bool still = popup->geometry() == last;
                last = popup->geometry();
                return still;
            },
            1000);
        if (!screenOf(popup).contains(popup->frameGeometry()))
            say(combo, QStringLiteral("its list (%1 x %2 px) reaches past the screen: %3")
                           .arg(popup->width())
                           .arg(popup->height())
                           .arg(sidesOut(popup->frameGeometry(), screenOf(popup))));
        checkView(view);
        paintedRows(view);
        checkTextSizes(popup, combo, QStringLiteral("its list's entry"));
        QWidget* keys = popup->focusWidget() ? popup->focusWidget() : view;
        QTest::keyClick(keys, Qt::Key_Escape);
        if (!waitUntil([&] { return !popup->isVisible(); }, 2000)) {
            say(combo, QStringLiteral("its list does not close at Escape"));
            combo->hidePopup();
        }
        if (combo->currentIndex() != chosen) {
            say(combo, QStringLiteral("Escape on its list changed its choice from \"%1\" to \"%2\"")
                           .arg(combo->itemText(chosen), combo->currentText()));
            combo->setCurrentIndex(chosen);
        }
        shot = QImage();
    }

    // Whether a sibling above it hides all of it (a grip over its editor).
    static bool covered(const QWidget* w) {
        const QWidget* parent = w->parentWidget();
        if (!parent || w->isWindow())
            return false;
        const QObjectList& siblings = parent->children();
        for (int i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above && !above->isWindow() && above->isVisible() &&
                above->geometry().contains(w->geometry()))
                return true;
        }
        return false;
    }

    void report(const QWidget* w, const QString& text, int need, int have, const char* what = "px") {
        found << QString("%1 \"%2\": needs %3 %5, has %4").arg(where(w), text).arg(need).arg(have).arg(what);
    }
    void say(const QWidget* w, const QString& what) { found << where(w) + QStringLiteral(": ") + what; }

    void checkLabel(QLabel* label) {
        if (label->text().isEmpty() || Qt::mightBeRichText(label->text()))
            return;
        const int shown = visiblePart(label).width();
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            if (need > label->height())
                report(label, label->text(), need, label->height(), "px of height");
            textInk(label, label->contentsRect(), QStringLiteral("its text"), label->text(), label->font(),
                    false);
            return;
        }
        const int need = label->minimumSizeHint().width();
        if (need > std::min(label->width(), shown))
            report(label, label->text(), need, std::min(label->width(), shown));
        // Its lines of text with the label's margins and frame, the last line by its ink (not the
        // line's leading), against its height.
        const QFontMetrics fm(label->font());
        const int needHeight =
            label->minimumSizeHint().height() - fm.height() + fm.tightBoundingRect(label->text()).height();
        const int shownHeight = std::min(label->height(), visiblePart(label).height());
        if (needHeight > shownHeight)
            report(label, label->text(), needHeight, shownHeight, "px of height");
        textInk(label, label->contentsRect(), QStringLiteral("its text"),
                label->buddy() ? shownText(label->text()) : label->text(), label->font(), true);
    }

    void checkButton(QAbstractButton* button) {
        const QString text = shownText(button->text());
        const QFontMetrics fm(button->font());
        const int shown = visiblePart(button).width();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QRect contents = button->contentsRect();
        auto* check = qobject_cast<QCheckBox*>(button);
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            if (push->menu())
                option.features |= QStyleOptionButton::HasMenu;
            contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The menu's arrow is drawn inside the contents, at their right.
            if (push->menu())
                contents.setRight(contents.right() - button->style()->pixelMetric(
                                                         QStyle::PM_MenuButtonIndicator, &option, button));
        } else if (check) {
            contents = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
            checkIndicator(check);
        } else if (qobject_cast<QRadioButton*>(button)) {
            contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
        }
        auto* tool = qobject_cast<QToolButton*>(button);
        // A button without text that has an icon or a tip to say what it does stands for its
        // icon (a bare one is a grip or a swatch).
        if ((tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) ||
            (text.isEmpty() && (tool || qobject_cast<QPushButton*>(button)) &&
             (!button->icon().isNull() || !button->toolTip().isEmpty()))) {
            checkIcon(button, contents);
            return;
        }
        if (text.isEmpty())
            return;
        int need = fm.horizontalAdvance(text);
        const int iconPart = !button->icon().isNull() && qobject_cast<QPushButton*>(button)
                                 ? button->iconSize().width() + 4
                                 : 0;
        need += iconPart;
        const int have = std::min(contents.width(), shown);
        if (need > have)
            report(button, text, need, have);
        // The text's ink inside what the style leaves of the height (its frame, border and
        // padding taken off).
        const int haveHeight = (contents & visiblePart(button)).height();
        const int ink = fm.tightBoundingRect(text).height();
        if (ink > haveHeight)
            report(button, text, ink, haveHeight, "px of height");
        // A push button centres its icon and text together: the text's part, the icon left out.
        QRect textPart = contents;
        if (qobject_cast<QPushButton*>(button))
            textPart = QRect(contents.center().x() - need / 2 + iconPart - 1, contents.top(),
                             need - iconPart + 2, contents.height()) &
                       contents;
        textInk(button, textPart, QStringLiteral("its text"), text, button->font(), true);
    }

    // A button that shows only an icon has one set, and it is painted: pixels that stand out
    // from the button's face.
    void checkIcon(QAbstractButton* button, const QRect& contents) {
        auto* tool = qobject_cast<QToolButton*>(button);
        const bool arrow = tool && tool->arrowType() != Qt::NoArrow;
        const QString name = QStringLiteral("icon-only button \"%1\"").arg(button->toolTip());
        if (button->icon().isNull() && !arrow)
            say(button, name + QStringLiteral(": has no icon"));
        // What shows of it: a theme's padding may leave the icon less room than it takes.
        Q_UNUSED(contents);
        const QRect room = button->rect() & visiblePart(button);
        if (room.width() < 4 || room.height() < 4) {
            say(button, name + QStringLiteral(": no room shows for its icon"));
            return;
        }
        // Its picture with the icon against its picture without: what the icon adds.
        if (button->icon().isNull())
            return;
        const QIcon icon = button->icon();
        const QImage with = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setIcon(QIcon());
        const QImage without = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setIcon(icon);
        int standingOut = 0;
        for (int y = room.top(); y <= room.bottom(); ++y)
            for (int x = room.left(); x <= room.right(); ++x)
                if (difference(with.pixel(x, y), without.pixel(x, y)) > 40)
                    ++standingOut;
        if (standingOut < MinIconPixels)
            say(button, name + QStringLiteral(": its icon is not painted (%1 px stand out, needs %2)")
                                   .arg(standingOut)
                                   .arg(MinIconPixels));
    }

    // An unticked box is drawn: its indicator stands out from what lies around it.
    void checkIndicator(QCheckBox* box) {
        // The status bar's two device lamps are pictures, not boxes to tick.
        if (box->isChecked() || box->objectName() == QLatin1String("chargeStatusCheck") ||
            box->objectName() == QLatin1String("usbStatusCheck"))
            return;
        QStyleOptionButton option;
        option.initFrom(box);
        option.state |= QStyle::State_Off;
        option.text = box->text();
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box) & visiblePart(box);
        if (indicator.isEmpty()) {
            say(box, QStringLiteral("\"%1\": its box lies out of sight").arg(shownText(box->text())));
            return;
        }
        const QImage around = onScreen(box, box->rect());
        const QImage image = onScreen(box, indicator);
        const QRgb under = background(around);
        int standingOut = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (difference(image.pixel(x, y), under) > 24)
                    ++standingOut;
        // At least half the outline of the box.
        const int need = indicator.width() + indicator.height();
        if (standingOut < need)
            found << QString("%1 \"%2\": its unticked box is not drawn (%3 of %4 px stand out, needs %5)")
                         .arg(where(box), shownText(box->text()))
                         .arg(standingOut)
                         .arg(indicator.width() * indicator.height())
                         .arg(need);
    }

    void checkEdit(QLineEdit* edit) {
        const bool placeholder = edit->text().isEmpty();
        const QString text = placeholder ? edit->placeholderText() : edit->text();
        if (text.isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return;
        // Where the edit draws its text: the style's contents of its frame, less the text margins
        // and the edit's own two pixels each side.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        option.features = QStyleOptionFrame::None;
        QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        contents = contents.marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0);
        const QRect shown = contents & visiblePart(edit);
        const QFontMetrics fm(edit->font());
        // A placeholder is cut short in the room the text has, not scrolled.
        const QString name = placeholder ? QStringLiteral("placeholder ") + text : text;
        const int need = fm.horizontalAdvance(text);
        if (need > shown.width())
            report(edit, name, need, shown.width());
        // Its ink, not the line's leading, must fit the height.
        const int ink = fm.tightBoundingRect(text).height();
        if (ink > shown.height())
            report(edit, name, ink, shown.height(), "px of height");
        // Painted: the placeholder's ink as well as a typed text's. The text cursor stands
        // beside it.
        textInk(edit, shown.adjusted(-2, 0, 2, 0),
                placeholder ? QStringLiteral("its placeholder") : QStringLiteral("its text"), text,
                edit->font(), true);
    }

    // A counter's digits are whole: no lit segment touches the top or bottom row of what shows of
    // its contents, and the number fits its digits.
    void checkCounter(QLCDNumber* lcd) {
        if (lcd->checkOverflow(lcd->value()))
            say(lcd,
                QStringLiteral("%1 does not fit its %2 digits").arg(lcd->value()).arg(lcd->digitCount()));
        const QRect area = lcd->contentsRect() & visiblePart(lcd);
        if (area.height() < 3) {
            say(lcd, QStringLiteral("its digits are out of sight"));
            return;
        }
        const QImage image = onScreen(lcd, area);
        const QRgb under = background(image);
        auto litIn = [&](int y) {
            int n = 0;
            for (int x = 0; x < image.width(); ++x)
                if (difference(image.pixel(x, y), under) > 60)
                    ++n;
            return n;
        };
        const int top = litIn(0);
        const int bottom = litIn(image.height() - 1);
        if (top > 0 || bottom > 0)
            found << QString(
                         "%1 \"%2\": digits cut (%3 lit px on the top row, %4 on the bottom row of %5 px)")
                         .arg(where(lcd))
                         .arg(lcd->value())
                         .arg(top)
                         .arg(bottom)
                         .arg(area.height());
    }

    void checkCombo(QComboBox* combo) {
        const QString text = combo->currentText();
        // The file dialog's folder is as long as the path to it: that combo shows its end.
        if (text.isEmpty() || combo->objectName() == QLatin1String("lookInCombo"))
            return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = text;
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo) &
                            visiblePart(combo);
        int need = QFontMetrics(combo->font()).horizontalAdvance(text);
        if (!option.currentIcon.isNull())
            need += option.iconSize.width() + 4;
        if (need > field.width())
            report(combo, text, need, field.width());
        // An editable box's text is its edit's, looked at as an edit.
        const int needHeight = QFontMetrics(combo->font()).tightBoundingRect(text).height();
        if (!combo->isEditable() && needHeight > field.height())
            report(combo, text, needHeight, field.height(), "px of height");
        if (!combo->isEditable())
            textInk(combo, field, QStringLiteral("its text"), text, combo->font(),
                    option.currentIcon.isNull());
    }

    // Every tab's title whole in its tab: the room the style leaves for the text in the tab's
    // rectangle (less its padding, border, icon and buttons), a title shortened with an ellipsis
    // counts as cut, and the tab within what shows of the bar (not under its scroll arrows).
    void checkTabs(QTabBar* bar) {
        QRect shownBar = visiblePart(bar);
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            if (arrow->isVisible())
                shownBar = shownBar.intersected(arrow->geometry().right() < bar->width() / 2
                                                    ? QRect(QPoint(arrow->geometry().right() + 1, 0),
                                                            QPoint(bar->width() - 1, bar->height() - 1))
                                                    : QRect(0, 0, arrow->geometry().left(), bar->height()));
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = bar->tabText(i);
            if (text.isEmpty())
                continue;
            QStyleOptionTab option = TabProbe::option(bar, i);
            const QString drawn = option.text;
            option.text = text;
            const QRect textRoom =
                bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar) & shownBar;
            const int need = fm.size(Qt::TextShowMnemonic, text).width();
            const QString name = shownText(text);
            if (drawn != text)
                say(bar, QString("tab \"%1\" is drawn shortened to \"%2\"").arg(name, shownText(drawn)));
            if (need > textRoom.width())
                report(bar, QStringLiteral("tab ") + name, need, textRoom.width());
            if (fm.height() > textRoom.height())
                report(bar, QStringLiteral("tab ") + name, fm.height(), textRoom.height(), "px of height");
            // As painted: a style sheet's fixed width or padding is not in the style's measures.
            const QRect tab = bar->tabRect(i) & shownBar;
            if (!tab.isEmpty()) {
                const QRect inside = tab.adjusted(2, 2, -2, -2);
                const QRect painted =
                    PaintedInk(onScreen(bar, inside), 60).box(QRect(QPoint(0, 0), inside.size()));
                const int whole = fm.tightBoundingRect(shownText(text)).width();
                if (painted.width() + 2 < whole)
                    say(bar, QString("tab \"%1\" shows %2 of its %3 px")
                                 .arg(name)
                                 .arg(painted.width())
                                 .arg(whole));
            }
            if (!shownBar.contains(bar->tabRect(i)))
                say(bar, QString("tab \"%1\" lies partly out of sight (%2..%3, the bar shows %4..%5)")
                             .arg(name)
                             .arg(bar->tabRect(i).left())
                             .arg(bar->tabRect(i).right())
                             .arg(shownBar.left())
                             .arg(shownBar.right()));
        }
    }

    // A group box's title where the style puts it, within the box.
    void checkGroupTitle(QGroupBox* box) {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable()) {
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
            option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
        }
        option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        const QRect label =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QRect shown = label & visiblePart(box);
        const QFontMetrics fm(box->font());
        const QString text = shownText(box->title());
        const int need = fm.horizontalAdvance(text);
        if (need > shown.width())
            report(box, QStringLiteral("title ") + text, need, shown.width());
        if (fm.height() > shown.height())
            report(box, QStringLiteral("title ") + text, fm.height(), shown.height(), "px of height");
    }

    // A dock's title in its title bar: the room the style leaves beside the bar's buttons. A
    // title widget of the dock's own is made of widgets, looked at as such.
    void checkDockTitle(QDockWidget* dock) {
        // A dock tabbed behind another shows nothing, its title neither.
        if (dock->titleBarWidget() || dock->isFloating() || dock->windowTitle().isEmpty() ||
            visiblePart(dock).isEmpty())
            return;
        const QDockWidget::DockWidgetFeatures features = dock->features();
        QStyleOptionDockWidget option;
        option.initFrom(dock);
        option.title = dock->windowTitle();
        option.closable = features & QDockWidget::DockWidgetClosable;
        option.movable = features & QDockWidget::DockWidgetMovable;
        option.floatable = features & QDockWidget::DockWidgetFloatable;
        option.verticalTitleBar = features & QDockWidget::DockWidgetVerticalTitleBar;
        paintedDockTitle(dock, option.verticalTitleBar);
        if (option.verticalTitleBar)
            return;
        // The bar is as high as its buttons or its text with the style's margins.
        int buttons = 0;
        for (QAbstractButton* button :
             dock->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
                buttons = std::max(buttons, button->sizeHint().height());
        const QFontMetrics fm(dock->font());
        const int margin = dock->style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, dock);
        option.rect = QRect(0, 0, dock->width(), std::max(buttons + 2, fm.height() + 2 * margin));
        const QRect room = dock->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock) &
                           visiblePart(dock);
        const QString text = shownText(dock->windowTitle());
        const int need = fm.horizontalAdvance(text);
        if (need > room.width())
            report(dock, QStringLiteral("title ") + text, need, room.width());
        if (fm.height() > room.height())
            report(dock, QStringLiteral("title ") + text, fm.height(), room.height(), "px of height");
    }

    // The title as the title bar paints it, with the theme's padding and border: the bar is what
    // lies before the dock's contents (left of them when the bar stands upright), its own buttons
    // left out; the title's ink there is as long as the whole title.
    void paintedDockTitle(QDockWidget* dock, bool vertical) {
        const QWidget* inside = dock->widget();
        if (!inside || !inside->isVisible())
            return;
        QRect bar = vertical ? QRect(0, 0, inside->geometry().left(), dock->height())
                             : QRect(0, 0, dock->width(), inside->geometry().top());
        for (QAbstractButton* button :
             dock->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!button->isVisible() || !button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
                continue;
            const QRect b = button->geometry();
            if (vertical && b.center().y() < dock->height() / 2)
                bar.setTop(std::max(bar.top(), b.bottom() + 1));
            else if (vertical)
                bar.setBottom(std::min(bar.bottom(), b.top() - 1));
            else if (b.center().x() > dock->width() / 2)
                bar.setRight(std::min(bar.right(), b.left() - 1));
            else
                bar.setLeft(std::max(bar.left(), b.right() + 1));
        }
        // The bar's border is not the title.
        bar = bar.adjusted(2, 2, -2, -2);
        const QString title = shownText(dock->windowTitle());
        if (bar.width() < 4 || bar.height() < 4) {
            say(dock, QStringLiteral("its title \"%1\" has no room in its title bar (%2 x %3 px)")
                          .arg(title)
                          .arg(bar.width())
                          .arg(bar.height()));
            return;
        }
        const QRect shown = bar & visiblePart(dock);
        if (shown.isEmpty())
            return;
        const QImage image = picture(dock, shown);
        const QRgb under = background(image);
        const auto [contrast, colour] = contrastOf(image, under);
        const int threshold = std::max(1, contrast / 2);
        const QRect painted = PaintedInk(image, threshold).box(QRect(QPoint(0, 0), image.size()));
        const int length = painted.isNull() ? 0 : vertical ? painted.height() : painted.width();
        const int whole = PaintedInk::widthOf(title, dock->font(), colour, under, threshold);
        if (contrast < MinTextContrast)
            say(dock,
                QStringLiteral("its %1 title bar does not show its title \"%2\" (ink contrast %3, needs %4)")
                    .arg(vertical ? QStringLiteral("upright") : QStringLiteral("level"), title)
                    .arg(contrast)
                    .arg(MinTextContrast));
        else if (length + 2 < whole)
            say(dock,
                QStringLiteral("its %1 title bar shows %2 of its title \"%3\"'s %4 px (ink contrast %5)")
                    .arg(vertical ? QStringLiteral("upright") : QStringLiteral("level"))
                    .arg(length)
                    .arg(title)
                    .arg(whole)
                    .arg(contrast));
    }

    // A progress bar's text within what the style leaves for it.
    void checkProgressText(QProgressBar* bar) {
        const QString text = bar->text();
        if (!bar->isTextVisible() || text.isEmpty() || bar->orientation() != Qt::Horizontal)
            return;
        QStyleOptionProgressBar option;
        option.initFrom(bar);
        option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.progress = bar->value();
        option.text = text;
        option.textAlignment = bar->alignment();
        option.textVisible = true;
        option.orientation = Qt::Horizontal;
        option.invertedAppearance = bar->invertedAppearance();
        const QRect room =
            bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar) & visiblePart(bar);
        const QFontMetrics fm(bar->font());
        const int need = fm.horizontalAdvance(text);
        if (need > room.width())
            report(bar, text, need, room.width());
        const int ink = fm.tightBoundingRect(text).height();
        if (ink > room.height())
            report(bar, text, ink, room.height(), "px of height");
    }

    // Every item of a menu as it is popped up: its text, and the widest shortcut of the menu (the
    // column all shortcuts stand in), with the style's measures of an item, against the width the
    // menu gives the item and draws of it.
    void checkMenu(QMenu* menu) {
        QStyle* style = menu->style();
        int shortcuts = 0;
        QList<QAction*> items;
        for (QAction* action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator() || menu->actionGeometry(action).isEmpty())
                continue;
            items << action;
            const QStyleOptionMenuItem option = MenuProbe::option(menu, action);
            const int tab = option.text.indexOf(QLatin1Char('\t'));
            if (tab >= 0)
                shortcuts = std::max(shortcuts,
                                     QFontMetrics(option.font).horizontalAdvance(option.text.mid(tab + 1)));
        }
        const int panel = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
        const int margin = style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu);
        const QRect drawn = menu->contentsRect().adjusted(panel + margin, panel, -panel - margin, -panel);
        const QString title = shownText(menu->title());
        for (QAction* action : items) {
            const QStyleOptionMenuItem option = MenuProbe::option(menu, action);
            const int tab = option.text.indexOf(QLatin1Char('\t'));
            const QString text = tab >= 0 ? option.text.left(tab) : option.text;
            const QFontMetrics fm(option.font);
            const QSize contents(
                fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text).width(),
                fm.height());
            const QSize item = style->sizeFromContents(QStyle::CT_MenuItem, &option, contents, menu);
            const QRect shown = menu->actionGeometry(action) & drawn;
            const int need = item.width() + shortcuts;
            const QString name =
                shownText(text) + (tab >= 0 ? QStringLiteral(" ") + option.text.mid(tab + 1) : QString());
            if (need > shown.width())
                found << QString("menu \"%1\" item \"%2\": needs %3 px, the menu draws %4")
                             .arg(title, name)
                             .arg(need)
                             .arg(shown.width());
            if (item.height() > shown.height())
                found << QString("menu \"%1\" item \"%2\": needs %3 px of height, has %4")
                             .arg(title, name)
                             .arg(item.height())
                             .arg(shown.height());
        }
    }

    void checkHeader(QHeaderView* header) {
        if (!header->model())
            return;
        const bool horizontal = header->orientation() == Qt::Horizontal;
        const QRect port = header->viewport()->rect() & visiblePart(header->viewport());
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, header->orientation()).toString();
            if (text.isEmpty())
                continue;
            const int start = header->sectionViewportPosition(i);
            const int end = start + header->sectionSize(i);
            // As the style draws the section: margins, the theme's padding, a sort indicator.
            const int need = headerSectionNeed(header, i);
            if (horizontal) {
                const int have = std::min(end, port.right() + 1) - std::max(start, port.left());
                if (need > have)
                    report(header, text, need, have);
            } else {
                // A row cut by the end of a list that scrolls is whole once scrolled to, as in
                // the view itself.
                auto* view = qobject_cast<QAbstractScrollArea*>(header->parentWidget());
                if (view && view->verticalScrollBar()->isVisible() &&
                    view->verticalScrollBar()->maximum() > 0 &&
                    (start < port.top() || end > port.bottom() + 1))
                    continue;
                const int have = std::min(end, port.bottom() + 1) - std::max(start, port.top());
                const int needHeight = QFontMetrics(header->font()).height();
                if (needHeight > have)
                    report(header, text, needHeight, have, "px of height");
                if (need > port.width())
                    report(header, text, need, port.width());
            }
        }
    }

    // The time line's scale as painted: no line's pixel inside or touching a number's ink, and no
    // number cut by the edge of what shows of the slider. The groove and the handle are the
    // slider's own drawing, left out.
    void checkScale(Slider* slider) {
        const QRect shownPart = visiblePart(slider);
        if (shownPart.isEmpty())
            return;
        const QStyleOptionSlider option = SliderProbe::option(slider);
        QVector<QRect> ignore;
        for (QStyle::SubControl part : {QStyle::SC_SliderGroove, QStyle::SC_SliderHandle})
            ignore << slider->style()
                          ->subControlRect(QStyle::CC_Slider, &option, part, slider)
                          .translated(-shownPart.topLeft());
        const PaintedInk painted(onScreen(slider, shownPart), 40);
        const PaintedScale scale = readScale(painted, ignore);
        const int w = shownPart.width();
        const int h = shownPart.height();
        // Where the scale has room for several of its widest number, with their own width between
        // them, its numbers are spread over it, not bunched at one end or alone.
        const int widest = PaintedInk::widthOf(QString::number(int(slider->rangeEnd)), slider->scaleFont(),
                                               qRgb(255, 255, 255), painted.background(), 40);
        const int room = w / std::max(1, 3 * widest);
        const int span =
            scale.numbers.isEmpty() ? 0 : scale.numbers.last().right() - scale.numbers.first().left();
        if (room >= 4 && scale.lines.size() >= 5 && (scale.numbers.size() < 3 || span < w / 2))
            say(slider, QString("its scale shows %1 numbers over %2 of its %3 px, where %4 fit")
                            .arg(scale.numbers.size())
                            .arg(span)
                            .arg(w)
                            .arg(room));
        QStringList crossing;
        QStringList cut;
        for (const QRect& number : scale.numbers) {
            const QString at = QString("%1..%2")
                                   .arg(number.left() + shownPart.left())
                                   .arg(number.right() + shownPart.left());
            if (number.left() <= 0 || number.right() >= w - 1 || number.bottom() >= h - 1)
                cut << at;
            for (const PaintedScale::Line& line : scale.lines)
                if (line.x >= number.left() - 1 && line.x <= number.right() + 1 &&
                    line.end >= number.top() - 1)
                    crossing << QString("the line at %1 (down to row %2) and the number at %3 (rows %4..%5)")
                                    .arg(line.x + shownPart.left())
                                    .arg(line.end)
                                    .arg(at)
                                    .arg(number.top())
                                    .arg(number.bottom());
        }
        if (scale.numbers.isEmpty() && !scale.lines.isEmpty())
            say(slider, QStringLiteral("its scale shows lines but no numbers"));
        if (!crossing.isEmpty())
            say(slider, QString("%1 lines run into a number's ink or touch it: %2%3")
                            .arg(crossing.size())
                            .arg(crossing.mid(0, 3).join(QStringLiteral("; ")))
                            .arg(crossing.size() > 3 ? QStringLiteral("; ...") : QString()));
        if (!cut.isEmpty())
            say(slider, QString("numbers cut by its edge, ink at %1").arg(cut.join(QStringLiteral(", "))));
    }

    void checkView(QAbstractItemView* view) {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QRect port = view->viewport()->rect();
        // A table is meant to show its columns whole; a scroll bar under them hides a row too.
        if (view->horizontalScrollBar()->isVisible() && view->horizontalScrollBar()->maximum() > 0)
            say(view, QStringLiteral("needs a horizontal scroll bar (%1 px more)")
                          .arg(view->horizontalScrollBar()->maximum()));
        // A list reaching past the edge of what holds it keeps the rows there out of sight: it
        // does not know to scroll them in.
        const QRect portShown = visiblePart(view->viewport());
        if (portShown.bottom() < port.bottom() - 1)
            say(view, QStringLiteral("its last %1 px are cut off by what holds it")
                          .arg(port.bottom() - portShown.bottom()));
        // Without a vertical scroll bar, a row below the end is out of reach.
        if (!view->verticalScrollBar()->isVisible()) {
            for (const ItemViewRows::Row& row : ItemViewRows::list(view)) {
                const QRect rect = view->visualRect(row.index);
                // A table's row by its name in the header, where it has one.
                QString name = row.index.data().toString();
                if (auto* table = qobject_cast<QTableView*>(view);
                    table && table->verticalHeader()->isVisible())
                    name = model->headerData(row.index.row(), Qt::Vertical).toString();
                // The whole row shows, its frame and grid line too: a row cut at its bottom looks
                // broken even while its text still fits.
                if (rect.isValid() && !rect.isEmpty() && rect.bottom() > portShown.bottom())
                    found << QString("%1 row \"%2\": its last %3 of %4 px lie below what shows, and no "
                                     "scroll bar reaches them")
                                 .arg(where(view), name)
                                 .arg(rect.bottom() - portShown.bottom())
                                 .arg(rect.height());
            }
        }
        const QStyleOptionViewItem options = ViewProbe::options(view);
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // What each column's rows show, to find two that look alike.
        std::map<std::pair<const void*, int>, std::map<QString, QString>> shownByColumn;
        std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                for (int c = 0; c < model->columnCount(parent); ++c) {
                    const QModelIndex index = model->index(r, c, parent);
                    const QString text = index.data().toString();
                    const QRect rect = view->visualRect(index);
                    if (text.isEmpty() || !rect.isValid() || rect.isEmpty())
                        continue;
                    if (auto* tree = qobject_cast<QTreeView*>(view))
                        if (tree->isColumnHidden(c))
                            continue;
                    // The text, its margins on both sides and an icon before it, as a view item
                    // draws them (an item's own size hint says nothing of it).
                    QFont font = options.font;
                    if (index.data(Qt::FontRole).canConvert<QFont>())
                        font = index.data(Qt::FontRole).value<QFont>();
                    const QFontMetrics fm(font);
                    int extra = 2 * margin;
                    if (!index.data(Qt::DecorationRole).isNull()) {
                        const int icon = view->iconSize().isValid()
                                             ? view->iconSize().width()
                                             : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
                        extra += icon + 2 * margin;
                    }
                    const int need = fm.horizontalAdvance(text) + extra;
                    const int have =
                        std::min(rect.right(), port.right()) - std::max(rect.left(), port.left()) + 1;
                    // A text cut short on purpose says so (…) and offers its whole self as a tip.
                    const bool elided = view->textElideMode() != Qt::ElideNone &&
                                        index.data(Qt::ToolTipRole).toString().contains(text);
                    if (need > have && !elided)
                        report(view, text, need, have);
                    if (fm.height() > rect.height())
                        report(view, text, fm.height(), rect.height(), "px of height");
                    const QString shown =
                        need > have ? fm.elidedText(text, view->textElideMode(), have - extra) : text;
                    QString& seen = shownByColumn[{parent.internalPointer(), c}][shown];
                    if (!seen.isEmpty() && seen != text)
                        found << QString("%1: rows \"%2\" and \"%3\" both show \"%4\"")
                                     .arg(where(view), seen, text, shown);
                    seen = text;
                }
                rows(model->index(r, 0, parent));
            }
        };
        rows(QModelIndex());
    }

    QWidget* form;
    QStringList found;
    QImage shot;
};

// The click a user gives: pressed and released in the middle of the widget (or at `at`).
void click(QWidget* w, QPoint at = QPoint(), Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(w, button, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

// The screen being looked at, for the pictures' names.
QString currentScreen;

// Every page of every tab widget in the form, reached by its tab as a user does.
QStringList checkEveryPage(QWidget* form) {
    QStringList found = Checker(form).run();
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(form))
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == current)
                continue;
            QTabBar* bar = tabs->tabBar();
            if (bar->isVisible())
                click(bar, bar->tabRect(i).center());
            else
                tabs->setCurrentIndex(i);
            waitUntil([&] { return tabs->currentIndex() == i; }, 2000);
            settle(50);
            if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
                form->window()->grab().save(
                    QString("%1/%2-%3-%4.png").arg(pictures, currentScreen, tabs->objectName()).arg(i));
            found << Checker(form).run();
        }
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

// What went wrong on the way to a screen (a row not found, a wait that ran out, a dialog that did
// not come up), each naming its step. A screen with any is not looked at: what is open then is not
// that screen.
QStringList failedSteps;

bool step(bool done, const QString& what) {
    if (!done)
        failedSteps << QStringLiteral("step \"%1\" failed").arg(what);
    return done;
}

bool waitFor(const QString& what, const std::function<bool()>& done, int ms) {
    return step(waitUntil(done, ms), what);
}

// The main window keeps to the screen.
QStringList windowFits() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window()->frameGeometry();
    if (frame.width() <= screen.width() && frame.height() <= screen.height())
        return {};
    return {QString("main window: %1 x %2 px, larger than the screen's %3 x %4")
                .arg(frame.width())
                .arg(frame.height())
                .arg(screen.width())
                .arg(screen.height())};
}

// A key pressed on the main window, with the window active as a user's click on it makes it.
void pressOnWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(window());
    if (waitFor(
            QStringLiteral("make the main window active for the key %1")
                .arg(QKeySequence(int(key) | int(modifiers)).toString()),
            [] { return QApplication::activeWindow() == window(); }, 2000))
        QTest::keyClick(window(), key, modifiers);
}

QWidget* modal() {
    return QApplication::activeModalWidget();
}

template <class T> T* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

AnimationManager* library() {
    return window()->actorOperationsDock->animationManager;
}

// The operations dock's tab of that index, by a click on its title.
bool showOperationsTab(int index) {
    QTabWidget* tabs = window()->actorOperationsDock->actorModelTabs();
    QTabBar* bar = tabs->tabBar();
    click(bar, bar->tabRect(index).center());
    settle(50);
    return step(tabs->currentIndex() == index,
                QStringLiteral("click the operations tab \"%1\"").arg(shownText(bar->tabText(index))));
}

// A take's row in the library, clicked.
bool clickTakeRow(const QString& base) {
    if (!showOperationsTab(1))
        return false;
    QTreeWidget* tree = library()->takeTree();
    QTreeWidgetItem* row = library()->findRow(QFileInfo(takePath(base)).absoluteFilePath());
    const QString what = QStringLiteral("click the take row of %1").arg(base);
    if (!step(row != nullptr, what + QStringLiteral(": no such row")))
        return false;
    tree->scrollToItem(row);
    click(tree->viewport(), tree->visualItemRect(row).center());
    settle(20);
    return step(tree->currentItem() == row, what + QStringLiteral(": the row is not the current one"));
}

// Selects all of an edit's text and types over it, key by key.
void typeOver(QWidget* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    settle(20);
}

// The popup menu's action of that object name or text, clicked.
bool clickMenuAction(const QString& name) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction* action : menu->actions())
        if (action->objectName() == name || shownText(action->text()) == name) {
            click(menu, menu->actionGeometry(action).center());
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The screens.

struct Screen {
    std::string name;
    // As a user opens it; may run the screen's modal loop until `close` ends it.
    std::function<void()> open;
    // The window that shows the screen once it is up and settled, else null.
    std::function<QWidget*()> shown;
    // As a user closes it.
    std::function<void(QWidget*)> close;
    // What this screen must show beyond every text whole; empty when all is well.
    std::function<QStringList(QWidget*)> extra = nullptr;
    // Look at every tab's page (false: only what the user opened).
    bool everyPage = true;
};

// Opens the screen, checks it while it is up (inside its modal loop, if it has one), closes it.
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
            if (since.elapsed() < 20000) {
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
        // Views lay their rows out a moment after they show.
        settle(150);
        // Pictures of each screen, for a person to look at.
        const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES");
        if (!pictures.isEmpty()) {
            QDir().mkpath(pictures);
            form->window()->grab().save(pictures + QLatin1Char('/') + QString::fromStdString(screen.name) +
                                        ".png");
        }
        found << (screen.everyPage ? checkEveryPage(form) : Checker(form).run());
        if (screen.extra)
            found << screen.extra(form);
        found << windowFits();
        screen.close(form);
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
    waitUntil([&] { return looked || !failedSteps.isEmpty() || since.elapsed() > 20000; }, 25000);
    settle(100);
    *alive = false;
    if (!looked && failedSteps.isEmpty())
        step(false, QStringLiteral("wait until %1 shows: not there after 20 s")
                        .arg(QString::fromStdString(screen.name)));
    found << failedSteps;
    found << windowFits();
    found.removeDuplicates();
    return found;
}

// A hook on the main window that waits until it is shown and settled.
QWidget* mainWindowWhen(const std::function<bool()>& ready) {
    return ready() ? window() : nullptr;
}

// The node rows were turned to charging and the actor list scrolled to its end.
bool chargingStepsDone = false;

// The main window's height before the angle plot opened.
int heightBeforePlot = 0;

// A Qwt axis as its pixels show it: its title's ink whole in the scale widget and clear of whatever
// cuts the widget (the canvas, the dock), and each number of its scale inside the widget, apart
// from its neighbours and painted whole.
QStringList scaleTextsWhole(QwtPlot* plot, const QString& size) {
    QStringList found;
    const int threshold = MinTextContrast / 2;
    for (const int axis : {int(QwtPlot::yLeft), int(QwtPlot::xBottom)}) {
        QwtScaleWidget* scale = plot->axisWidget(axis);
        if (!plot->axisEnabled(axis) || !scale || !scale->isVisible())
            continue;
        const QString name =
            where(scale) +
            QStringLiteral(" (%1, at %2)").arg(axis == QwtPlot::yLeft ? "left axis" : "bottom axis", size);
        const QRect shown = visiblePart(scale);
        if (shown.isEmpty()) {
            found << name + QStringLiteral(": not on screen");
            continue;
        }
        const QImage image = onScreen(scale, shown).convertToFormat(QImage::Format_RGB32);
        const QRgb under = background(image);
        const PaintedInk ink(image, threshold);
        const bool vertical = axis == QwtPlot::yLeft;
        const QRgb textColour = scale->palette().color(QPalette::Text).rgb();
        // Where the ink of a rectangle of the widget lies, in the widget's coordinates.
        const auto inkIn = [&](const QRect& r) { return ink.box((r & shown).translated(-shown.topLeft())); };

        // The title: in the band along the widget's outer edge that Qwt keeps for it.
        const QwtText title = scale->title();
        if (!title.isEmpty()) {
            const int length = vertical ? scale->height() : scale->width();
            const int thickness = int(std::ceil(scale->titleHeightForWidth(length)));
            const QRect band = vertical ? QRect(0, 0, thickness, scale->height())
                                        : QRect(0, scale->height() - thickness, scale->width(), thickness);
            const QFont font = title.usedFont(scale->font());
            // Qwt breaks the title, when its flags let it, into lines as long as the widget, where a
            // reader may break it.
            QTextLayout layout(title.text(), font);
            QTextOption option;
            option.setWrapMode((title.renderFlags() & Qt::TextWordWrap) ? QTextOption::WordWrap
                                                                        : QTextOption::ManualWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(length);
                lines << title.text().mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            int whole = 0;
            for (const QString& line : lines)
                whole =
                    std::max(whole, PaintedInk::widthOf(line, font, title.usedColor(QColor(textColour)).rgb(),
                                                        under, threshold));
            const QRect painted = inkIn(band);
            const int seen = painted.isNull() ? 0 : vertical ? painted.height() : painted.width();
            if (seen + 2 < whole)
                found << name +
                             QStringLiteral(": its title \"%1\" shows %2 of its %3 px (the widget is %4 px "
                                            "long, %5 px of it on screen)")
                                 .arg(title.text().replace(QLatin1Char('\n'), QLatin1Char(' ')))
                                 .arg(seen)
                                 .arg(whole)
                                 .arg(length)
                                 .arg(vertical ? shown.height() : shown.width());
        }

        // The numbers of the scale, each where the scale draws it.
        const QwtScaleDraw* draw = scale->scaleDraw();
        QList<double> values;
        for (const double v : draw->scaleDiv().ticks(QwtScaleDiv::MajorTick))
            if (draw->scaleDiv().contains(v))
                values << v;
        QRect previous;
        QString previousText;
        for (const double v : values) {
            const QString text = draw->label(v).text();
            if (text.isEmpty())
                continue;
            const QRect box = draw->boundingLabelRect(scale->font(), v);
            if (!shown.contains(box)) {
                found << name + QStringLiteral(": its number \"%1\" at %2,%3 %4x%5 is cut by %6")
                                    .arg(text)
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(scale->rect().contains(box) ? QStringLiteral("what holds the widget")
                                                                     : QStringLiteral("the widget's edge"));
                continue;
            }
            // A quarter of a number's height between two, or they read as one.
            const int gap = box.height() / 4;
            if (!previous.isNull() && previous.adjusted(-gap, -gap, gap, gap).intersects(box))
                found << name + QStringLiteral(": its numbers \"%1\" and \"%2\" stand closer than %3 px")
                                    .arg(previousText, text)
                                    .arg(gap);
            previous = box;
            previousText = text;
            const QRect painted = inkIn(box);
            const int whole = PaintedInk::widthOf(text, scale->font(), textColour, under, threshold);
            if ((painted.isNull() ? 0 : painted.width()) + 2 < whole)
                found << name + QStringLiteral(": its number \"%1\" shows %2 of its %3 px")
                                    .arg(text)
                                    .arg(painted.width())
                                    .arg(whole);
        }
    }
    return found;
}

QStringList anglePlotFits(QWidget*) {
    QStringList found;
    // The docks settle a moment after the plot's dock shows: judged once they stand where they
    // should, or after a while.
    waitUntil(
        [] {
            PlotShowerDock* dock = window()->plotDock;
            return window()->frameGeometry().height() == heightBeforePlot && dock &&
                   dock->geometry().top() >= window()->timeLineDock->geometry().bottom() &&
                   dock->geometry().bottom() <= window()->statusBar()->geometry().top();
        },
        2000);
    if (window()->frameGeometry().height() != heightBeforePlot)
        found << QString("the main window grew from %1 to %2 px as the angle plot opened")
                     .arg(heightBeforePlot)
                     .arg(window()->frameGeometry().height());
    PlotShowerDock* plotDock = window()->plotDock;
    if (!plotDock)
        return {QStringLiteral("no angle plot opened")};
    TimeLineDock* timeLine = window()->timeLineDock;
    if (plotDock->geometry().top() < timeLine->geometry().bottom())
        found << QStringLiteral("the angle plot lies over the time line");
    if (plotDock->geometry().bottom() > window()->statusBar()->geometry().top())
        found << QStringLiteral("the angle plot reaches under the status bar");
    // Seven value labels, -180 to 180, need a quarter of their height between them to be read.
    auto* plot = plotDock->plotObject()->getPlotWidget()->findChild<QwtPlot*>();
    if (!plot)
        return found << QStringLiteral("the angle plot has no plot");
    const int labelHeight = QFontMetrics(plot->axisWidget(QwtPlot::yLeft)->font()).height();
    if (plot->canvas()->height() < 7 * labelHeight * 5 / 4)
        found << QString("the angle plot's canvas is %1 px high, needs %2")
                     .arg(plot->canvas()->height())
                     .arg(7 * labelHeight * 5 / 4);
    found << scaleTextsWhole(plot, QStringLiteral("the height it opens with"));
    // Dragged as low as its dock goes: the axes still show their titles and numbers whole.
    window()->resizeDocks({plotDock}, {1}, Qt::Vertical);
    waitUntil([&] { return plotDock->height() <= plotDock->minimumHeight() + 1; }, 2000);
    settle(150);
    if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
        window()->grab().save(pictures + QStringLiteral("/AnglePlotFromANodeRow-lowest.png"));
    found << scaleTextsWhole(plot, QString("its lowest, %1 px").arg(plotDock->height()));
    return found;
}

QStringList slotTablesWhole(QWidget*) {
    QStringList found;
    // Each slot table shows all of its nine slots at once, without scrolling.
    UpdateNodeDialog* dialog = window()->updateNodeDialog;
    for (QTableWidget* table : {dialog->nodeSlotTable(), dialog->nodeSlotTable2()}) {
        if (table->verticalScrollBar()->isVisible() || table->horizontalScrollBar()->isVisible())
            found << table->objectName() + QStringLiteral(": scrolls");
        for (int row = 0; row < table->rowCount(); ++row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            if (!table->viewport()->rect().contains(cell))
                found << QString("%1 row %2 at %3..%4 of %5")
                             .arg(table->objectName())
                             .arg(row)
                             .arg(cell.top())
                             .arg(cell.bottom())
                             .arg(table->viewport()->height());
        }
    }
    return found;
}

// Qt's file dialog once it is up and lists every entry of its folder that its filter lets
// through, and has sized its columns; else null.
QWidget* fileDialogListing() {
    auto* dialog = qobject_cast<QFileDialog*>(modal());
    auto* view = dialog ? dialog->findChild<QTreeView*>() : nullptr;
    if (!view || !view->model())
        return nullptr;
    QStringList patterns;
    const QString filter = dialog->selectedNameFilter();
    const int open = filter.indexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (dialog->fileMode() != QFileDialog::Directory)
        patterns = (open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter)
                       .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (!dialog->testOption(QFileDialog::ShowDirsOnly))
        filters |= QDir::Files;
    const int entries = dialog->directory().entryList(patterns, filters).size();
    if (view->model()->rowCount(view->rootIndex()) < entries)
        return nullptr;
    settle(300);
    return dialog;
}

// The bone-length page's button, scrolled into sight and clicked as a user does.
void clickBoneButton(QPushButton* button) {
    if (!showOperationsTab(2))
        return;
    auto* area = window()->actorOperationsDock->findChild<QScrollArea*>(QStringLiteral("boneScrollArea"));
    if (area)
        area->ensureWidgetVisible(button);
    settle(20);
    click(button);
}

// Qt's own dialog speaks the program's language, as every other text does.
QStringList fileDialogInChinese(QWidget* dialog) {
    static const QStringList english = {"Look in:", "File name:", "Files of type:", "Open",          "Cancel",
                                        "Name",     "Size",       "Type",           "Date Modified", "Kind",
                                        "Computer", "Back",       "Detail View",    "List View"};
    QStringList found;
    auto check = [&](const QWidget* w, const QString& text) {
        if (english.contains(shownText(text)))
            found << QString("%1 \"%2\": English in a Chinese program").arg(where(w), shownText(text));
    };
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            check(w, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(w, button->text());
        else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            for (int i = 0; header->model() && i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    check(w, header->model()->headerData(i, header->orientation()).toString());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                check(w, view->model()->index(r, 0, view->rootIndex()).data().toString());
        }
    }
    return found;
}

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
             auto* notice = static_cast<CalibrationNoticeDialog*>(form);
             QStringList found;
             for (int step = 0; step < 3 && notice->nextBtn->isEnabled(); ++step) {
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
             ActorDetailWidget* detail = window()->actorListDock->findActorItem(3)->detailWidget();
             auto* tree = detail->findChild<QTreeWidget*>();
             tree->expandAll();
             // The suit's own reports would turn the rows back to a percentage: they stop, and
             // those on their way are waited out by charging until every row shows it.
             receiver->setStreaming(false);
             chargingStepsDone = false;
             // Frames already on their way still report a battery (each node's once a second): the
             // rows are turned only once none has come for a while, so that none turns back.
             frameDataBuffer* frames = GlobalObjectManage::instance()->frameBuffer;
             auto lastFrame = std::make_shared<std::atomic<qint64>>(QDateTime::currentMSecsSinceEpoch());
             const QMetaObject::Connection reports = QObject::connect(
                 frames, &frameDataBuffer::NewData, frames,
                 [lastFrame](SensorFrame) { *lastFrame = QDateTime::currentMSecsSinceEpoch(); },
                 Qt::DirectConnection);
             const bool quiet = waitFor(
                 QStringLiteral("wait until the suits' frames stop coming"),
                 [&] { return QDateTime::currentMSecsSinceEpoch() - *lastFrame > 400; }, 10000);
             QObject::disconnect(reports);
             settle(50);
             const bool charging =
                 quiet &&
                 waitFor(
                     QStringLiteral("show every node row of the suit with gloves as charging"),
                     [&] {
                         for (uint8_t node : SimulatedSuit::bodyNodes(17))
                             detail->setNodeBatteryOf(3u << 8 | node, 101);
                         for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
                             detail->setNodeBatteryOf(3u << 8 | finger, 101);
                         settle(20);
                         return tree->findItems(QString::fromUtf8("充电中"), Qt::MatchRecursive, 2).size() ==
                                17 + 16;
                     },
                     10000);
             // Scrolled to the end, so that the scroll bar takes its width from the columns.
             auto* list = window()->actorListDock->findChild<QTreeWidget*>("ActorTreeWidget");
             chargingStepsDone = charging && waitFor(
                                                 QStringLiteral("scroll the actor list to its end"),
                                                 [&] {
                                                     list->scrollToBottom();
                                                     QScrollBar* bar = list->verticalScrollBar();
                                                     return bar->isVisible() && bar->maximum() > 0 &&
                                                            bar->value() == bar->maximum();
                                                 },
                                                 10000);
         },
         // Once both steps are done (a late report of the suit may still turn a row back: the
         // extra check counts them).
         [] { return mainWindowWhen([] { return chargingStepsDone; }); },
         [](QWidget*) {
             receiver->setStreaming(true);
             window()
                 ->actorListDock->findActorItem(3)
                 ->detailWidget()
                 ->findChild<QTreeWidget*>()
                 ->collapseAll();
         },
         [](QWidget*) {
             QStringList found;
             auto* tree =
                 window()->actorListDock->findActorItem(3)->detailWidget()->findChild<QTreeWidget*>();
             int charging = 0;
             waitUntil(
                 [&] {
                     charging = tree->findItems(QString::fromUtf8("充电中"), Qt::MatchRecursive, 2).size();
                     return charging == 17 + 16;
                 },
                 3000);
             if (charging != 17 + 16)
                 found << QString("%1 of the 33 node rows show charging").arg(charging);
             QScrollBar* bar =
                 window()->actorListDock->findChild<QTreeWidget*>("ActorTreeWidget")->verticalScrollBar();
             if (!bar->isVisible() || bar->value() != bar->maximum() || bar->maximum() == 0)
                 found << QStringLiteral("the actor list does not scroll to its end");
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
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 if (!menu) {
                     found << QString("menu \"%1\" did not open").arg(shownText(title->text()));
                     continue;
                 }
                 if (!screen.contains(menu->geometry()))
                     found << QString("menu \"%1\" reaches past the screen").arg(shownText(title->text()));
                 settle(50);
                 if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty())
                     menu->grab().save(
                         QString("%1/EveryMenu-%2.png").arg(pictures).arg(bar->actions().indexOf(title)));
                 found << Checker(menu).run();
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
             ScrollBar* bar = window()->timeLineDock->sliderWidget()->rangeBar;
             // Five digits, as typed; then the right end 305 and the left 30.
             typeOver(bar->rightEdit, QStringLiteral("12345"));
             found << Checker(window()->timeLineDock).run();
             typeOver(bar->rightEdit, QStringLiteral("305"));
             QTest::keyClick(bar->rightEdit, Qt::Key_Return);
             settle(50);
             QTest::mouseDClick(bar->leftLabel, Qt::LeftButton, Qt::NoModifier,
                                bar->leftLabel->rect().center());
             settle(50);
             typeOver(bar->leftEdit, QStringLiteral("30"));
             found << Checker(window()->timeLineDock).run();
             QTest::keyClick(bar->leftEdit, Qt::Key_Return);
             Slider* slider = window()->timeLineDock->sliderWidget()->slider;
             waitUntil([slider] { return slider->rangeStart == 30 && slider->rangeEnd == 305; }, 2000);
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
             LCDNumber* counter = window()->timeLineDock->frameDisplay();
             typeOver(counter->wholeEditor, QStringLiteral("12345"));
             found << Checker(window()->timeLineDock).run();
             typeOver(counter->wholeEditor, QStringLiteral("120"));
             QTest::keyClick(counter->wholeEditor, Qt::Key_Return);
             settle(50);
             QTest::mouseDClick(counter, Qt::LeftButton, Qt::NoModifier,
                                QPoint(counter->width() - 15, counter->height() / 2));
             settle(50);
             typeOver(counter->hundredthsEditor, QStringLiteral("75"));
             found << Checker(window()->timeLineDock).run();
             QTest::keyClick(counter->hundredthsEditor, Qt::Key_Return);
             settle(50);
             found << Checker(window()->timeLineDock).run();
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
             auto* dialog = static_cast<ConfigureDialog*>(form);
             QTabWidget* pages = dialog->pages();
             for (int i = 0; i < pages->count(); ++i)
                 if (pages->widget(i)->isAncestorOf(dialog->keyTable()) && pages->currentIndex() != i) {
                     if (pages->tabBar()->isVisible())
                         click(pages->tabBar(), pages->tabBar()->tabRect(i).center());
                     else
                         pages->setCurrentIndex(i);
                 }
             settle(50);
             QTableWidget* table = dialog->keyTable();
             click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
             QTest::keyClick(table, Qt::Key_F5);
             QStringList found;
             // Said where the user looks, in a label or in the field itself.
             const QString inUse = QString::fromUtf8("该快捷键已经存在");
             const auto told = [&] {
                 for (QWidget* w : dialog->findChildren<QWidget*>()) {
                     auto* label = qobject_cast<QLabel*>(w);
                     auto* edit = qobject_cast<QLineEdit*>(w);
                     if (w->isVisible() &&
                         ((label && label->text().contains(inUse)) || (edit && edit->text().contains(inUse))))
                         return true;
                 }
                 return false;
             };
             waitUntil(told, 2000);
             settle(50);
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
             auto* notice = static_cast<CalibrationNoticeDialog*>(form);
             QStringList found = Checker(notice).run();
             for (int step = 0; step < 3 && notice->preBtn->isEnabled(); ++step) {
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
             ExportFileDialog* dialog = library()->exportDialog;
             if (!waitFor(
                     QStringLiteral("open the export dialog with F11"),
                     [dialog] { return dialog && dialog->isVisible(); }, 5000))
                 return;
             // Runs the chooser until it is looked at and closed; then the export dialog goes too.
             click(dialog->directoryButton());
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
             waitUntil([&] { return library()->noticeLabel()->text() != full; }, 3000);
             settle(50);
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
             settle(500);
         },
         [=] {
             return mainWindowWhen([=] { return window()->statusBar()->currentMessage() == longMessage; });
         },
         [](QWidget*) { window()->statusBar()->clearMessage(); },
         [](QWidget*) {
             // The default layout (F5) brings every dock back where it fits.
             pressOnWindow(Qt::Key_F5);
             waitUntil([] { return windowFits().isEmpty(); }, 3000);
             return windowFits();
         },
         false},
    };
}

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}

class ScreenSweep : public ::testing::TestWithParam<Screen> {};

} // namespace

TEST(Start, TheWindowFitsTheScreen) {
    EXPECT_TRUE(windowFits().isEmpty()) << qPrintable(windowFits().join('\n'));
}

TEST_P(ScreenSweep, ShowsEveryTextWhole) {
    const QStringList found = sweep(GetParam());
    EXPECT_TRUE(found.isEmpty()) << "\n" << qPrintable(found.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Program, ScreenSweep, ::testing::ValuesIn(screens()),
                         [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Every layout a user can make of the window's docks, and in each every page of every dock: each
// control that shows stands on the screen within its window, or a visible scroll bar of a scroll
// area it sits in can still move to bring it there, and no other widget of the window covers it;
// each dock tabbed behind another has a tab on the screen that shows its title and that a click
// brings it to the front by. The layouts come from the window itself: each
// dock's title buttons (floated, and floated again to dock it; closed, and shown again from the
// 窗口 menu), each of the 窗口 menu's own actions twice, "默认布局", and each dock squeezed to its
// least height and width as its separators allow; all with the angle plot closed, and again with
// it opened as a user opens it, from a node row's menu. A layout reached twice is judged once. Only
// the docks' pages are judged here: their texts are the screens' business above.

namespace {

struct LayoutSweep {
    std::string name;
    bool plotOpen;
};

void PrintTo(const LayoutSweep& sweep, std::ostream* out) {
    *out << sweep.name;
}

class DockLayouts : public ::testing::TestWithParam<LayoutSweep> {};

// What a user reads or works with.
bool isControl(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QLCDNumber*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QwtPlot*>(w);
}

QString controlName(const QWidget* w) {
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = shownText(button->text());
    else if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    return text.isEmpty() ? where(w) : QStringLiteral("\"%1\" (%2)").arg(text, where(w));
}

QString beyond(const QRect& r, const QRect& within) {
    QStringList sides;
    if (r.top() < within.top())
        sides << QStringLiteral("%1 px above").arg(within.top() - r.top());
    if (r.bottom() > within.bottom())
        sides << QStringLiteral("%1 px below").arg(r.bottom() - within.bottom());
    if (r.left() < within.left())
        sides << QStringLiteral("%1 px left of").arg(within.left() - r.left());
    if (r.right() > within.right())
        sides << QStringLiteral("%1 px right of").arg(r.right() - within.right());
    return sides.join(QStringLiteral(", "));
}

// Pixels along a control's own edge (its frame line) and along a cut: no part a user works with.
constexpr int Sliver = 2;

// Why a control cannot be brought on screen, or nothing. What of it lies out of what holds it must
// lie where a visible scroll bar of the scroll area in between can still move to; scrolled to, it
// stands in the area's port (one larger than the port passes through it whole), and from there on
// within each holder and the screen. A part that stays out of reach counts where the control
// paints there (its picture, its background colour around what it draws).
QString outOfReach(QWidget* w) {
    QRect kept = w->rect();  // what of it can be brought on screen, in its own coordinates
    QRect shown = w->rect(); // where that stands in the holder's coordinates, scrolled as needed
    QPoint offset;           // its origin there
    bool passesAcross = false, passesDown = false; // larger than a port it scrolls through
    QStringList why;
    const auto clip = [&](const QRect& holder) {
        shown &= holder;
        if (shown.isEmpty()) {
            kept = QRect();
            return;
        }
        if (!passesAcross) {
            kept.setLeft(std::max(kept.left(), shown.left() - offset.x()));
            kept.setRight(std::min(kept.right(), shown.right() - offset.x()));
        }
        if (!passesDown) {
            kept.setTop(std::max(kept.top(), shown.top() - offset.y()));
            kept.setBottom(std::min(kept.bottom(), shown.bottom() - offset.y()));
        }
    };
    const QWidget* c = w;
    while (!c->isWindow() && c->parentWidget() && !kept.isEmpty()) {
        const QWidget* p = c->parentWidget();
        offset += c->pos();
        shown.translate(c->pos());
        auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (area && area->viewport() == p) {
            const QRect port = p->rect();
            // Each side it reaches past the port is brought in by a bar that shows and can still
            // move that way; a side that is not stays cut.
            constexpr int Far = 1 << 20;
            QRect reach = port;
            QStringList stuck;
            const auto side = [&](const QScrollBar* bar, bool back, int past, const QString& name,
                                  auto open) {
                if (past <= 0)
                    return;
                if (bar->isVisible() &&
                    (back ? bar->value() > bar->minimum() : bar->value() < bar->maximum()))
                    open();
                else
                    stuck << QStringLiteral("%1 px %2").arg(past).arg(name);
            };
            const QScrollBar* down = area->verticalScrollBar();
            const QScrollBar* across = area->horizontalScrollBar();
            side(down, true, port.top() - shown.top(), QStringLiteral("above"), [&] { reach.setTop(-Far); });
            side(down, false, shown.bottom() - port.bottom(), QStringLiteral("below"),
                 [&] { reach.setBottom(Far); });
            side(across, true, port.left() - shown.left(), QStringLiteral("left of"),
                 [&] { reach.setLeft(-Far); });
            side(across, false, shown.right() - port.right(), QStringLiteral("right of"),
                 [&] { reach.setRight(Far); });
            if (!stuck.isEmpty())
                why << QStringLiteral("lies %1 what %2 shows, and no scroll bar of it moves there")
                           .arg(stuck.join(QStringLiteral(", ")), where(area));
            clip(reach);
            if (kept.isEmpty())
                break;
            // Scrolled into the port: moved there whole where it fits, else passing through it.
            if (shown.width() <= port.width()) {
                const int dx =
                    std::max(port.left() - shown.left(), 0) + std::min(port.right() - shown.right(), 0);
                shown.translate(dx, 0);
                offset.rx() += dx;
            } else {
                passesAcross = true;
                shown.setLeft(port.left());
                shown.setRight(port.right());
            }
            if (shown.height() <= port.height()) {
                const int dy =
                    std::max(port.top() - shown.top(), 0) + std::min(port.bottom() - shown.bottom(), 0);
                shown.translate(0, dy);
                offset.ry() += dy;
            } else {
                passesDown = true;
                shown.setTop(port.top());
                shown.setBottom(port.bottom());
            }
        } else if (!p->rect().contains(shown)) {
            why << QStringLiteral("lies %1 %2, which does not scroll")
                       .arg(beyond(shown, p->rect()), where(p));
            clip(p->rect());
        }
        c = p;
    }
    if (!kept.isEmpty()) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect global = shown.translated(c->mapToGlobal(QPoint()));
        if (!screen.contains(global)) {
            why << QStringLiteral("lies %1 the screen").arg(beyond(global, screen));
            clip(screen.translated(-c->mapToGlobal(QPoint())));
        }
    }
    if (kept == w->rect())
        return {};
    // What it paints where it cannot be brought: not its own frame line, nor a sliver along the
    // cut, nor what a control inside it paints (judged by itself).
    const QImage whole = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb under = background(whole);
    QRegion skipped = QRegion(w->rect()) - QRegion(w->rect().adjusted(Sliver, Sliver, -Sliver, -Sliver));
    skipped += kept.adjusted(-Sliver, -Sliver, Sliver, Sliver);
    for (QWidget* inner : w->findChildren<QWidget*>())
        if (inner->isVisible() && isControl(inner))
            skipped += QRect(inner->mapTo(w, QPoint()), inner->size());
    int lost = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (!skipped.contains(QPoint(x, y)) && difference(whole.pixel(x, y), under) > 10)
                ++lost;
    if (lost == 0)
        return {};
    return QStringLiteral("%1 (%2 painted px of it out of reach)")
        .arg(why.join(QStringLiteral("; ")))
        .arg(lost);
}

// The window's docks, the angle plot's too while it is open.
QList<QDockWidget*> docks() {
    return window()->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QString screenSize() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QStringLiteral("%1 x %2").arg(screen.width()).arg(screen.height());
}

// What of a widget its window shows now: its rectangle cut by every ancestor's and by the screen,
// in its own coordinates.
QRect shownPart(const QWidget* w) {
    QRect r = w->rect();
    QPoint offset;
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    return r & QGuiApplication::primaryScreen()->geometry().translated(-w->mapToGlobal(QPoint()));
}

// What a window gives the mouse at a point of the screen: the child there that takes the mouse,
// or the window itself. Other windows stand where a user moves them, so only the window's own
// widgets can cover what it holds.
QWidget* hitAt(QWidget* top, const QPoint& global) {
    QWidget* hit = top->childAt(top->mapFromGlobal(global));
    return hit ? hit : top;
}

QString named(const QWidget* w) {
    if (!w)
        return QStringLiteral("nothing of the program");
    if (auto* bar = qobject_cast<const QTabBar*>(w)) {
        QStringList tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs << shownText(bar->tabText(i));
        return QStringLiteral("a tab bar with %1 (%2)")
            .arg(tabs.isEmpty() ? QStringLiteral("no tabs")
                                : QStringLiteral("the tabs \"%1\"").arg(tabs.join(QStringLiteral(" | "))),
                 where(w));
    }
    if (auto* dock = qobject_cast<const QDockWidget*>(w))
        return QStringLiteral("the dock \"%1\" (%2)").arg(shownText(dock->windowTitle()), where(w));
    return controlName(w);
}

// What stands over a control wherever the window shows it, or nothing: the window is hit-tested at
// points of its shown part (scrolled to first where a scroll area holds it, and scrolled back
// after), and one point where the mouse meets the control or what it holds is enough.
QString coveredBy(QWidget* w) {
    QVector<std::pair<QScrollBar*, int>> scrolled;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w)) {
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                scrolled.push_back({bar, bar->value()});
            area->ensureWidgetVisible(w, 0, 0);
        }
    const QRect part = shownPart(w);
    QString why;
    if (part.width() > 2 * Sliver && part.height() > 2 * Sliver) {
        const QRect inner = part.adjusted(Sliver, Sliver, -Sliver, -Sliver);
        // The middle first, then a grid over the rest.
        QVector<QPoint> points{inner.center()};
        constexpr int Grid = 5;
        for (int i = 0; i < Grid; ++i)
            for (int j = 0; j < Grid; ++j)
                points << QPoint(inner.left() + inner.width() * (2 * i + 1) / (2 * Grid),
                                 inner.top() + inner.height() * (2 * j + 1) / (2 * Grid));
        QWidget* over = nullptr;
        bool met = false;
        for (const QPoint& at : points) {
            QWidget* hit = hitAt(w->window(), w->mapToGlobal(at));
            // A control that lets the mouse through shows what holds it there.
            if (hit == w || w->isAncestorOf(hit) ||
                (hit && hit->isAncestorOf(w) && w->testAttribute(Qt::WA_TransparentForMouseEvents))) {
                met = true;
                break;
            }
            if (!over)
                over = hit;
        }
        // What its own holder stacks over it is that form's way to show it (a label that a
        // double-click turns into the edit under it); what covers it from elsewhere is the fault.
        if (!met && over && over->parentWidget() == w->parentWidget())
            met = true;
        if (!met)
            why = QStringLiteral("is covered by %1 wherever its window shows it (%2 x %3 px shown)")
                      .arg(named(over))
                      .arg(part.width())
                      .arg(part.height());
    }
    for (const auto& [bar, value] : scrolled)
        bar->setValue(value);
    return why;
}

// Tabbed behind another dock: docked and shown in a tab group, and not what the window shows
// and hit-tests at the middle of it (moved out of the window by its group, or covered).
bool behind(QDockWidget* dock) {
    if (dock->isFloating() || dock->isHidden() || window()->tabifiedDockWidgets(dock).isEmpty())
        return false;
    const QRect part = shownPart(dock);
    if (part.isEmpty())
        return true;
    QWidget* hit = hitAt(window(), dock->mapToGlobal(part.center()));
    return hit != dock && !dock->isAncestorOf(hit);
}

// A dock tabbed behind another brought to the front as a user does: its tab found on the screen,
// painted with the dock's title, and clicked where the screen shows it. Why it cannot be, or
// nothing.
QString bringToFront(QDockWidget* dock) {
    const QString title = shownText(dock->windowTitle());
    QStringList tried;
    for (QTabBar* bar : window()->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int i = 0; i < bar->count(); ++i) {
            if (shownText(bar->tabText(i)) != title)
                continue;
            const QString tab = QStringLiteral("its tab in %1").arg(named(bar));
            if (!bar->isVisible()) {
                tried << tab + QStringLiteral(" is not shown");
                continue;
            }
            const QRect shown = bar->tabRect(i) & shownPart(bar);
            if (shown.isEmpty()) {
                tried << tab + QStringLiteral(" lies off the screen");
                continue;
            }
            // What the screen shows there, not what the bar would paint: the ink of its title
            // as the bar paints it must be on the screen at its place.
            bool painted = false;
            for (const PaintedText& t : paintedTexts(bar)) {
                const QRect text = (t.place & t.clip).toAlignedRect() & shown;
                if (shownText(t.text) != title || text.isEmpty())
                    continue;
                const QRect own = PaintedInk(bar->grab(text).toImage(), 40).box(QRect(QPoint(), text.size()));
                const QPoint at = bar->mapToGlobal(text.topLeft());
                const QImage screen = QGuiApplication::primaryScreen()
                                          ->grabWindow(0, at.x(), at.y(), text.width(), text.height())
                                          .toImage();
                const QRect seen = PaintedInk(screen, 40).box(QRect(QPoint(), text.size()));
                painted = painted || (!own.isNull() && !seen.isNull() && seen.width() * 2 >= own.width());
            }
            if (!painted) {
                tried << tab + QStringLiteral(" does not show the title on the screen");
                continue;
            }
            const QPoint global = bar->mapToGlobal(shown.center());
            // The main window's own hit test: a floating dock over it is a window the user moves.
            QWidget* hit = hitAt(window(), global);
            if (hit != bar) {
                tried << tab + QStringLiteral(" is under %1 at (%2, %3) of the screen")
                                   .arg(named(hit))
                                   .arg(global.x())
                                   .arg(global.y());
                continue;
            }
            click(hit, hit->mapFromGlobal(global));
            if (waitUntil([&] { return !behind(dock); }, 1000)) {
                settle(50);
                return {};
            }
            tried << tab + QStringLiteral(" was clicked and the dock stayed behind");
        }
    }
    QStringList over;
    for (QDockWidget* other : window()->tabifiedDockWidgets(dock))
        if (!other->isHidden() && !behind(other))
            over << QStringLiteral("\"%1\"").arg(shownText(other->windowTitle()));
    return QStringLiteral("dock \"%1\" (%2) is tabbed behind %3 and cannot be brought to the front: %4")
        .arg(title, dock->objectName(),
             over.isEmpty() ? QStringLiteral("another dock") : over.join(QStringLiteral(", ")),
             tried.isEmpty() ? QStringLiteral("no tab on the screen shows \"%1\"").arg(title)
                             : tried.join(QStringLiteral("; ")));
}

// Each visible control of the dock's page that is on show, out of reach.
QStringList judgePage(QDockWidget* dock, const QString& layout, const QString& page) {
    QStringList found;
    for (QWidget* w : dock->findChildren<QWidget*>()) {
        if (!w->isVisible() || !isControl(w))
            continue;
        QString why = outOfReach(w);
        if (why.isEmpty())
            why = coveredBy(w);
        if (!why.isEmpty())
            found << QStringLiteral("layout \"%1\", dock \"%2\" (%3), page \"%4\", at %5: %6 %7")
                         .arg(layout, shownText(dock->windowTitle()), dock->objectName(), page, screenSize(),
                              controlName(w), why);
    }
    return found;
}

// Every page of the dock, each chosen by its tab as a user does; the page shown before comes back.
QStringList judgeDock(QDockWidget* dock, const QString& layout) {
    QStringList found = judgePage(dock, layout, QStringLiteral("as it shows"));
    for (QTabWidget* tabs : dock->findChildren<QTabWidget*>()) {
        if (!tabs->isVisible())
            continue;
        const int shown = tabs->currentIndex();
        QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabEnabled(i))
                continue;
            const QString page = shownText(tabs->tabText(i));
            if (!outOfReach(bar).isEmpty()) {
                found << QStringLiteral("layout \"%1\", dock \"%2\", at %3: the tab \"%4\" is out of reach")
                             .arg(layout, shownText(dock->windowTitle()), screenSize(), page);
                continue;
            }
            click(bar, bar->tabRect(i).center());
            waitUntil([&] { return tabs->currentIndex() == i; }, 1000);
            settle(30);
            found << judgePage(dock, layout, page);
        }
        if (tabs->currentIndex() != shown) {
            click(bar, bar->tabRect(shown).center());
            settle(20);
        }
    }
    // A stack with no tabs of its own: its pages come as the program turns them.
    for (QStackedWidget* stack : dock->findChildren<QStackedWidget*>()) {
        if (!stack->isVisible() || qobject_cast<QTabWidget*>(stack->parentWidget()))
            continue;
        const int shown = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            if (i == shown)
                continue;
            stack->setCurrentIndex(i);
            settle(30);
            found << judgePage(dock, layout, QStringLiteral("%1 page %2").arg(where(stack)).arg(i));
        }
        stack->setCurrentIndex(shown);
    }
    return found;
}

// Where every dock stands and what it shows: two ways to one layout make one layout.
QString layoutKey() {
    QStringList parts;
    const QRect g = window()->geometry();
    parts << QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    for (QDockWidget* dock : docks()) {
        const QRect d = dock->isFloating() ? dock->frameGeometry() : dock->geometry();
        parts << QStringLiteral("%1 %2%3 %4,%5 %6x%7")
                     .arg(dock->objectName(), dock->isHidden() ? "hidden" : "shown",
                          dock->isFloating() ? " floating" : "")
                     .arg(d.x())
                     .arg(d.y())
                     .arg(d.width())
                     .arg(d.height());
    }
    return parts.join(QLatin1Char(';'));
}

QSet<QString> judgedLayouts;

// Every shown dock's pages in the layout that is now on screen; the docks tabbed behind another
// each brought to the front by its tab, and the front one put back.
QStringList judgeLayout(const QString& layout) {
    // Docks settle a moment after they move.
    settle(100);
    if (judgedLayouts.contains(layoutKey()))
        return {};
    judgedLayouts.insert(layoutKey());
    if (const QString pictures = qEnvironmentVariable("BW_SWEEP_PICTURES"); !pictures.isEmpty()) {
        QString file = layout;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9\\p{Han}]+")), QStringLiteral("_"));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral("%1/Layout-%2.png").arg(pictures, file));
    }
    QStringList found;
    for (QDockWidget* dock : docks()) {
        if (dock->isHidden() || !behind(dock))
            continue;
        // Put back in front after: the one of its group in front now.
        QDockWidget* front = nullptr;
        for (QDockWidget* other : window()->tabifiedDockWidgets(dock))
            if (!other->isHidden() && !behind(other))
                front = other;
        if (const QString why = bringToFront(dock); !why.isEmpty()) {
            found << QStringLiteral("layout \"%1\", at %2: %3").arg(layout, screenSize(), why);
            continue;
        }
        found << judgeDock(dock, layout);
        if (front)
            if (const QString why = bringToFront(front); !why.isEmpty())
                found << QStringLiteral("layout \"%1\", at %2: %3").arg(layout, screenSize(), why);
    }
    for (QDockWidget* dock : docks())
        if (!dock->isHidden() && !behind(dock))
            found << judgeDock(dock, layout);
    return found;
}

// The menu bar's menu that holds the action, opened by a click on its title, and the action
// clicked.
bool triggerFromMenu(QAction* action) {
    QMenuBar* bar = window()->menuBar();
    QAction* title = nullptr;
    for (QAction* t : bar->actions())
        if (t->menu() && t->menu()->actions().contains(action))
            title = t;
    const QString what = QStringLiteral("choose \"%1\" from the menu bar").arg(shownText(action->text()));
    if (!step(title != nullptr, what + QStringLiteral(": in no menu")))
        return false;
    QApplication::setActiveWindow(window());
    for (int tries = 0; tries < 3 && !QApplication::activePopupWidget(); ++tries) {
        click(bar, bar->actionGeometry(title).center());
        waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 300);
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!step(menu == title->menu(), what + QStringLiteral(": the menu did not open")))
        return false;
    click(menu, menu->actionGeometry(action).center());
    return waitFor(
        what + QStringLiteral(": the menu did not close"), [] { return !QApplication::activePopupWidget(); },
        2000);
}

// The 窗口 menu: the one that holds "默认布局".
QList<QAction*> windowMenuActions() {
    for (QAction* t : window()->menuBar()->actions())
        if (t->menu() && t->menu()->actions().contains(window()->resetWindowAction()))
            return t->menu()->actions();
    return {};
}

QAbstractButton* titleButton(QDockWidget* dock, const QString& name) {
    for (QAbstractButton* b : dock->findChildren<QAbstractButton*>(name, Qt::FindDirectChildrenOnly))
        return b;
    return nullptr;
}

// The angle plot of the Hips node of the suit with gloves, from its row's menu, "欧拉角".
bool openAnglePlotFromANodeRow() {
    ActorDetailWidget* detail = window()->actorListDock->findActorItem(3)->detailWidget();
    auto* tree = detail->findChild<QTreeWidget*>();
    QTreeWidgetItem* row = detail->nodeRow(3u << 8 | 2);
    if (!step(row != nullptr, QStringLiteral("right-click the Hips row: no such row")))
        return false;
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
    return waitFor(
        QStringLiteral("open the angle plot"),
        [] { return window()->plotDock && window()->plotDock->isVisible(); }, 5000);
}

// "默认布局" from the 窗口 menu, and the angle plot opened or closed as a user does: a plot that
// stands elsewhere is closed by its title button and opened again.
bool defaultLayout(bool plotOpen) {
    if (!triggerFromMenu(window()->resetWindowAction()))
        return false;
    settle(50);
    PlotShowerDock* plot = window()->plotDock;
    if (plot && (!plotOpen || plot->isFloating() || plot->isHidden())) {
        if (QAbstractButton* close = titleButton(plot, QStringLiteral("qt_dockwidget_closebutton")))
            click(close);
        if (!waitFor(
                QStringLiteral("close the angle plot by its title button"),
                [] { return !window()->plotDock; }, 2000))
            return false;
        settle(50);
    }
    return !plotOpen || window()->plotDock || openAnglePlotFromANodeRow();
}

QStringList sweepLayouts(bool plotOpen) {
    QStringList found;
    failedSteps.clear();
    judgedLayouts.clear();
    const QString plot = plotOpen ? QStringLiteral(", the angle plot open") : QString();
    const auto judged = [&](const QString& layout) {
        found << failedSteps;
        failedSteps.clear();
        found << judgeLayout(layout + plot);
    };
    if (!defaultLayout(plotOpen))
        return found << failedSteps;
    judged(QStringLiteral("默认布局"));
    QStringList names;
    for (QDockWidget* dock : docks())
        if (!dock->isHidden())
            names << dock->objectName();
    const auto byName = [](const QString& name) -> QDockWidget* {
        for (QDockWidget* dock : docks())
            if (dock->objectName() == name)
                return dock;
        return nullptr;
    };
    for (const QString& name : names) {
        // Made as low, then as narrow, as its separators let it go: what the window does with a
        // separator dragged to its end.
        for (const Qt::Orientation way : {Qt::Vertical, Qt::Horizontal}) {
            if (!defaultLayout(plotOpen))
                return found << failedSteps;
            QDockWidget* dock = byName(name);
            window()->resizeDocks({dock}, {1}, way);
            judged(QStringLiteral("%1 dragged to its least %2")
                       .arg(shownText(dock->windowTitle()),
                            way == Qt::Vertical ? QStringLiteral("height") : QStringLiteral("width")));
        }
        // Each button of its title bar, and the way back.
        for (const QString& buttonName :
             {QStringLiteral("qt_dockwidget_floatbutton"), QStringLiteral("qt_dockwidget_closebutton")}) {
            if (!defaultLayout(plotOpen))
                return found << failedSteps;
            QDockWidget* dock = byName(name);
            const QString title = shownText(dock->windowTitle());
            if (behind(dock))
                if (const QString why = bringToFront(dock); !why.isEmpty()) {
                    found << QStringLiteral("layout \"默认布局\"%1, at %2: %3").arg(plot, screenSize(), why);
                    continue;
                }
            QAbstractButton* button = titleButton(dock, buttonName);
            if (!button || !button->isVisible())
                continue;
            const bool floats = buttonName.contains(QLatin1String("float"));
            click(button);
            judged(QStringLiteral("%1 %2 by its title button").arg(title, floats ? "floated" : "closed"));
            dock = byName(name);
            if (floats && dock && dock->isFloating()) {
                click(titleButton(dock, buttonName));
                judged(QStringLiteral("%1 floated and docked again by its title button").arg(title));
            } else if (!floats) {
                // Whatever of the 窗口 menu now brings a dock back.
                for (QAction* action : windowMenuActions()) {
                    if (!action->isCheckable() || action->isChecked() || !action->isVisible())
                        continue;
                    triggerFromMenu(action);
                    judged(QStringLiteral("%1 closed by its title button, then \"%2\" from the 窗口 menu")
                               .arg(title, shownText(action->text())));
                }
            }
        }
    }
    // The 窗口 menu's own actions, each chosen twice.
    for (QAction* action : windowMenuActions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isCheckable())
            continue;
        if (!defaultLayout(plotOpen))
            return found << failedSteps;
        for (const char* time : {"once", "twice"}) {
            triggerFromMenu(action);
            judged(
                QStringLiteral("\"%1\" chosen %2 from the 窗口 menu").arg(shownText(action->text()), time));
        }
    }
    // And "默认布局" after all of them.
    if (defaultLayout(plotOpen))
        judged(QStringLiteral("默认布局 again"));
    found << failedSteps;
    found.removeDuplicates();
    return found;
}

} // namespace

TEST_P(DockLayouts, EveryControlOfEveryDockPageWithinReach) {
    const QStringList found = sweepLayouts(GetParam().plotOpen);
    EXPECT_TRUE(found.isEmpty()) << "\n" << qPrintable(found.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Program, DockLayouts,
                         ::testing::Values(LayoutSweep{"AnglePlotClosed", false},
                                           LayoutSweep{"AnglePlotOpen", true}),
                         [](const ::testing::TestParamInfo<LayoutSweep>& info) { return info.param.name; });

namespace {

// Plugged while the application comes up, before the main window is built: the window sees the
// devices as a user's computer would at start.
void plugDevices() {
    // Takes in the take folder: a long one and the two takes of one recording of two actors, and a
    // later take of the same actor (rows that differ only in the time, or only in the actor).
    writeTake(TakeStamp + QStringLiteral("Actor1"), LongTakeFrames);
    writeTake(TakeStamp + QStringLiteral("Actor2"), ShortTakeFrames);
    writeTake(QStringLiteral("20261216_113705_Actor1"), 60);
    writeTake(LongName, 60);
    for (int i = 1; i <= 3; ++i)
        writeTake(QStringLiteral("walk_%1").arg(i), 60);
    // A take of random bytes: no sound record at all.
    QFile damaged(takePath(QStringLiteral("damaged")));
    if (damaged.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray bytes(4096, '\0');
        quint32 state = 53;
        for (char& b : bytes) {
            state = state * 1664525u + 1013904223u;
            b = char(state >> 24);
        }
        damaged.write(bytes);
    }
    // A user who keeps the calibration notice at start.
    QSettings(QStringLiteral("config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("MagneticCalibration/NOTICE"), true);
    SimulatedUsb::instance().reset();
    receiver =
        std::make_shared<SimulatedReceiver>(1, std::vector<uint8_t>{1}, SimulatedReceiver::Pacing::RealTime);
    // Gloves too: the finger rows carry the longest node names.
    std::vector<uint8_t> nodes = SimulatedSuit::bodyNodes(17);
    for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
        nodes.push_back(finger);
    receiver->addSuit(SimulatedSuit(3, nodes));
    receiver->addSuit(SimulatedSuit(4)); // two node tables make the actor list scroll
    SimulatedUsb::instance().plug(receiver);
    dock = std::make_shared<SimulatedDock>();
    for (int slot = 0; slot < SimulatedDock::SlotCount; ++slot)
        dock->dockNode(slot, 3u << 8 | uint32_t(slot), 0x010203);
    SimulatedUsb::instance().plug(dock);
    service = new LocalHttpServer;
    offerFirmware(*service, firmwareDocument(firmwareImage(4000, 31), firmwareImage(700, 32)));
    QSettings(QStringLiteral("config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("FirmwareUpdate/ServiceAddress"), service->base());
}

void runSweep() {
    sweepRan = true;
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    for (const QString& a : QCoreApplication::arguments())
        arguments.push_back(a.toStdString());
    for (std::string& a : arguments)
        argv.push_back(a.data());
    int argc = int(argv.size());
    ::testing::InitGoogleTest(&argc, argv.data());
    // The window is up with both suits as actors before anything is looked at.
    const bool ready = waitUntil(
        [] {
            return window() && window()->isVisible() && window()->actorListDock->findActorItem(3) &&
                   window()->actorListDock->findActorItem(4) &&
                   window()->actorListDock->findActorItem(3)->detailWidget() &&
                   window()->actorListDock->findActorItem(3)->detailWidget()->hasFingerGroup();
        },
        20000);
    settle(500);
    int code = ready ? RUN_ALL_TESTS() : 1;
    if (!ready)
        std::fprintf(stderr, "the main window did not come up with both suits\n");
    QCoreApplication::exit(code);
}

// Starts from the program's own event loop, once its main window is up: not from an event loop
// that something inside the window's construction might run.
void startWhenTheWindowIsUp() {
    if (QThread::currentThread()->loopLevel() == 1 && window() && window()->isVisible())
        runSweep();
    else
        QTimer::singleShot(10, startWhenTheWindowIsUp);
}

void startSweep() {
    plugDevices();
    QTimer::singleShot(0, startWhenTheWindowIsUp);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startSweep)
