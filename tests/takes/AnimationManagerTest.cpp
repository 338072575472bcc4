// The take library on a temporary take folder (with a subfolder): listing with durations, damaged
// takes listed and never deleted unasked, takes recorded with no record shown empty and dropped, open and the
// play list with its limit, rename, delete with its question, refresh after a file vanished and a new take
// arriving from the recording.
#include "AnimationManager.h"
#include "ExportFileDialog.h"

#include "ActorModel.h"
#include "AnimationRecordManage.h"
#include "AnimationRecordToRaw.h"
#include "AnimationRename.h"
#include "AnimationReplay.h"
#include "ButtonInk.h"
#include "DisabledReason.h"
#include "DrivenActor.h"
#include "FaultyDisk.h"
#include "FileErrorText.h"
#include "GlobalObjectManage.h"
#include "HeaderFit.h"
#include "LCDNumber.h"
#include "LaidLines.h"
#include "MainView.h"
#include "MotionCoreLinks.h"
#include "OrdinaryUser.h"
#include "PrivateMounts.h"
#include "ProgramTheme.h"
#include "SceneAnimationManager.h"
#include "SharedDefs.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "StreamingSuits.h"
#include "TakeBytes.h"
#include "TestCharacter.h"
#include "TestLiveBindings.h"
#include "TimeLineDock.h"
#include "TypedNames.h"
#include "ViewTestSupport.h"
#include "ViewerWidget.h"
#include <QLCDNumber>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <osgDB/WriteFile>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

const KeyFrameData hips = takeRecord("Hips", 0.0, KeyFrameData::Position, 0.25, -1.5, 0.9);
const KeyFrameData head = takeRecord("Head", 1.25, KeyFrameData::Rotation, 0, 0, 0, 1);

// A finished take whose last record comes at `last`; its trailer is that time in whole
// milliseconds, as the writer ends a take.
std::string soundTake(double last) {
    return TakeBytes()
        .header()
        .record(hips)
        .record(takeRecord("Head", last, KeyFrameData::Rotation, 0, 0, 0, 1))
        .trailer(std::trunc(last * 1000 + 0.5) / 1000)
        .bytes;
}

// The two records of a take up to 1.25 s, then the given trailer.
std::string takeEndingWith(double trailer) {
    return TakeBytes().header().record(hips).record(head).trailer(trailer).bytes;
}

QString absolute(const QString& relative) {
    return QFileInfo(relative).absoluteFilePath();
}

// Writes a take file under the take folder; returns its absolute path.
QString writeTake(const QString& relative, const std::string& bytes) {
    const QString path = QString::fromStdString(TakeFolder) + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
    return absolute(path);
}

// Acts on the panel's modal dialog once it is up (waiting for it up to about 30 s).
void whenModal(std::function<void(QWidget*)> act, int tries = 3000) {
    QTimer::singleShot(10, [act, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            act(modal);
        else if (tries > 0)
            whenModal(act, tries - 1);
    });
}

void answerQuestion(QMessageBox::StandardButton answer, QString* asked = nullptr) {
    whenModal([=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        if (asked)
            *asked = box->text().remove(QChar::LineSeparator);
        box->button(answer)->click();
    });
}

// Confirms text in the rename dialog; a refused name is noted and the dialog cancelled.
void answerRename(const QString& text, QString* notice = nullptr) {
    whenModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<AnimationRename*>(modal);
        ASSERT_TRUE(dialog);
        dialog->nameEdit()->setText(text);
        dialog->confirmButton()->click();
        if (notice)
            *notice = unbroken(dialog->noticeLabel());
        if (dialog->isVisible())
            dialog->cancelButton()->click();
    });
}

// The text a list row's cell shows, as the view draws it: elided by the view's mode to the room
// the style leaves for text inside the cell.
QString shownText(QTreeWidget* tree, QTreeWidgetItem* row, int column) {
    const QModelIndex index = tree->model()->index(tree->indexOfTopLevelItem(row), column);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualRect(index);
    option.font = tree->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.text = row->text(column);
    option.features = QStyleOptionViewItem::HasDisplay;
    if (tree->wordWrap())
        option.features |= QStyleOptionViewItem::WrapText;
    option.textElideMode = tree->textElideMode();
    QStyle* style = tree->style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, tree) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode, textRect.width() - 2 * margin);
}

// Drags the right edge of a header section by dx pixels with the mouse, as a user does: press,
// moves with the button held and release, through the window as the window system delivers them.
void dragSectionEdge(QHeaderView* header, int section, int dx) {
    QWidget* port = header->viewport();
    QWindow* window = port->window()->windowHandle();
    ASSERT_TRUE(window);
    auto at = [&](int x) { return window->mapFromGlobal(port->mapToGlobal(QPoint(x, port->height() / 2))); };
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    QTest::mouseMove(window, at(edge));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(edge));
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, at(edge + dx * i / steps));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(edge + dx));
    QApplication::processEvents();
}

// The width a column's title needs as the style draws its header section: the style's own measure
// of the section in the header's font, a sort indicator included when the header shows one.
int titleWidth(QHeaderView* header, int section) {
    header->ensurePolished();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = section;
    option.text = header->model()->headerData(section, Qt::Horizontal).toString();
    if (header->isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

struct AnimationManagerTest : ::testing::Test {
    static void SetUpTestSuite() {
        qRegisterMetaType<BOOL>("BOOL");
        viewtest::provideAxesModel();
        const QDir resources(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Images");
        QDir().mkpath("Resources/Images");
        for (const QString& png : resources.entryList({"*.png"}))
            QFile::copy(resources.filePath(png), "Resources/Images/" + png);
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MainView* mainView = nullptr;
    std::unique_ptr<TimeLineDock> timeLine = std::make_unique<TimeLineDock>();
    std::unique_ptr<AnimationManager> panel;
    GlobalObjectManage* registry = GlobalObjectManage::instance();

    void SetUp() override {
        QDir(QString::fromStdString(TakeFolder)).removeRecursively();
        mainView = new MainView(window.get());
        window->resize(640, 480);
        registry->mainView = mainView;
        registry->mainViewer = mainView->viewerWidget;
        registry->timeLineDock = timeLine.get();
    }
    void TearDown() override {
        panel.reset();
        qApp->setStyleSheet(QString());
        if (replay) {
            mainView->setReplayActors(nullptr);
            delete replay;
            replay = nullptr;
        }
        registry->animationReplay = nullptr;
        registry->mainView = nullptr;
        registry->mainViewer = nullptr;
        registry->timeLineDock = nullptr;
        registry->recordToRaw = nullptr;
        registry->statusBar = nullptr;
    }
    void build() { panel = std::make_unique<AnimationManager>(); }
    // Built in the program's theme, which the panel measures its columns by as it is made.
    void buildThemed() {
        useProgramStyle();
        qApp->setStyleSheet(programTheme());
        build();
    }

    // The replay worker on the main view with the test character, as the main window sets it up.
    AnimationReplay* replay = nullptr;
    std::vector<double> lengths;
    void startReplay() {
        osg::ref_ptr<osg::MatrixTransform> character = TestCharacter::build();
        ASSERT_TRUE(osgDB::writeNodeFile(*character, "character.osgt"));
        mainView->viewerWidget->loadModel(QStringLiteral("character.osgt"));
        ASSERT_TRUE(mainView->viewerWidget->templateModel().valid());
        replay = new AnimationReplay;
        mainView->setReplayActors(replay);
        registry->animationReplay = replay;
        QObject::connect(replay, &AnimationReplay::currentAnimationTotalTime,
                         [this](double seconds) { lengths.push_back(seconds); });
    }
    QStringList loaded() const {
        QStringList paths;
        for (const auto& entry : replay->modelsByPath)
            paths << QString::fromStdString(entry.first);
        paths.sort();
        return paths;
    }
    ActorModel* modelOf(const QString& path) const {
        auto found = replay->modelsByPath.find(path.toStdString());
        return found == replay->modelsByPath.end() ? nullptr : found->second.get();
    }

    QTreeWidget* tree() const { return panel->takeTree(); }
    int rows() const { return tree()->topLevelItemCount(); }
    QTreeWidgetItem* row(const QString& path) const { return panel->findRow(path); }
    QStringList names() const {
        QStringList list;
        for (int i = 0; i < rows(); ++i)
            list << tree()->topLevelItem(i)->text(1);
        return list;
    }
    void makeCurrent(const QString& path) {
        ASSERT_TRUE(row(path)) << path.toStdString();
        tree()->setCurrentItem(row(path));
    }
    bool playing(const QString& path) const {
        return row(path) && row(path)->icon(0).cacheKey() == panel->playIcon.cacheKey();
    }
    QString notice() const { return unbroken(panel->noticeLabel()); }
};

QString gbkDamaged() {
    return QString::fromUtf8("损坏");
}

} // namespace

TEST_F(AnimationManagerTest, FormAsDesigned) {
    build();
    EXPECT_EQ(panel->size(), QSize(270, 655));
    EXPECT_EQ(panel->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(panel->windowTitle(), "AnimationManager");
    QTreeWidget* t = tree();
    EXPECT_EQ(t->columnCount(), 5);
    EXPECT_EQ(t->headerItem()->text(1), QString::fromUtf8("动画名称"));
    EXPECT_EQ(t->headerItem()->text(2), QString::fromUtf8("时长(s)"));
    EXPECT_EQ(t->headerItem()->text(3), QString::fromUtf8("文件格式"));
    EXPECT_EQ(t->headerItem()->text(4), QString::fromUtf8("创建时间"));
    EXPECT_EQ(t->headerItem()->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_TRUE(t->isColumnHidden(4));
    EXPECT_EQ(t->columnWidth(0), 24);
    EXPECT_EQ(t->columnWidth(1), 155);
    EXPECT_EQ(t->columnWidth(2), 50);
    // "文件格式" needs 56 pixels in the CJK font.
    EXPECT_EQ(t->columnWidth(3), 58);
    EXPECT_EQ(t->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_FALSE(t->rootIsDecorated());
    const struct {
        QAction* action;
        const char* text;
    } actions[] = {{panel->openAction(), "打开"},
                   {panel->deleteAction(), "删除文件"},
                   {panel->renameAction(), "重命名"},
                   {panel->addToPlayListAction(), "添加至播放队列"},
                   {panel->removeFromListAction(), "从播放队列移除"},
                   {panel->openFolderAction(), "打开所在文件夹"},
                   {panel->exportAction(), "导出时间轴范围内的数据"},
                   {panel->refreshAction(), "刷新列表"}};
    for (const auto& a : actions)
        EXPECT_EQ(a.action->text(), QString::fromUtf8(a.text));
    for (QPushButton* b : {panel->openButton(), panel->deleteButton(), panel->addToListButton(),
                           panel->takeFromListButton(), panel->renameButton(), panel->refreshButton()}) {
        EXPECT_EQ(b->size(), QSize(24, 24)) << b->objectName().toStdString();
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_TRUE(b->text().isEmpty());
    }
    EXPECT_FALSE(panel->playIcon.isNull());
    EXPECT_FALSE(panel->stopIcon.isNull());
    EXPECT_EQ(rows(), 0) << "no take folder, no rows";
}

TEST_F(AnimationManagerTest, ListsEveryTakeOfTheFolderAndItsSubfoldersWithItsDuration) {
    const QString a = writeTake("20260101_100000_Actor1.RAW", soundTake(12.3456));
    const QString b = writeTake("session/walk.RAW", soundTake(3600));
    const QString c = writeTake("session/deeper/jump.raw", soundTake(0.5));
    writeTake("notes.txt", "not a take");
    QFile::link(a, QString::fromStdString(TakeFolder) + "link.RAW");
    build();
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(panel->takePaths.size(), 3);
    ASSERT_TRUE(row(a) && row(b) && row(c));
    EXPECT_EQ(row(a)->text(1), "20260101_100000_Actor1");
    EXPECT_EQ(row(a)->text(2), "12.35");
    EXPECT_EQ(row(a)->text(3), "RAW");
    EXPECT_EQ(row(b)->text(2), "3600.00") << "exactly an hour is a take";
    EXPECT_EQ(row(c)->text(2), "0.50");
    EXPECT_EQ(row(c)->text(3), "raw");
    EXPECT_EQ(row(a)->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(row(a)->text(4).isEmpty());
    EXPECT_TRUE(tree()->currentItem()) << "the top row is current";
    EXPECT_EQ(panel->activeRow, tree()->currentItem());
    for (const QString& path : {a, b, c})
        EXPECT_FALSE(playing(path));
}

// Nothing is deleted by the listing. A file without a sound record that is not a whole take is
// listed as damaged; one cut off or damaged after some sound records is listed as not finished and
// plays up to the last of them.
TEST_F(AnimationManagerTest, DamagedTakesAreListedAndKept) {
    enum Shown { Sound, NotFinished, Damaged };
    const std::string twoRecords = TakeBytes().header().record(hips).record(head).bytes;
    const KeyFrameData bone = takeRecord("Bip01 Spine1", 1.3, KeyFrameData::Rotation, 0, 0, 0, 1);
    const struct {
        const char* name;
        std::string bytes;
        Shown shown;
        const char* duration;
    } takes[] = {
        {"short.RAW", std::string("1234567"), Damaged, "损坏"},
        {"empty.RAW", std::string(), Damaged, "损坏"},
        {"header only.RAW", TakeBytes().header().bytes, Damaged, "损坏"},
        {"foreign.RAW", std::string(200, 'x'), Damaged, "损坏"},
        {"first record damaged.RAW", TakeBytes().header().int32(200).raw(std::string(100, 'x')).bytes,
         Damaged, "损坏"},
        {"negative.RAW", takeEndingWith(-2), NotFinished, "1.25"},
        {"long.RAW", takeEndingWith(3600.5), NotFinished, "1.25"},
        {"nan.RAW", takeEndingWith(std::numeric_limits<double>::quiet_NaN()), NotFinished, "1.25"},
        {"ends early.RAW", takeEndingWith(1.0), NotFinished, "1.25"},
        {"crashed.RAW", twoRecords, NotFinished, "1.25"},
        {"cut in a name.RAW", twoRecords + TakeBytes().record(bone).bytes.substr(0, 8), NotFinished, "1.25"},
        {"damaged record.RAW", TakeBytes{twoRecords}.int32(200).raw(std::string(100, 'x')).bytes, NotFinished,
         "1.25"},
        {"instant.RAW", TakeBytes().header().record(hips).trailer(0).bytes, Sound, "0.00"},
        {"sound.RAW", soundTake(1.25), Sound, "1.25"},
    };
    QStringList paths;
    for (const auto& take : takes)
        paths << writeTake(take.name, take.bytes);
    build();
    ASSERT_EQ(rows(), int(std::size(takes)));
    const QString tips[] = {QString(), QString::fromUtf8("录制未正常结束，可播放至最后保存处"),
                            QString::fromUtf8("文件已损坏，无法播放")};
    for (size_t i = 0; i < std::size(takes); ++i) {
        SCOPED_TRACE(takes[i].name);
        EXPECT_TRUE(QFileInfo::exists(paths[int(i)])) << "never deleted unasked";
        QTreeWidgetItem* r = row(paths[int(i)]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text(2), QString::fromUtf8(takes[i].duration));
        // The name's tooltip holds the whole name, and what is wrong below it.
        const QString name = QFileInfo(takes[i].name).completeBaseName();
        EXPECT_EQ(r->toolTip(1), tips[takes[i].shown].isEmpty() ? name : name + "\n" + tips[takes[i].shown]);
        EXPECT_EQ(r->toolTip(2), tips[takes[i].shown]);
        makeCurrent(paths[int(i)]);
        EXPECT_EQ(panel->openButton()->isEnabled(), takes[i].shown != Damaged);
        EXPECT_EQ(panel->addToListButton()->isEnabled(), takes[i].shown != Damaged);
        EXPECT_TRUE(panel->deleteButton()->isEnabled());
        EXPECT_TRUE(panel->renameButton()->isEnabled());
    }
    // Not finished is one colour, damaged another, a sound take the tree's own.
    const QColor notFinished = row(paths[9])->foreground(1).color();
    EXPECT_EQ(row(paths[11])->foreground(1).color(), notFinished);
    EXPECT_NE(row(paths[0])->foreground(1).color(), notFinished);
    EXPECT_EQ(row(paths[13])->foreground(1).style(), Qt::NoBrush);

    // A damaged take does not reach the play list, however it is asked for.
    makeCurrent(paths[0]);
    panel->onOpenAnimation();
    panel->onAddPlayList();
    emit tree()->itemDoubleClicked(row(paths[0]), 1);
    EXPECT_TRUE(panel->playList.isEmpty());
    EXPECT_EQ(notice(), QString::fromUtf8("文件已损坏，无法播放"));
    // The crashed take and the take with a damaged record open.
    makeCurrent(paths[9]);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{paths[9]});
    makeCurrent(paths[11]);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{paths[11]});
}

// A take that cannot be played is told in the main window's status bar as well as on the panel,
// whichever way the user asks for it: the menu's open reaches the library from every tab, where
// the panel's notice is out of sight.
TEST_F(AnimationManagerTest, ARefusedTakeIsToldInTheStatusBarHoweverItIsAskedFor) {
    QStatusBar bar;
    registry->statusBar = &bar;
    const QString damaged = writeTake("damaged.RAW", std::string(200, 'x'));
    const QString gone = absolute(QString::fromStdString(TakeFolder) + "gone.RAW");
    build();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QString damagedSaid = QString::fromUtf8("回放文件已损坏，无法播放: ");
    const struct {
        const char* how;
        QString path;
        std::function<void()> ask;
        QString said;
    } cases[] = {
        {"double-click on its row", damaged,
         [&] {
             const QPoint at = tree()->visualItemRect(row(damaged)).center();
             QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
         },
         damagedSaid + damaged},
        {"picked in the open dialog", damaged, [&] { panel->addAndOpenTake(damaged); },
         damagedSaid + damaged},
        {"picked, and gone before it was read", gone, [&] { panel->addAndOpenTake(gone); },
         QString::fromUtf8("回放文件无法读取: ") + gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        bar.showMessage(QStringLiteral("an earlier message"));
        panel->noticeLabel()->clear();
        c.ask();
        EXPECT_EQ(bar.currentMessage().toStdString(), c.said.toStdString());
        EXPECT_EQ(notice(), QString::fromUtf8("文件已损坏，无法播放"));
        EXPECT_TRUE(panel->playList.isEmpty());
    }
}

namespace {

// A take of two seconds in which the left arm turns, finished as the writer finishes it.
std::string movingTake() {
    TakeBytes bytes;
    bytes.header();
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 10.0;
        const osg::Quat turn(t, osg::Vec3d(1, 0, 0));
        bytes.record(takeRecord("Hips", t, KeyFrameData::Position, 0, 0.9, 0));
        bytes.record(
            takeRecord("LeftArm", t, KeyFrameData::Rotation, turn.x(), turn.y(), turn.z(), turn.w()));
    }
    return bytes.trailer(2.0).bytes;
}

// The same take cut inside its header, as a crash or a full disk leaves it.
std::string headerCut() {
    return movingTake().substr(0, size_t(TakeFileLayout::HeaderBytes / 2 + 3));
}

} // namespace

// Whichever way the user asks for a take that cannot be played, damaged as listed or since,
// deleted, or no longer a file, it is refused with its reason, and the take loaded stays: its
// actor in the scene, the time line's range, and play going on.
TEST_F(AnimationManagerTest, ATakeThatCannotBePlayedLeavesTheLoadedTakeShownAndPlaying) {
    startReplay();
    QStatusBar bar;
    registry->statusBar = &bar;
    QObject::connect(replay, &AnimationReplay::replayMessage, &bar,
                     [&bar](const QString& text, int timeout) { bar.showMessage(text, timeout); });
    // The play clock and the time line wired as the main window wires them.
    osg::ref_ptr<SceneAnimationManager> clock = new SceneAnimationManager;
    mainView->viewerWidget->installSceneAnimation(clock.get());
    QObject::connect(replay, &AnimationReplay::currentAnimationTotalTime, timeLine.get(),
                     &TimeLineDock::onSetCurAnimationRange);
    QObject::connect(clock.get(), &SceneAnimationManager::currentUpdateTime, timeLine.get(),
                     &TimeLineDock::onSetCurrentPlayTime);
    QObject::connect(timeLine.get(), &TimeLineDock::stopAnimation, clock.get(),
                     &SceneAnimationManager::stopPlayAnimation);
    QObject::connect(timeLine.get(), &TimeLineDock::setPlayTime, clock.get(),
                     &SceneAnimationManager::setAnimationAtTime);
    QObject::connect(timeLine.get(), &TimeLineDock::setplayData, clock.get(),
                     &SceneAnimationManager::setPlayData);
    QObject::connect(timeLine.get(), &TimeLineDock::setPlayModel, clock.get(),
                     &SceneAnimationManager::setPlayModel);
    timeLine->show();
    auto* playButton = timeLine->findChild<QToolButton*>(QStringLiteral("_forwardPlayBtn"));
    ASSERT_TRUE(playButton);

    enum Damage { ListedDamaged, CutSinceListed, DeletedSinceListed, NoLongerAFile };
    enum Way { DoubleClick, OpenButton, AddToListButton, OpenDialog };
    const QString damagedSaid = QString::fromUtf8("回放文件已损坏，无法播放: ");
    const QString unreadableSaid = QString::fromUtf8("回放文件无法读取: ");
    const struct {
        const char* what;
        Damage damage;
        QString said;
    } damages[] = {
        {"listed damaged", ListedDamaged, damagedSaid},
        {"cut inside its header since it was listed", CutSinceListed, damagedSaid},
        {"deleted since it was listed", DeletedSinceListed, unreadableSaid},
        {"a folder in its place since it was listed", NoLongerAFile, unreadableSaid},
    };
    const struct {
        const char* what;
        Way way;
    } ways[] = {{"double-click", DoubleClick},
                {"打开", OpenButton},
                {"添加至播放队列", AddToListButton},
                {"the open dialog", OpenDialog}};
    int n = 0;
    for (const auto& damage : damages)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(damage.what) + ", asked for by " + way.what);
            // A take listed damaged has its buttons grey: only a double-click or the open dialog
            // ask for it.
            if (damage.damage == ListedDamaged && (way.way == OpenButton || way.way == AddToListButton))
                continue;
            ++n;
            panel.reset();
            const QString good = writeTake(QString("good%1.RAW").arg(n), movingTake());
            const QString bad = writeTake(QString("bad%1.RAW").arg(n),
                                          damage.damage == ListedDamaged ? headerCut() : movingTake());
            build();
            panel->resize(300, 400);
            panel->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
            auto at = [&](const QString& path) { return tree()->visualItemRect(row(path)).center(); };

            // The good take opened by a double-click on its row.
            QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at(good));
            QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at(good));
            ASSERT_EQ(loaded(), QStringList{good});
            ActorModel* shown = modelOf(good);
            const float rangeEnd = timeLine->playRangeEnd();
            ASSERT_EQ(rangeEnd, 120.0f) << "two seconds at 60 frames a second";

            switch (damage.damage) {
            case CutSinceListed:
                ASSERT_TRUE(QFile::resize(bad, qint64(headerCut().size())));
                break;
            case DeletedSinceListed:
                ASSERT_TRUE(QFile::remove(bad));
                break;
            case NoLongerAFile:
                ASSERT_TRUE(QFile::remove(bad));
                ASSERT_TRUE(QDir().mkpath(bad));
                break;
            case ListedDamaged:
                break;
            }
            bar.clearMessage();
            QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at(bad));
            switch (way.way) {
            case DoubleClick:
                QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at(bad));
                break;
            case OpenButton:
                QTest::mouseClick(panel->openButton(), Qt::LeftButton);
                break;
            case AddToListButton:
                QTest::mouseClick(panel->addToListButton(), Qt::LeftButton);
                break;
            case OpenDialog:
                panel->addAndOpenTake(bad);
                break;
            }
            EXPECT_EQ(bar.currentMessage().toStdString(), (damage.said + bad).toStdString());
            EXPECT_EQ(notice(), QString::fromUtf8("文件已损坏，无法播放"));
            EXPECT_EQ(panel->playList, QStringList{good});
            EXPECT_TRUE(playing(good));
            EXPECT_FALSE(playing(bad));
            if (damage.damage == CutSinceListed) {
                EXPECT_EQ(row(bad)->text(2), gbkDamaged()) << "listed as it is now";
            }

            // The good take's actor is still in the scene, shown, and the clock's to play.
            ASSERT_EQ(loaded(), QStringList{good});
            EXPECT_EQ(modelOf(good), shown);
            EXPECT_GT(shown->modelRoot()->getNumParents(), 0u);
            EXPECT_NE(shown->modelRoot()->getNodeMask(), 0u);
            EXPECT_EQ(mainView->replayMode, 1);
            EXPECT_EQ(std::count(clock->replayModels.begin(), clock->replayModels.end(), shown), 1);
            EXPECT_EQ(timeLine->playRangeEnd(), rangeEnd);
            // Play moves the time line on.
            clock->update(100.0 * n);
            QTest::mouseClick(playButton, Qt::LeftButton);
            ASSERT_TRUE(clock->playing);
            clock->update(100.0 * n + 0.5);
            EXPECT_EQ(timeLine->frameDisplay()->wholeDisplay->intValue(), 30);
            QTest::mouseClick(timeLine->findChild<QToolButton*>(QStringLiteral("_stopBtn")), Qt::LeftButton);
        }
}

// The open take can be neither renamed nor deleted, and its two buttons say so by their look: on
// its row they are drawn grey, with markedly less ink than on another take's row.
TEST_F(AnimationManagerTest, TheOpenTakesRenameAndDeleteButtonsLookDisabled) {
    const QString open = writeTake("open.RAW", soundTake(1));
    const QString other = writeTake("other.RAW", soundTake(2));
    buildThemed();
    panel->resize(300, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto clickRow = [&](const QString& path, bool twice) {
        const QPoint at = tree()->visualItemRect(row(path)).center();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };
    clickRow(open, true);
    ASSERT_EQ(panel->playList, QStringList{open});
    for (QPushButton* button : {panel->renameButton(), panel->deleteButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        clickRow(other, false);
        ASSERT_TRUE(button->isEnabled());
        const double enabled = iconInk(button);
        clickRow(open, false);
        ASSERT_FALSE(button->isEnabled());
        const double disabled = iconInk(button);
        EXPECT_GT(enabled, 5.0) << "the enabled icon hardly shows";
        EXPECT_LE(disabled, enabled * DisabledInkShare) << "enabled " << enabled << ", disabled " << disabled;
    }
}

// The refusal's notice beside the tools wraps into the room they leave: it neither widens the
// panel (and the dock it is in) nor runs past its edge, and its lines end where a reader pauses,
// never inside a word ("无法播" | "放"), at every width the dock gives it, around the dock's width at
// 1024×768, as the user drags the dock's edge.
TEST_F(AnimationManagerTest, TheNoticeWrapsBesideTheToolsWhereAReaderPauses) {
    const QString damaged = writeTake("damaged.RAW", std::string(200, 'x'));
    buildThemed();
    panel->resize(300, 400); // about the right dock's width
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const int leastWidth = panel->minimumSizeHint().width();
    const QPoint at = tree()->visualItemRect(row(damaged)).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    QLabel* label = panel->noticeLabel();
    ASSERT_EQ(unbroken(label), QString::fromUtf8("文件已损坏，无法播放"));
    EXPECT_EQ(panel->minimumSizeHint().width(), leastWidth) << "the notice widens the panel";
    // Narrower than its widest phrase the label has to break inside it; the dock is 300 wide at
    // 1024×768, where the notice was seen broken inside "播放".
    const int phrase = label->fontMetrics().horizontalAdvance(QString::fromUtf8("文件已损坏，"));
    int judged = 0;
    for (int width = leastWidth; width <= 420; width += 3) {
        SCOPED_TRACE(width);
        panel->resize(width, 400);
        QApplication::processEvents();
        EXPECT_LE(label->geometry().right(), panel->width() - 1);
        if (label->contentsRect().width() - 2 * label->margin() < phrase + 2) {
            EXPECT_LT(width, 300) << "the notice has no room at the dock's width";
            continue;
        }
        ++judged;
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "the notice is cut";
        qreal widest = 0;
        const QStringList lines = laidLines(label, &widest);
        EXPECT_TRUE(wordsSplit(lines).isEmpty())
            << "a line ends inside a word: " << wordsSplit(lines).join(' ').toStdString() << " in \""
            << lines.join(" / ").remove(QChar::LineSeparator).toStdString() << '"';
        EXPECT_LE(widest, label->contentsRect().width());
        EXPECT_EQ(unbroken(label), QString::fromUtf8("文件已损坏，无法播放"));
    }
    EXPECT_GT(judged, 30);
}

// A damaged record late in a take costs only what follows it: the replay gets the sound records
// before it and the take's length up to the last of them.
TEST_F(AnimationManagerTest, ATakeWithADamagedRecordPlaysUpToIt) {
    startReplay();
    TakeBytes bytes;
    bytes.header();
    for (int i = 0; i <= 92; ++i)
        bytes.record(takeRecord("LeftArm", i / 10.0, KeyFrameData::Rotation, 0, 0, 0, 1));
    bytes.int32(-3).raw(std::string(60, 'x'));
    for (int i = 93; i <= 120; ++i)
        bytes.record(takeRecord("LeftArm", i / 10.0, KeyFrameData::Rotation, 0, 0, 0, 1));
    const QString take = writeTake("damaged.RAW", bytes.trailer(12).bytes);
    build();
    ASSERT_TRUE(row(take));
    EXPECT_EQ(row(take)->text(2), "9.20");
    makeCurrent(take);
    panel->openButton()->click();
    EXPECT_EQ(panel->playList, QStringList{take});
    EXPECT_EQ(loaded(), QStringList{take});
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths.back(), 9.2);
    EXPECT_TRUE(playing(take));
}

// Without a creation time from the file system the last change stands in; rows are newest first.
TEST_F(AnimationManagerTest, CreationTimeFallsBackToTheLastChange) {
    const QString older = writeTake("older.RAW", soundTake(1));
    const QString newer = writeTake("sub/newer.RAW", soundTake(2));
    build();
    QFile oldFile(older), newFile(newer);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite) && newFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        oldFile.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
    ASSERT_TRUE(
        newFile.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime));
    oldFile.close();
    newFile.close();
    panel->birthTime = [](const QFileInfo&) { return QDateTime(); };
    panel->onRefreshList();
    EXPECT_EQ(names(), (QStringList{"newer", "older"}));
    EXPECT_EQ(row(older)->text(4), "2001-02-03 04:05:06");
    EXPECT_EQ(row(newer)->text(4), "2024-05-06 07:08:09");
    // Where the file system keeps one, the creation time is used.
    panel->birthTime = [](const QFileInfo&) { return QDateTime(QDate(1999, 1, 1), QTime(0, 0)); };
    panel->onRefreshList();
    EXPECT_EQ(row(older)->text(4), "1999-01-01 00:00:00");
}

TEST_F(AnimationManagerTest, OpeningATakePlaysItAloneFromTheStart) {
    const QString a = writeTake("a.RAW", soundTake(1));
    const QString b = writeTake("sub/b.RAW", soundTake(2));
    build();
    QSignalSpy status(panel.get(), &AnimationManager::sendExportStatus);
    QSignalSpy stops(timeLine.get(), &TimeLineDock::stopAnimation);
    QSignalSpy times(timeLine.get(), &TimeLineDock::setPlayTime);
    makeCurrent(a);
    EXPECT_EQ(status.last().at(0).toInt(), 0);
    panel->onAddPlayList();
    EXPECT_EQ(panel->playList, QStringList{a});
    EXPECT_EQ(mainView->replayMode, 0) << "adding does not switch the mode";
    EXPECT_EQ(status.last().at(0).toInt(), 1);

    timeLine->showFrame(42);
    makeCurrent(b);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{b});
    EXPECT_TRUE(playing(b));
    EXPECT_FALSE(playing(a));
    EXPECT_EQ(mainView->replayMode, 1);
    EXPECT_GE(stops.count(), 1);
    ASSERT_EQ(times.count(), 1);
    EXPECT_EQ(times.last().at(0).toDouble(), 0.0);
    EXPECT_EQ(timeLine->frameDisplay()->wholeDisplay->intValue(), 0);
    EXPECT_EQ(timeLine->sliderWidget()->slider->currentFrame, 0.0f);
    EXPECT_EQ(status.last().at(0).toInt(), 1) << "the export actions follow the current take";
    // In the play list: exported or removed, not opened, added, renamed or deleted.
    EXPECT_FALSE(panel->openAction()->isEnabled());
    EXPECT_FALSE(panel->addToPlayListAction()->isEnabled());
    EXPECT_FALSE(panel->renameAction()->isEnabled());
    EXPECT_FALSE(panel->deleteAction()->isEnabled());
    EXPECT_TRUE(panel->removeFromListAction()->isEnabled());
    EXPECT_TRUE(panel->exportAction()->isEnabled());
    EXPECT_TRUE(panel->takeFromListButton()->isEnabled());
    EXPECT_FALSE(panel->openButton()->isEnabled());
    EXPECT_TRUE(panel->openFolderAction()->isEnabled());
    makeCurrent(a);
    EXPECT_EQ(status.last().at(0).toInt(), 0);
    EXPECT_TRUE(panel->openButton()->isEnabled());
    EXPECT_FALSE(panel->takeFromListButton()->isEnabled());
}

TEST_F(AnimationManagerTest, ThePlayListHoldsFiveTakes) {
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths << writeTake(QString("take%1.RAW").arg(i), soundTake(1 + i));
    build();
    for (int i = 0; i < 5; ++i) {
        makeCurrent(paths[i]);
        panel->onAddPlayList();
    }
    EXPECT_EQ(panel->playList.size(), 5);
    makeCurrent(paths[5]);
    panel->onAddPlayList();
    EXPECT_EQ(panel->playList.size(), 5);
    EXPECT_FALSE(playing(paths[5]));
    EXPECT_EQ(notice(), QString::fromUtf8("播放列表中最多含有5个文件"));
    EXPECT_TRUE(panel->noticeLabel()->styleSheet().contains("color: red"));
    makeCurrent(paths[6]);
    EXPECT_TRUE(notice().isEmpty()) << "another row clears the notice";

    // Removing the last take stops the clock and puts the time line back to 0.
    QSignalSpy stops(timeLine.get(), &TimeLineDock::stopAnimation);
    QSignalSpy times(timeLine.get(), &TimeLineDock::setPlayTime);
    timeLine->onSetCurAnimationRange(10);
    for (int i = 0; i < 5; ++i) {
        makeCurrent(paths[i]);
        timeLine->showFrame(30);
        timeLine->sliderWidget()->slider->setCurrentFrame(30);
        EXPECT_EQ(stops.count(), 0) << "only once the list is empty";
        panel->onRemoveFromList();
        EXPECT_FALSE(playing(paths[i]));
    }
    EXPECT_TRUE(panel->playList.isEmpty());
    EXPECT_GE(stops.count(), 1);
    ASSERT_EQ(times.count(), 1);
    EXPECT_EQ(times.last().at(0).toDouble(), 0.0);
    EXPECT_EQ(timeLine->sliderWidget()->slider->currentFrame, 0.0f);
    EXPECT_EQ(timeLine->frameDisplay()->wholeDisplay->intValue(), 0);
    EXPECT_EQ(timeLine->frameDisplay()->hundredthsDisplay->intValue(), 0);
}

TEST_F(AnimationManagerTest, DoubleClickingATakeLeavesItAloneInThePlayList) {
    const QString a = writeTake("a.RAW", soundTake(1));
    const QString b = writeTake("b.RAW", soundTake(2));
    const QString c = writeTake("c.RAW", soundTake(3));
    build();
    for (const QString& p : {a, b}) {
        makeCurrent(p);
        panel->onAddPlayList();
    }
    emit tree()->itemDoubleClicked(row(a), 1);
    EXPECT_EQ(panel->playList, QStringList{a}) << "in the list already: it stays, the others go";
    EXPECT_TRUE(playing(a));
    EXPECT_FALSE(playing(b));
    EXPECT_EQ(mainView->replayMode, 0) << "a take already listed is not reloaded";

    emit tree()->itemDoubleClicked(row(c), 1);
    EXPECT_EQ(panel->playList, QStringList{c});
    EXPECT_EQ(mainView->replayMode, 1);
    EXPECT_TRUE(playing(c));
    EXPECT_FALSE(playing(a));
}

// Rows are the take's full path: two takes of one name in different folders stay two rows, and
// each operation reaches its own file.
TEST_F(AnimationManagerTest, TakesOfOneNameInTwoFoldersStayApart) {
    const QString top = writeTake("walk.RAW", soundTake(1));
    const QString sub = writeTake("day2/walk.RAW", soundTake(2));
    build();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(row(top)->text(2), "1.00");
    EXPECT_EQ(row(sub)->text(2), "2.00");
    makeCurrent(sub);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{sub});
    EXPECT_TRUE(playing(sub));
    EXPECT_FALSE(playing(top));
    makeCurrent(top);
    answerQuestion(QMessageBox::Yes);
    panel->onDeleteAnimat();
    EXPECT_FALSE(QFileInfo::exists(top));
    EXPECT_TRUE(QFileInfo::exists(sub));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(panel->playList, QStringList{sub});
}

TEST_F(AnimationManagerTest, DeletingATakeAsksFirst) {
    const QString a = writeTake("a.RAW", soundTake(1));
    const QString b = writeTake("b.RAW", soundTake(2));
    build();
    makeCurrent(a);
    QString asked;
    answerQuestion(QMessageBox::No, &asked);
    panel->deleteButton()->click();
    EXPECT_EQ(asked, QString::fromUtf8("确定删除文件“a”吗？"));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(row(a));
    EXPECT_TRUE(panel->takePaths.contains(a));

    answerQuestion(QMessageBox::Yes);
    panel->deleteAction()->trigger();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(row(a));
    EXPECT_FALSE(panel->takePaths.contains(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(panel->activeRow, row(b)) << "the remaining row is current";
    EXPECT_EQ(tree()->currentItem(), row(b));
}

TEST_F(AnimationManagerTest, RenamingKeepsTheTakeInItsOwnFolder) {
    const QString plain = writeTake("20260101_100000_Actor1.RAW", soundTake(1));
    // The folder carries the take's name: the file must stay where it is.
    const QString nested = writeTake("walk/walk.RAW", soundTake(2));
    build();
    makeCurrent(plain);
    answerRename("walk_01");
    panel->renameButton()->click();
    const QString renamed = absolute(QString::fromStdString(TakeFolder) + "walk_01.RAW");
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_FALSE(QFileInfo::exists(plain));
    ASSERT_TRUE(row(renamed));
    EXPECT_EQ(row(renamed)->text(1), "walk_01");
    EXPECT_EQ(row(renamed)->toolTip(1), "walk_01");
    EXPECT_EQ(panel->currentTakeName, "walk_01");
    EXPECT_TRUE(panel->takePaths.contains(renamed));
    EXPECT_FALSE(panel->takePaths.contains(plain));

    makeCurrent(nested);
    answerRename("run");
    panel->renameAction()->trigger();
    const QString moved = absolute(QString::fromStdString(TakeFolder) + "walk/run.RAW");
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(QFileInfo::exists(nested));
    EXPECT_FALSE(QFileInfo::exists(absolute(QString::fromStdString(TakeFolder) + "run.RAW")));
    ASSERT_TRUE(row(moved));
    EXPECT_EQ(row(moved)->text(1), "run");

    // A refused name changes nothing.
    QString said;
    writeTake("walk/taken.RAW", soundTake(3));
    answerRename("taken", &said);
    makeCurrent(moved);
    panel->onRenameAnimation();
    EXPECT_EQ(said, QString::fromUtf8("重复命名！"));
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_EQ(row(moved)->text(1), "run");
    answerRename("../escape", &said);
    panel->onRenameAnimation();
    EXPECT_EQ(said, QString::fromUtf8("不是合法的文件名！"));
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_EQ(QDir(QString::fromStdString(TakeFolder)).entryList(QDir::Files), QStringList{"walk_01.RAW"});
    // The renamed take plays under its new path.
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{moved});
}

TEST_F(AnimationManagerTest, RefreshForgetsAVanishedTakeAndDeletesNothing) {
    const QString a = writeTake("a.RAW", soundTake(1));
    const QString gone = writeTake("sub/gone.RAW", soundTake(2));
    const QString damaged = writeTake("sub/damaged.RAW", "xx");
    build();
    ASSERT_EQ(rows(), 3);
    makeCurrent(gone);
    panel->onAddPlayList();
    ASSERT_TRUE(QFile::remove(gone));
    panel->refreshButton()->click();
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(row(gone));
    EXPECT_FALSE(panel->takePaths.contains(gone));
    EXPECT_FALSE(panel->playList.contains(gone));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(damaged)) << "a refresh deletes nothing";
    EXPECT_EQ(row(damaged)->text(2), gbkDamaged());
    EXPECT_TRUE(tree()->currentItem());

    // A take moved to the top of the take folder is found there again.
    const QString moved = absolute(QString::fromStdString(TakeFolder) + "a2.RAW");
    const QString a2 = writeTake("sub/a2.RAW", soundTake(3));
    panel->addAndOpenTake(a2);
    ASSERT_TRUE(row(a2));
    ASSERT_TRUE(QFile::rename(a2, moved));
    panel->refreshAction()->trigger();
    EXPECT_FALSE(row(a2));
    ASSERT_TRUE(row(moved));
    EXPECT_EQ(row(moved)->text(2), "3.00");
    EXPECT_EQ(panel->playList, QStringList{moved}) << "it stays in the play list under its new place";
}

// The refresh reads the take folder again: takes that came into it while the panel was up appear
// (in new subfolders too, damaged ones as damaged), takes that left it go, and a refresh that
// finds nothing new changes nothing.
TEST_F(AnimationManagerTest, RefreshFindsTakesAddedToTheFolderAndDropsVanishedOnes) {
    const QString a = writeTake("a.RAW", soundTake(1));
    build();
    ASSERT_EQ(rows(), 1);
    const QString b = writeTake("b.RAW", soundTake(2));
    const QString c = writeTake("new folder/c.raw", soundTake(3));
    const QString bad = writeTake("bad.RAW", "xx");
    writeTake("notes.txt", "not a take");
    makeCurrent(a);
    panel->refreshButton()->click();
    ASSERT_EQ(rows(), 4);
    ASSERT_TRUE(row(b) && row(c) && row(bad));
    EXPECT_EQ(row(b)->text(2), "2.00");
    EXPECT_EQ(row(c)->text(2), "3.00");
    EXPECT_EQ(row(bad)->text(2), gbkDamaged());
    EXPECT_EQ(panel->takePaths.size(), 4);
    EXPECT_EQ(tree()->currentItem(), row(a)) << "the current take stays current";

    // A new take opens like any other.
    makeCurrent(c);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{c});

    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(QFile::remove(c));
    panel->refreshAction()->trigger();
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(row(b));
    EXPECT_FALSE(row(c));
    EXPECT_FALSE(panel->takePaths.contains(b));
    EXPECT_TRUE(panel->playList.isEmpty()) << "a vanished take leaves the play list";

    panel->onRefreshList();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(panel->takePaths.size(), 2);
}

TEST_F(AnimationManagerTest, ATakeFinishedByTheRecordingAppearsAtTheTop) {
    AnimationRecordToRaw writer;
    registry->recordToRaw = &writer;
    writeTake("old.RAW", soundTake(1));
    build();
    const QString fresh = writeTake("20260102_090000_Actor1.RAW", soundTake(7.5));
    // Announced from the recording thread, as the writer does once the file is closed.
    std::thread recording(
        [&] { emit writer.sendAnimationName("./ExportAnimation/20260102_090000_Actor1.RAW", 7.5); });
    recording.join();
    EXPECT_EQ(rows(), 1) << "queued to the panel's thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(tree()->topLevelItem(0), row(fresh));
    EXPECT_EQ(row(fresh)->text(1), "20260102_090000_Actor1");
    EXPECT_EQ(row(fresh)->text(2), "7.50");
    EXPECT_TRUE(panel->takePaths.contains(fresh));
    makeCurrent(fresh);
    panel->onOpenAnimation();
    EXPECT_EQ(panel->playList, QStringList{fresh});
}

namespace {

// The record manager on a simulated suit with one driven actor, in its own thread, its writer
// announcing to the library as the window connects them (the library finds the writer in the
// registry as it is made).
struct RecordingRig {
    static constexpr uint32_t Package = 7;
    StreamingSuits suits{{Package}}; // outlives the manager, which reads its hub
    FaultyDisk disk;                 // outlives the manager, which may still write at its end
    TestLiveBindings bindings;
    TestCharacter::DrivenActor actor;
    QThread thread;
    AnimationRecordManage* manager = nullptr;

    RecordingRig() {
        actor = TestCharacter::driveActor(TestCharacter::build({false}).get(), Package,
                                          TestCharacter::installConnectionTemplate(), {"Actor1"});
        bindings.add(actor.connection);
        manager = new AnimationRecordManage;
        manager->liveBindings = &bindings;
        disk.install(*manager->rawWriter);
        manager->moveToThread(&thread);
        thread.start();
        MotionCoreLinks::instance().takeRings = manager;
        suits.attach(manager);
    }
    ~RecordingRig() {
        manager->endRecording();
        thread.quit();
        thread.wait();
        MotionCoreLinks::instance().takeRings = nullptr;
        suits.detach();
        delete manager;
    }
    std::shared_ptr<KeyFrameRingBuffer> ring() const { return manager->ringForModel(actor.actor.get()); }
};

} // namespace

// Every way a take ends without a record, reached as the program records: stopped right after it
// started, its suit silent from the start, after a take with records (whose end time it must not
// carry), and the disk full at its first record. A whole take that holds nothing is shown as it
// ends with no length and says so, never that it is damaged, however it is asked for; the next
// refresh drops it from the list and the next start removes its file. A take with records and a
// damaged file stay, the damaged one still called damaged.
TEST_F(AnimationManagerTest, ATakeThatEndsWithNoRecordIsShownEmptyNotDamagedAndDropped) {
    RecordingRig rig;
    ASSERT_TRUE(rig.suits.waitUntilSending({RecordingRig::Package}, true))
        << "the simulated suit does not send";
    QStatusBar bar;
    registry->statusBar = &bar;
    QStringList announced;
    QList<double> ends;
    QVector<TakeFileFailure> failures;
    QObject context;
    QObject::connect(rig.manager->rawWriter, &AnimationRecordToRaw::sendAnimationName, &context,
                     [&](QString path, double end) {
                         announced << absolute(path);
                         ends << end;
                     });
    QObject::connect(rig.manager->rawWriter, &AnimationRecordToRaw::takeFilesFailed, &context,
                     [&](QVector<TakeFileFailure> f) { failures += f; });
    const QString damaged = writeTake("cut before its first record.RAW", TakeBytes().header().bytes);
    build();
    panel->resize(300, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_EQ(row(damaged)->text(2).toStdString(), "损坏");

    const QString noFrame = QString::fromUtf8("未录到任何帧，无法播放");
    auto take = [&](const std::function<void()>& during) {
        rig.manager->beginRecording();
        ASSERT_TRUE(rig.manager->isRecording());
        during();
        rig.manager->endRecording();
    };
    QString withRecords;
    const struct {
        const char* how;
        std::function<void()> record;
        int takes; // takes announced, the empty one last; none when nothing was kept
    } cases[] = {
        {"stopped right after it started", [&] { take([] {}); }, 1},
        {"its suit silent from the start",
         [&] {
             take([&] {
                 rig.suits.silence(true);
                 ASSERT_TRUE(StreamingSuits::wait(
                     [&] { return rig.manager->silentRecordedActors() == QStringList{"Actor1"}; }, 10000))
                     << "the take never saw its suit stop";
                 // Past a flush of the take's files, with nothing in its ring.
                 const auto stillUntil =
                     std::chrono::steady_clock::now() + 2 * AnimationRecordManage::FlushInterval;
                 ASSERT_TRUE(StreamingSuits::wait(
                     [&] { return std::chrono::steady_clock::now() > stillUntil; }, 10000));
             });
             rig.suits.silence(false);
             ASSERT_TRUE(rig.suits.waitUntilSending({RecordingRig::Package}, true));
         },
         1},
        {"after a take with records",
         [&] {
             const int before = announced.size();
             take([&] {
                 for (int k = 0; k <= 150; ++k)
                     rig.ring()->push(takeRecord("Hips", 3.0 + k * 0.01, KeyFrameData::Position, k));
             });
             ASSERT_TRUE(StreamingSuits::wait([&] { return announced.size() > before; }, 30000))
                 << "the take with records was not announced";
             withRecords = announced.last();
             ASSERT_TRUE(row(withRecords));
             ASSERT_EQ(row(withRecords)->text(2).toStdString(), "1.50");
             take([] {});
         },
         2},
        {"the disk full at its first record",
         [&] {
             rig.disk.setBudget(".RAW", TakeFileLayout::HeaderBytes);
             rig.manager->beginRecording();
             ASSERT_TRUE(rig.manager->isRecording());
             rig.ring()->push(takeRecord("Hips", 1.0, KeyFrameData::Position, 0));
             ASSERT_TRUE(StreamingSuits::wait([&] { return !rig.manager->isRecording(); }, 30000))
                 << "the take did not end when its file could not be written";
             ASSERT_TRUE(StreamingSuits::wait([&] { return !failures.isEmpty(); }, 30000))
                 << "the failure was not told";
             rig.disk.clearBudgets();
         },
         0},
    };
    QStringList empties;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int before = announced.size();
        const int rowsBefore = rows();
        failures.clear();
        c.record();
        if (c.takes == 0) {
            // Nothing of the take reached the disk: no file, no row, and the failure says so.
            ASSERT_EQ(failures.size(), 1);
            EXPECT_LT(failures[0].keptSeconds, 0.0) << "a take with nothing kept";
            EXPECT_FALSE(QFileInfo::exists(failures[0].path));
            QCoreApplication::processEvents();
            EXPECT_EQ(announced.size(), before);
            EXPECT_EQ(rows(), rowsBefore);
            for (int i = 0; i < rows(); ++i)
                EXPECT_NE(panel->rowPath(tree()->topLevelItem(i)), absolute(failures[0].path));
            continue;
        }
        ASSERT_TRUE(StreamingSuits::wait(
            [&] { return announced.size() == before + c.takes && row(announced.last()) != nullptr; }, 30000))
            << "the take's row did not come";
        const QString path = announced.last();
        empties << path;
        EXPECT_EQ(ends.last(), 0.0) << "a take with no record ends at 0";
        const TakeFileContents file = readTakeFile(path);
        EXPECT_EQ(file.status, TakeFileContents::Complete) << "whole: " << file.problem.toStdString();
        EXPECT_EQ(file.recordCount, 0u);
        EXPECT_EQ(file.endTime, 0.0) << "the end time of the take before";

        QTreeWidgetItem* r = row(path);
        EXPECT_EQ(r->text(2).toStdString(), "0.00");
        EXPECT_EQ(r->toolTip(2).toStdString(), noFrame.toStdString());
        EXPECT_EQ(r->toolTip(1).toStdString(),
                  (QFileInfo(path).completeBaseName() + "\n" + noFrame).toStdString());
        // Chosen with the mouse: open and add are grey and say why.
        const QPoint at = tree()->visualItemRect(r).center();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(tree()->currentItem(), r);
        for (QPushButton* b : {panel->openButton(), panel->addToListButton()}) {
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
            EXPECT_EQ(shownToolTip(b).toStdString(),
                      QString::fromUtf8("“%1”未录到任何帧，不能播放").arg(r->text(1)).toStdString())
                << b->objectName().toStdString();
        }
        // Asked for by a double-click and through the open dialog: told what it is.
        const std::function<void()> asks[] = {
            [&] { QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at); },
            [&] { panel->addAndOpenTake(path); },
        };
        for (const auto& ask : asks) {
            bar.showMessage(QStringLiteral("an earlier message"));
            panel->noticeLabel()->clear();
            ask();
            EXPECT_EQ(notice().toStdString(), noFrame.toStdString());
            EXPECT_EQ(bar.currentMessage().toStdString(),
                      (QString::fromUtf8("回放文件未录到任何帧，无法播放: ") + path).toStdString());
            EXPECT_TRUE(panel->playList.isEmpty());
        }
        EXPECT_EQ(rows(), rowsBefore + c.takes) << "one row for each take";
    }
    ASSERT_EQ(empties.size(), 3);
    ASSERT_FALSE(withRecords.isEmpty());

    // The next refresh drops the empty takes and keeps their files; the others stay as they were.
    QTest::mouseClick(panel->refreshButton(), Qt::LeftButton);
    for (const QString& path : empties) {
        EXPECT_FALSE(row(path)) << path.toStdString();
        EXPECT_FALSE(panel->takePaths.contains(path));
        EXPECT_TRUE(QFileInfo::exists(path)) << "a refresh deletes nothing";
    }
    ASSERT_TRUE(row(withRecords) && row(damaged));
    EXPECT_EQ(row(withRecords)->text(2).toStdString(), "1.50");
    EXPECT_EQ(row(damaged)->text(2).toStdString(), "损坏");
    EXPECT_EQ(rows(), 2);

    // The next start lists neither them nor their files, which it removes; a damaged file stays.
    panel.reset();
    build();
    for (const QString& path : empties) {
        EXPECT_FALSE(row(path)) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    ASSERT_TRUE(row(withRecords) && row(damaged));
    EXPECT_EQ(row(damaged)->text(2).toStdString(), "损坏");
    EXPECT_EQ(row(damaged)->toolTip(2).toStdString(), "文件已损坏，无法播放");
    EXPECT_EQ(rows(), 2);
}

TEST_F(AnimationManagerTest, OpenFolderShowsTheTakesOwnFolderThroughTheDesktop) {
    const QString take = writeTake("a b;touch x/c.RAW", soundTake(1));
    build();
    QList<QUrl> opened;
    panel->openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    makeCurrent(take);
    panel->openFolderAction()->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(take).absolutePath()));
    EXPECT_TRUE(opened[0].isLocalFile());
}

TEST_F(AnimationManagerTest, TheContextMenuActsOnTheRowUnderTheCursor) {
    const QString a = writeTake("a.RAW", soundTake(1));
    const QString b = writeTake("b.RAW", soundTake(2));
    build();
    panel->show();
    makeCurrent(a);
    QStringList shown;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown << action->objectName();
            menu->close();
        }
    });
    QApplication::processEvents();
    emit tree()->customContextMenuRequested(tree()->visualItemRect(row(b)).center());
    EXPECT_EQ(shown, (QStringList{"openAction", "deleteAction", "renameAction", "_addplayListAction",
                                  "_removeListAction", "openFolderAction", "_exportData", "_refreshActon"}));
    EXPECT_EQ(tree()->currentItem(), row(b));
    EXPECT_EQ(panel->activeRow, row(b));
    // Beside the rows: no menu, nothing changes.
    emit tree()->customContextMenuRequested(QPoint(5, tree()->viewport()->height() - 2));
    EXPECT_EQ(tree()->currentItem(), row(b));
}

// The replay's models follow the play list: every entry loads the take, every exit drops its model.
TEST_F(AnimationManagerTest, TheReplayFollowsThePlayList) {
    startReplay();
    const QString a = writeTake("a.RAW", soundTake(1.25));
    const QString b = writeTake("sub/b.RAW", soundTake(1.25));
    const QString c = writeTake("c.RAW", soundTake(1.25));
    build();
    for (const QString& p : {a, b}) {
        makeCurrent(p);
        panel->addToListButton()->click();
    }
    EXPECT_EQ(loaded(), (QStringList{a, b}));
    EXPECT_TRUE(lengths.empty()) << "a take added to the others sends no length";

    makeCurrent(c);
    panel->openButton()->click();
    EXPECT_EQ(loaded(), QStringList{c});
    EXPECT_EQ(panel->playList, QStringList{c});
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], 1.25);
    EXPECT_EQ(mainView->replayMode, 1);

    // A click blinks the take's model.
    replay->blinkTimer.stop();
    emit tree()->itemClicked(row(c), 1);
    EXPECT_EQ(replay->currentModel, modelOf(c));
    EXPECT_TRUE(replay->blinkTimer.isActive());

    // A double-click on a listed take keeps its model (no reload) and drops the others'.
    makeCurrent(a);
    panel->onAddPlayList();
    ActorModel* modelC = modelOf(c);
    replay->blinkTimer.stop();
    emit tree()->itemDoubleClicked(row(c), 1);
    EXPECT_EQ(loaded(), QStringList{c});
    EXPECT_EQ(modelOf(c), modelC);
    EXPECT_TRUE(replay->blinkTimer.isActive());
    EXPECT_EQ(lengths.size(), 1u);

    makeCurrent(c);
    panel->takeFromListButton()->click();
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_TRUE(panel->playList.isEmpty());
}

// A take that the replay cannot load (gone since it was listed) does not stay in the play list.
TEST_F(AnimationManagerTest, ATakeTheReplayCannotLoadLeavesThePlayList) {
    startReplay();
    const QString a = writeTake("a.RAW", soundTake(1.25));
    const QString gone = writeTake("gone.RAW", soundTake(1.25));
    build();
    makeCurrent(a);
    panel->onAddPlayList();
    ASSERT_TRUE(QFile::remove(gone));
    makeCurrent(gone);
    panel->onAddPlayList();
    EXPECT_EQ(panel->playList, QStringList{a});
    EXPECT_FALSE(playing(gone));
    EXPECT_EQ(notice(), QString::fromUtf8("文件已损坏，无法播放"));
    EXPECT_TRUE(panel->addToListButton()->isEnabled()) << "still outside the play list";
    EXPECT_EQ(loaded(), QStringList{a});
}

// A renamed or moved take keeps its replay model under its new path; a vanished one loses it.
TEST_F(AnimationManagerTest, TheReplayFollowsRenamedMovedAndVanishedTakes) {
    startReplay();
    const QString a = writeTake("a.RAW", soundTake(1.25));
    const QString moving = writeTake("sub/moving.RAW", soundTake(1.25));
    const QString vanishing = writeTake("sub/vanishing.RAW", soundTake(1.25));
    build();
    for (const QString& p : {moving, vanishing}) {
        makeCurrent(p);
        panel->onAddPlayList();
    }
    ActorModel* model = modelOf(moving);
    ASSERT_TRUE(model);
    const QString moved = absolute(QString::fromStdString(TakeFolder) + "moving.RAW");
    ASSERT_TRUE(QFile::rename(moving, moved));
    ASSERT_TRUE(QFile::remove(vanishing));
    panel->onRefreshList();
    EXPECT_EQ(loaded(), QStringList{moved});
    EXPECT_EQ(modelOf(moved), model);
    EXPECT_EQ(panel->playList, QStringList{moved});

    // Renaming reaches the replay's key as well (a take outside the play list has no model).
    makeCurrent(a);
    answerRename("renamed");
    panel->onRenameAnimation();
    const QString renamed = absolute(QString::fromStdString(TakeFolder) + "renamed.RAW");
    ASSERT_TRUE(row(renamed));
    panel->onAddPlayList();
    EXPECT_EQ(loaded(), (QStringList{moved, renamed}));
}

TEST_F(AnimationManagerTest, TheExportActionShowsTheDialogForTheCurrentTake) {
    startReplay();
    const QString a = writeTake("a.RAW", soundTake(1.25));
    const QString b = writeTake("sub/b.RAW", soundTake(2.5));
    build();
    ASSERT_NE(panel->exportDialog, nullptr);
    EXPECT_EQ(panel->exportDialog->parentWidget(), panel.get());
    EXPECT_FALSE(panel->exportDialog->isVisible());
    for (const QString& p : {a, b}) {
        makeCurrent(p);
        panel->onAddPlayList();
    }
    ASSERT_EQ(replay->currentModel, modelOf(b));

    // The current take's model becomes the one exported; the dialog gets its name and length.
    makeCurrent(a);
    ASSERT_TRUE(panel->exportAction()->isEnabled());
    panel->exportAction()->trigger();
    EXPECT_TRUE(panel->exportDialog->isVisible());
    EXPECT_EQ(replay->currentModel, modelOf(a));
    EXPECT_EQ(panel->exportDialog->takeDuration, 1.25);
    EXPECT_EQ(panel->exportDialog->nameEdit()->text(), "a");

    // The action toggles the dialog: hidden again, nothing else changes.
    makeCurrent(b);
    panel->exportAction()->trigger();
    EXPECT_FALSE(panel->exportDialog->isVisible());
    EXPECT_EQ(replay->currentModel, modelOf(a));
    panel->onExportData();
    EXPECT_EQ(replay->currentModel, modelOf(b));
    EXPECT_EQ(panel->exportDialog->takeDuration, 2.5);
    EXPECT_EQ(panel->exportDialog->nameEdit()->text(), "b");
    panel->exportDialog->hide();
}

// The take library's file changes that cannot be made: in a folder the disk will not change or an
// ordinary user may not write (in a child process as one), of a take no longer there or with a
// folder in its place, or to a name another file has. Each says why where it was asked for, in the
// program's words for the error the case makes; a take that is there stays listed as it is on the
// disk, one that is gone leaves the list only by a delete, which says that nothing was deleted. The
// user's own clicks: the buttons, the question's answer, the name typed and OK.
TEST_F(AnimationManagerTest, ADeleteOrRenameThatCannotBeDoneIsTold) {
    const struct {
        const char* name;
        std::function<QString(const QString& take)> fail; // why it could not be arranged, else empty
        int error;                                        // what the case makes the change meet
        bool gone;
        bool ordinaryUser;
        bool renameOnly;
    } failures[] = {
        {"no permission as an ordinary user",
         [](const QString& take) {
             return QFile::setPermissions(QFileInfo(take).path(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther)
                        ? QString()
                        : QString("chmod");
         },
         EACCES, false, true, false},
        {"read-only folder",
         [](const QString& take) { return privatemounts::readOnly(QFileInfo(take).path()); }, EROFS, false,
         false, false},
        {"the take deleted",
         [](const QString& take) { return QFile::remove(take) ? QString() : QString("rm"); }, ENOENT, true,
         false, false},
        {"a folder in the take's place",
         [](const QString& take) {
             return QFile::remove(take) && QDir().mkdir(take) ? QString() : QString("mkdir");
         },
         ENOENT, true, false, false},
        {"the name taken",
         [](const QString& take) {
             QFile other(QFileInfo(take).path() + "/jump.RAW");
             return other.open(QIODevice::WriteOnly) ? QString() : QString("other take");
         },
         EEXIST, false, false, true},
    };
    const struct {
        const char* name;
        std::function<QString(AnimationManager*)> act; // the dialog's notice, if the operation has a dialog
        const char* failed;                            // the words before the reason; none: the reason alone
        const char* failedGone;
    } operations[] = {
        {"delete",
         [](AnimationManager* panel) {
             answerQuestion(QMessageBox::Yes);
             QTest::mouseClick(panel->deleteButton(), Qt::LeftButton);
             return QString();
         },
         "删除失败：", ""},
        {"rename",
         [](AnimationManager* panel) {
             QString notice;
             bool stayed = false;
             whenModal([&](QWidget* modal) {
                 auto* dialog = qobject_cast<AnimationRename*>(modal);
                 ASSERT_TRUE(dialog);
                 dialog->nameEdit()->selectAll();
                 QTest::keyClicks(dialog->nameEdit(), "jump");
                 QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
                 stayed = dialog->isVisible();
                 notice = unbroken(dialog->noticeLabel());
                 if (stayed)
                     QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
             });
             QTest::mouseClick(panel->renameButton(), Qt::LeftButton);
             EXPECT_TRUE(stayed) << "the rename dialog closed as if done";
             return notice;
         },
         "重命名失败：", "重命名失败："},
    };
    int n = 0;
    for (const auto& failure : failures) {
        for (const auto& operation : operations) {
            const std::string caseName = std::string(operation.name) + ", " + failure.name;
            SCOPED_TRACE(caseName);
            const QString folder = QString::fromStdString(TakeFolder) + QString("case%1").arg(n++);
            if (failure.renameOnly && std::string(operation.name) != "rename")
                continue;
            if (!ordinaryuser::runsHere(QString::fromStdString(caseName), failure.ordinaryUser)) {
                if (ordinaryuser::asked().isEmpty()) {
                    const QString child = ordinaryuser::run(QString::fromStdString(caseName));
                    EXPECT_TRUE(child.isEmpty()) << child.toStdString();
                }
                continue;
            }
            const QString take = writeTake(QFileInfo(folder).fileName() + "/walk.RAW", soundTake(1));
            build();
            panel->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
            const QString why = failure.fail(take);
            ASSERT_TRUE(why.isEmpty()) << why.toStdString();
            if (failure.error == EACCES || failure.error == EROFS) {
                ASSERT_EQ(privatemounts::writeError(folder), failure.error)
                    << "the folder takes writes: nothing would refuse the change";
            }
            const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            makeCurrent(take);
            const QString dialogSaid = operation.act(panel.get());
            const QString wanted =
                failure.error == EEXIST
                    ? AnimationRename::takenNameText()
                    : QString::fromUtf8(failure.gone ? operation.failedGone : operation.failed) +
                          existingFileErrorText(failure.error);
            EXPECT_TRUE(TypedInput::says(dialogSaid.isEmpty() ? notice() : dialogSaid, wanted));
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            const bool listed = row(take) && panel->takePaths.contains(take);
            EXPECT_EQ(listed, !(failure.gone && std::string(operation.name) == "delete"));
            if (row(take)) {
                EXPECT_EQ(row(take)->text(1), "walk");
            }
            privatemounts::unmount(folder);
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
}

// The export name's refusals speak of each edit alone, and a dialog closed by Escape and opened
// again for the same take starts clean: no notice, and a refusal then names only what it refused.
TEST_F(AnimationManagerTest, TheExportDialogOpenedAgainStartsClean) {
    startReplay();
    const QString a = writeTake("a.RAW", soundTake(1.25));
    build();
    makeCurrent(a);
    panel->onAddPlayList();
    ExportFileDialog* dialog = panel->exportDialog;
    QLabel* notice = dialog->noticeLabel();
    auto shown = [notice] { return notice->isVisible() ? unbroken(notice) : QString(); };
    panel->exportAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    QLineEdit* name = dialog->nameEdit();
    name->setFocus();
    name->end(false);
    QTest::keyClick(name, Qt::Key_Minus);
    TypedNames::typeCharacter(name, "走");
    TypedNames::typeCharacter(name, "路");
    EXPECT_TRUE(TypedInput::says(shown(), TypedNames::refused("“路”")));
    QTest::keyClick(name, Qt::Key_Escape);
    ASSERT_FALSE(dialog->isVisible());

    panel->exportAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    EXPECT_TRUE(TypedInput::says(shown(), QString())) << "the last run's notice";
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Period);
    EXPECT_TRUE(TypedInput::says(shown(), TypedNames::refused("“.”")));
    dialog->hide();
}

// Two takes of one moment differ only at the end of their names, where the actors' names are: the
// list shows that end and keeps each row's whole name in its tooltip.
// Takes of one moment differ in their actors, takes of one actor in their times: each row shows
// what tells it apart.
TEST_F(AnimationManagerTest, TakesShowTheirActorsAndTimes) {
    const QString actors[] = {"Actor1", "Actor2", QString::fromUtf8("张三"), QString::fromUtf8("张四"),
                              "Actor1", "Actor1"};
    const QString times[] = {"112245", "112245", "112245", "112245", "113705", "113706"};
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << writeTake("20261216_" + times[i] + "_" + actors[i] + ".RAW", soundTake(1));
    buildThemed();
    panel->resize(300, 600); // about the right dock's width on the smaller screen
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QStringList shown;
    for (int i = 0; i < paths.size(); ++i) {
        QTreeWidgetItem* r = row(paths[i]);
        ASSERT_TRUE(r);
        const QString name = r->text(1);
        EXPECT_EQ(r->toolTip(1), name);
        const QString text = shownText(tree(), r, 1);
        SCOPED_TRACE(text.toStdString());
        EXPECT_NE(text, name) << "the test wants names longer than their column";
        EXPECT_TRUE(text.endsWith(times[i] + "_" + actors[i])) << "the time or the actor's name is cut";
        shown << text;
    }
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), paths.size()) << "two rows look the same";
}

// Dragging a column's edge never pushes another column out of sight or squeezes it below its
// title: the list needs no sideways scrolling.
TEST_F(AnimationManagerTest, DraggingAColumnWiderKeepsTheOthersInSight) {
    writeTake("20261216_112245_Actor1.RAW", soundTake(1));
    buildThemed();
    panel->resize(300, 600);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QHeaderView* header = tree()->header();
    int least[4];
    for (int i = 0; i < 4; ++i)
        least[i] = std::max(headerSectionNeed(header, i), i == 0 ? 24 : 0);
    const struct {
        int section;
        int dx;
    } drags[] = {{1, 150}, {1, -60}, {1, 40}, {2, 120}, {3, 80}, {1, 400}, {0, 200}};
    auto rightEdge = [header] {
        int right = 0;
        for (int i = 0; i < 4; ++i)
            right = std::max(right, header->sectionViewportPosition(i) + header->sectionSize(i));
        return right;
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(QString("edge of column %1 by %2").arg(drag.section).arg(drag.dx).toStdString());
        const int before = header->sectionSize(drag.section);
        const int free = header->viewport()->width() - rightEdge();
        dragSectionEdge(header, drag.section, drag.dx);
        // Wider up to the room there is; narrower as far as asked.
        EXPECT_EQ(header->sectionSize(drag.section), before + std::min(drag.dx, free));
        for (int i = 0; i < 4; ++i)
            EXPECT_GE(header->sectionSize(i), least[i]) << "column " << i << " squeezed";
        EXPECT_LE(rightEdge(), header->viewport()->width()) << "a column reaches past the list's edge";
        EXPECT_EQ(header->offset(), 0);
        EXPECT_FALSE(tree()->horizontalScrollBar()->isVisible());
    }

    // A narrower list takes the room from the name column, and gives it back when it widens.
    const int name = header->sectionSize(1);
    panel->resize(250, 600);
    QApplication::processEvents();
    EXPECT_LE(rightEdge(), header->viewport()->width());
    EXPECT_LT(header->sectionSize(1), name);
    panel->resize(300, 600);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(1), name);
}

// A column dragged narrower by its own edge stops where its title still shows whole (the icon
// column where its icon does); dragged back by the same edge, that column widens again, and no
// other column moves either way.
TEST_F(AnimationManagerTest, AColumnDraggedNarrowerStopsAtItsTitleAndWidensAgain) {
    writeTake("20261216_112245_Actor1.RAW", soundTake(1));
    buildThemed();
    panel->resize(420, 600); // room to spare, so that each column can be dragged wider again
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QHeaderView* header = tree()->header();
    int title[4];
    for (int i = 0; i < 4; ++i)
        title[i] = titleWidth(header, i);
    const int icon = 24;
    const struct {
        int section;
        int dx;
    } drags[] = {{1, -200}, {1, 40},   {1, -20}, {1, -200}, {1, 60},   {2, -200}, {2, 40},
                 {2, -200}, {3, -200}, {3, 40},  {3, -200}, {0, -200}, {0, 40},   {0, -200}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(QString("edge of column %1 by %2").arg(drag.section).arg(drag.dx).toStdString());
        int before[4];
        int right = 0;
        for (int i = 0; i < 4; ++i) {
            before[i] = header->sectionSize(i);
            right = std::max(right, header->sectionViewportPosition(i) + before[i]);
        }
        ASSERT_GE(header->viewport()->width() - right, 40) << "the test wants room to widen into";
        dragSectionEdge(header, drag.section, drag.dx);
        const int least = drag.section == 0 ? icon : title[drag.section];
        const int asked = before[drag.section] + drag.dx;
        EXPECT_EQ(header->sectionSize(drag.section), drag.dx > 0 ? asked : std::max(asked, least))
            << "its title needs " << title[drag.section];
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(header->sectionSize(i), i == 0 ? icon : title[i]) << "column " << i;
            if (i != drag.section) {
                EXPECT_EQ(header->sectionSize(i), before[i]) << "column " << i << " moved";
            }
        }
    }
}

int main(int argc, char** argv) {
    // Before any thread: a child that runs a case as an ordinary user becomes one.
    const QString user = ordinaryuser::enter();
    if (!user.isEmpty()) {
        fprintf(stderr, "not an ordinary user: %s\n", qPrintable(user));
        return 1;
    }
    // Before any thread: the read-only take folder is a mount of this program's own.
    const QString mounts = ordinaryuser::asked().isEmpty() ? privatemounts::enter() : QString();
    if (!mounts.isEmpty()) {
        fprintf(stderr, "no mounts of its own: %s\n", qPrintable(mounts));
        return 1;
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
