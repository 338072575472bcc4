#include "AnimationManager.h"
#include "ui_AnimationManager.h"

#include "AnimationRecordToRaw.h"
#include "AnimationRename.h"
#include "AnimationReplay.h"
#include "DisabledReason.h"
#include "ExportFileDialog.h"
#include "FileErrorText.h"
#include "GlobalObjectManage.h"
#include "HeaderFit.h"
#include "LCDNumber.h"
#include "MainView.h"
#include "ReaderLines.h"
#include "SceneAnimationManager.h"
#include "Slider.h"
#include "SliderWidget.h"
#include "TakeFileChange.h"
#include "TimeLineDock.h"
#include "ViewerWidget.h"

#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>

#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

enum Column { IconColumn = 0, NameColumn = 1, DurationColumn = 2, TypeColumn = 3, CreatedColumn = 4 };
// Row data: the take's absolute path, whether it can be played, and whether it is a whole take
// without a record.
constexpr int PathRole = Qt::UserRole;
constexpr int PlayableRole = Qt::UserRole + 1;
constexpr int EmptyRole = Qt::UserRole + 2;

const char FullPlayList[] = "\xb2\xa5\xb7\xc5\xc1\xd0\xb1\xed\xd6\xd0\xd7\xee\xb6\xe0\xba\xac\xd3\xd0"
                            "5\xb8\xf6\xce\xc4\xbc\xfe"; // "播放列表中最多含有5个文件"
const char Damaged[] = "\xcb\xf0\xbb\xb5";               // "损坏"
const char CannotPlay[] =
    "\xce\xc4\xbc\xfe\xd2\xd1\xcb\xf0\xbb\xb5\xa3\xac\xce\xde\xb7\xa8\xb2\xa5\xb7\xc5"; // "文件已损坏，无法播放"
// The status bar's words for a take that is refused, followed by its path.
const char DamagedTake[] = "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xd2\xd1\xcb\xf0\xbb\xb5\xa3\xac\xce\xde"
                           "\xb7\xa8\xb2\xa5\xb7\xc5\x3a\x20"; // "回放文件已损坏，无法播放: "
// A whole take in which no frame was recorded: nothing is wrong with the file, it holds nothing.
const char NoFrame[] = "未录到任何帧，无法播放";
const char NoFrameTake[] = "回放文件未录到任何帧，无法播放: ";
const char UnreadableTake[] =
    "\xbb\xd8\xb7\xc5\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\x3a\x20"; // "回放文件无法读取: "
const char Unfinished[] =
    "\xc2\xbc\xd6\xc6\xce\xb4\xd5\xfd\xb3\xa3\xbd\xe1\xca\xf8\xa3\xac\xbf\xc9\xb2\xa5"
    "\xb7\xc5\xd6\xc1\xd7\xee\xba\xf3\xb1\xa3\xb4\xe6\xb4\xa6"; // "录制未正常结束，可播放至最后保存处"
const char DeleteTitle[] = "\xc9\xbe\xb3\xfd\xce\xc4\xbc\xfe"; // "删除文件"
const char DeleteQuestion[] = "\xc8\xb7\xb6\xa8\xc9\xbe\xb3\xfd\xce\xc4\xbc\xfe\xa1\xb0"
                              "%1"
                              "\xa1\xb1\xc2\xf0\xa3\xbf";       // "确定删除文件“%1”吗？"
const char DeleteFailed[] = "\xc9\xbe\xb3\xfd\xca\xa7\xb0\xdc"; // "删除失败"

const QColor DamagedColour(236, 92, 72);
const QColor UnfinishedColour(230, 170, 60);

QString absolute(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

AnimationReplay* replay() {
    return GlobalObjectManage::instance()->animationReplay;
}

void removeReplayModel(const QString& path) {
    if (AnimationReplay* worker = replay())
        worker->removeModel(path.toStdString());
}

// The row's whole name, and below it what is wrong with the take, if anything.
QString nameTip(const QString& name, const QString& statusTip) {
    return statusTip.isEmpty() ? name : name + QLatin1Char('\n') + statusTip;
}

QString durationText(double seconds) {
    return seconds < 0 ? QStringLiteral("0.00") : QString::asprintf("%.2f", seconds);
}

} // namespace

AnimationManager::AnimationManager(QWidget* parent)
    : QWidget(parent), openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      birthTime([](const QFileInfo& file) { return file.birthTime(); }), ui(new Ui::AnimationManager) {
    ui->setupUi(this);
    confirmDelete = [this](const QString& name) {
        QMessageBox box(QMessageBox::Question, fromGbk(DeleteTitle), QString(),
                        QMessageBox::Yes | QMessageBox::No, this);
        setReaderMessage(&box, fromGbk(DeleteQuestion).arg(name));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    exportDialog = new ExportFileDialog(this);
    exportDialog->hide();
    playIcon = QIcon(QStringLiteral("./Resources/Images/play.png"));
    stopIcon = QIcon(QStringLiteral("./Resources/Images/stop.png"));

    QTreeWidget* tree = ui->treeWidget;
    tree->headerItem()->setTextAlignment(DurationColumn, Qt::AlignRight | Qt::AlignVCenter);
    tree->setColumnHidden(CreatedColumn, true);
    // The duration and type titles take what the theme draws them with; the name column gives it
    // up, so the list keeps its width and long names wrap.
    int widths[] = {24, 155, 50, 58, 0};
    for (const int column : {int(DurationColumn), int(TypeColumn)}) {
        const int need = headerSectionNeed(tree->header(), column);
        if (need > widths[column]) {
            widths[NameColumn] -= need - widths[column];
            widths[column] = need;
        }
    }
    widths[NameColumn] = std::max(widths[NameColumn], 80);
    for (int i = 0; i < 5; ++i)
        tree->setColumnWidth(i, widths[i]);
    // What tells two takes apart is at the end of their names: the time, then the actor's name;
    // the day before them is mostly the same. A name too long for its column loses its start, and
    // its row's tooltip holds it whole.
    tree->setTextElideMode(Qt::ElideLeft);
    // No column is ever pushed out of sight or squeezed below its title: a widened column takes
    // only the room the list has free, and a narrower list takes its room from the name column.
    // The header's cascading resize would squeeze the columns after a widened one to nothing.
    tree->header()->setCascadingSectionResizes(false);
    for (int i = 0; i < 5; ++i)
        leastWidths[i] = i == NameColumn
                             ? std::min(widths[i], std::max(headerSectionNeed(tree->header(), i), 60))
                             : widths[i];
    connect(tree->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int) { keepColumnsInSight(column); });
    nameWidth = widths[NameColumn];
    tree->viewport()->installEventFilter(this);

    connect(ui->openAction, &QAction::triggered, this, &AnimationManager::onOpenAnimation);
    connect(ui->openFileBtn, &QPushButton::clicked, this, &AnimationManager::onOpenAnimation);
    connect(ui->deleteAction, &QAction::triggered, this, &AnimationManager::onDeleteAnimat);
    connect(ui->deleteFileBtn, &QPushButton::clicked, this, &AnimationManager::onDeleteAnimat);
    connect(ui->renameAction, &QAction::triggered, this, &AnimationManager::onRenameAnimation);
    connect(ui->renameBtn, &QPushButton::clicked, this, &AnimationManager::onRenameAnimation);
    connect(ui->_addplayListAction, &QAction::triggered, this, &AnimationManager::onAddPlayList);
    connect(ui->addTolistBtn, &QPushButton::clicked, this, &AnimationManager::onAddPlayList);
    connect(ui->_removeListAction, &QAction::triggered, this, &AnimationManager::onRemoveFromList);
    connect(ui->takeFromListBtn, &QPushButton::clicked, this, &AnimationManager::onRemoveFromList);
    connect(ui->_refreshActon, &QAction::triggered, this, &AnimationManager::onRefreshList);
    connect(ui->refreshTreeBtn, &QPushButton::clicked, this, &AnimationManager::onRefreshList);
    connect(ui->openFolderAction, &QAction::triggered, this, &AnimationManager::onOpenFileFolder);
    connect(ui->_exportData, &QAction::triggered, this, &AnimationManager::onExportData);
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &AnimationManager::onConnectionListMenu);
    connect(tree, &QTreeWidget::itemClicked, this, &AnimationManager::onItemClicked);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &AnimationManager::onItemDoubleClicked);
    connect(tree, &QTreeWidget::currentItemChanged, this, &AnimationManager::onCurrentItemChanged);
    // Emitted in the recording thread once a take file is closed: arrives queued.
    if (AnimationRecordToRaw* writer = GlobalObjectManage::instance()->recordToRaw)
        connect(writer, &AnimationRecordToRaw::sendAnimationName, this, &AnimationManager::onNewAnimation);

    scanTakeFolder(true);
}

AnimationManager::~AnimationManager() {
    delete ui;
}

bool AnimationManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->treeWidget->viewport() && event->type() == QEvent::Resize)
        keepColumnsInSight(-1);
    return QWidget::eventFilter(watched, event);
}

void AnimationManager::keepColumnsInSight(int resized) {
    if (fittingColumns)
        return;
    fittingColumns = true;
    QHeaderView* header = ui->treeWidget->header();
    const int count = std::min(header->count(), int(std::size(leastWidths)));
    const bool byUser = resized >= 0 && resized < count && !header->isSectionHidden(resized);
    // The column just resized gives up the room first, then the name column.
    const int giver = byUser ? resized : int(NameColumn);
    auto total = [&] {
        int sum = 0;
        for (int i = 0; i < count; ++i)
            if (!header->isSectionHidden(i))
                sum += header->sectionSize(i);
        return sum;
    };
    auto take = [&](int column, int want) {
        const int spare = std::min(header->sectionSize(column) - leastWidths[column], want);
        if (spare > 0)
            header->resizeSection(column, header->sectionSize(column) - spare);
        return std::max(spare, 0);
    };
    // A column dragged narrower by its own edge stops at its least width: at nothing it would
    // show no text, and its edge would lie on its neighbour's, which the next drag would take.
    if (byUser && header->sectionSize(resized) < leastWidths[resized])
        header->resizeSection(resized, leastWidths[resized]);
    // A column squeezed below its least width (the header shrinks the columns after a widened
    // one) gets it back.
    for (int i = 0; i < count; ++i) {
        if (i == giver || header->isSectionHidden(i) || header->sectionSize(i) >= leastWidths[i])
            continue;
        const int lack = leastWidths[i] - header->sectionSize(i);
        header->resizeSection(i, leastWidths[i]);
        take(giver, lack);
    }
    const int room = ui->treeWidget->viewport()->width();
    // Room that came back returns to the name column, up to the width it was given.
    if (!byUser && header->sectionSize(NameColumn) < nameWidth && total() < room)
        header->resizeSection(NameColumn,
                              std::min(nameWidth, header->sectionSize(NameColumn) + room - total()));
    int excess = total() - room;
    for (int column : {giver, int(NameColumn)})
        if (excess > 0)
            excess -= take(column, excess);
    if (resized == NameColumn)
        nameWidth = header->sectionSize(NameColumn);
    fittingColumns = false;
}

QTreeWidget* AnimationManager::takeTree() const {
    return ui->treeWidget;
}

QLabel* AnimationManager::noticeLabel() const {
    return ui->animationNoticeLabel;
}

QAction* AnimationManager::openAction() const {
    return ui->openAction;
}

QAction* AnimationManager::deleteAction() const {
    return ui->deleteAction;
}

QAction* AnimationManager::renameAction() const {
    return ui->renameAction;
}

QAction* AnimationManager::addToPlayListAction() const {
    return ui->_addplayListAction;
}

QAction* AnimationManager::removeFromListAction() const {
    return ui->_removeListAction;
}

QAction* AnimationManager::openFolderAction() const {
    return ui->openFolderAction;
}

QAction* AnimationManager::exportAction() const {
    return ui->_exportData;
}

QAction* AnimationManager::refreshAction() const {
    return ui->_refreshActon;
}

QPushButton* AnimationManager::openButton() const {
    return ui->openFileBtn;
}

QPushButton* AnimationManager::deleteButton() const {
    return ui->deleteFileBtn;
}

QPushButton* AnimationManager::addToListButton() const {
    return ui->addTolistBtn;
}

QPushButton* AnimationManager::takeFromListButton() const {
    return ui->takeFromListBtn;
}

QPushButton* AnimationManager::renameButton() const {
    return ui->renameBtn;
}

QPushButton* AnimationManager::refreshButton() const {
    return ui->refreshTreeBtn;
}

TakeInfo AnimationManager::readTakeInfo(const QString& path) const {
    TakeInfo entry;
    const QFileInfo file(path);
    entry.name = file.completeBaseName();
    entry.path = absolute(path);
    if (!file.exists())
        return entry;
    entry.exists = true;
    entry.fileType = file.suffix();
    QDateTime created = birthTime(file);
    // Not every file system keeps a creation time: the last change stands in for it.
    if (!created.isValid())
        created = file.lastModified();
    entry.created = created.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const TakeFileContents take = readTakeFile(path, false);
    entry.status = take.status;
    entry.records = take.recordCount;
    // An empty take plays for no time, whatever its trailer says (an actor that sent nothing in a
    // take of others carries their end time).
    entry.duration = entry.empty() ? 0.0 : take.endTime;
    if (!take.sound())
        qDebug() << "take" << path << "is not sound:" << take.problem << "at" << take.problemOffset;
    return entry;
}

void AnimationManager::scanTakeFolder(bool atStart) {
    const QString folder = QString::fromStdString(TakeFolder);
    if (QDir(folder).exists()) {
        QDirIterator files(folder, {QStringLiteral("*") + QString::fromStdString(TakeSuffix)},
                           QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = absolute(files.next());
            // The library's own takes were read already.
            if (takePaths.contains(path))
                continue;
            const TakeInfo entry = readTakeInfo(path);
            // A take with no record is shown once, as it ends, and not listed again; the start
            // removes its file, which holds nothing. Damaged files stay, listed as such.
            if (entry.empty()) {
                if (atStart)
                    QFile::remove(path);
                continue;
            }
            takePaths.append(path);
            showTakeRow(entry);
        }
    }
    sortAndChooseCurrent();
}

void AnimationManager::sortAndChooseCurrent() {
    ui->treeWidget->sortItems(CreatedColumn, Qt::DescendingOrder);
    if (activeRow)
        ui->treeWidget->setCurrentItem(activeRow);
    else if (ui->treeWidget->topLevelItemCount() > 0)
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
}

void AnimationManager::markRow(QTreeWidgetItem* row, const TakeInfo& entry) {
    row->setData(NameColumn, PathRole, entry.path);
    row->setData(NameColumn, PlayableRole, entry.playable());
    QString tip;
    QBrush brush;
    row->setData(NameColumn, EmptyRole, entry.empty());
    if (entry.sound()) {
        row->setText(DurationColumn, durationText(entry.duration));
    } else if (entry.empty()) {
        row->setText(DurationColumn, durationText(0.0));
        tip = QString::fromUtf8(NoFrame);
    } else if (entry.playable()) {
        row->setText(DurationColumn, durationText(entry.duration));
        tip = fromGbk(Unfinished);
        brush = QBrush(UnfinishedColour);
    } else {
        row->setText(DurationColumn, fromGbk(Damaged));
        tip = fromGbk(CannotPlay);
        brush = QBrush(DamagedColour);
    }
    row->setToolTip(NameColumn, nameTip(entry.name, tip));
    row->setToolTip(DurationColumn, tip);
    for (int column : {NameColumn, DurationColumn})
        row->setForeground(column, brush);
}

void AnimationManager::showTakeRow(const TakeInfo& entry) {
    if (QTreeWidgetItem* row = findRow(entry.path)) {
        markRow(row, entry);
        return;
    }
    auto* row =
        new QTreeWidgetItem(QStringList{QString(), entry.name, QString(), entry.fileType, entry.created});
    row->setIcon(IconColumn, playList.contains(entry.path) ? playIcon : stopIcon);
    row->setTextAlignment(DurationColumn, Qt::AlignRight | Qt::AlignVCenter);
    markRow(row, entry);
    ui->treeWidget->insertTopLevelItem(0, row);
    if (!currentTakePath.isEmpty() && entry.path == currentTakePath)
        activeRow = row;
}

QString AnimationManager::rowPath(const QTreeWidgetItem* row) {
    return row ? row->data(NameColumn, PathRole).toString() : QString();
}

QTreeWidgetItem* AnimationManager::findRow(const QString& path) const {
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ui->treeWidget->topLevelItem(i);
        if (rowPath(row) == path)
            return row;
    }
    return nullptr;
}

void AnimationManager::forgetTake(const QString& path) {
    takePaths.removeOne(path);
}

void AnimationManager::dropFromPlayList(const QString& path) {
    playList.removeOne(path);
}

bool AnimationManager::isInPlayList(const QString& path) {
    const bool in = playList.contains(path);
    emit sendExportStatus(in ? 1 : 0);
    return in;
}

void AnimationManager::onRefreshList() {
    activeRow = nullptr;
    ui->treeWidget->clear();
    const QStringList paths = takePaths;
    for (const QString& path : paths) {
        TakeInfo entry = readTakeInfo(path);
        if (entry.empty()) {
            // Shown as it ended; the refresh drops it (its file stays until the next start).
            forgetTake(path);
            continue;
        }
        if (!entry.exists) {
            // A take that is gone from its place may be back at the top of the take folder.
            const QString rebuilt =
                absolute(QString::fromStdString(TakeFolder) + entry.name + QLatin1Char('.') + entry.fileType);
            entry = readTakeInfo(rebuilt);
            if (!entry.exists || entry.empty() || takePaths.contains(rebuilt)) {
                forgetTake(path);
                // The play list and the replay's models follow the library.
                if (playList.contains(path)) {
                    dropFromPlayList(path);
                    removeReplayModel(path);
                }
                continue;
            }
            takePaths.replace(takePaths.indexOf(path), rebuilt);
            const int inList = playList.indexOf(path);
            if (inList >= 0) {
                playList.replace(inList, rebuilt);
                if (AnimationReplay* worker = replay())
                    worker->renameModel(path, rebuilt);
            }
        }
        showTakeRow(entry);
    }
    // Takes that came into the folder since it was last read.
    scanTakeFolder(false);
}

void AnimationManager::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    ui->animationNoticeLabel->setText(QString());
    if (current)
        updateButtonStates(current);
}

void AnimationManager::updateButtonStates(QTreeWidgetItem* row) {
    activeRow = row;
    currentTakeName = row->text(NameColumn);
    currentTakePath = rowPath(row);
    const bool in = isInPlayList(currentTakePath);
    // A damaged or empty take cannot be opened or added; it can still be renamed or deleted.
    const bool playable = row->data(NameColumn, PlayableRole).toBool();
    const bool empty = row->data(NameColumn, EmptyRole).toBool();
    ui->openAction->setEnabled(!in && playable);
    ui->_addplayListAction->setEnabled(!in && playable);
    ui->deleteAction->setEnabled(!in);
    ui->renameAction->setEnabled(!in);
    ui->_removeListAction->setEnabled(in);
    ui->_exportData->setEnabled(in);
    // Each grey button says why, of the take chosen.
    const QString listed = QString::fromUtf8("“%1”已在播放列表中").arg(currentTakeName);
    const QString unplayable =
        (empty ? QString::fromUtf8("“%1”未录到任何帧，不能播放") : QString::fromUtf8("“%1”已损坏，不能播放"))
            .arg(currentTakeName);
    setEnabledOr(ui->openFileBtn, !in && playable, in ? listed : unplayable);
    setEnabledOr(ui->addTolistBtn, !in && playable, in ? listed : unplayable);
    setEnabledOr(ui->deleteFileBtn, !in,
                 QString::fromUtf8("“%1”在播放列表中，不能删除，请先从播放列表中删除").arg(currentTakeName));
    setEnabledOr(
        ui->renameBtn, !in,
        QString::fromUtf8("“%1”在播放列表中，不能重命名，请先从播放列表中删除").arg(currentTakeName));
    setEnabledOr(ui->takeFromListBtn, in, QString::fromUtf8("“%1”不在播放列表中").arg(currentTakeName));
}

QTreeWidgetItem* AnimationManager::takeCurrentRow() {
    QTreeWidgetItem* row = ui->treeWidget->currentItem();
    if (row)
        activeRow = row;
    return row;
}

void AnimationManager::reselect() {
    if (activeRow)
        emit ui->treeWidget->currentItemChanged(activeRow, activeRow);
}

void AnimationManager::showNotice(const QString& text) {
    ui->animationNoticeLabel->setStyleSheet(QStringLiteral("QLabel#animationNoticeLabel {color: red;}"));
    setReaderText(ui->animationNoticeLabel, text);
}

void AnimationManager::refuseTake(QTreeWidgetItem* row) {
    // Said of the file as it is now.
    const QString path = rowPath(row);
    const TakeInfo now = readTakeInfo(path);
    showNotice(now.empty() ? QString::fromUtf8(NoFrame) : fromGbk(CannotPlay));
    QStatusBar* bar = GlobalObjectManage::instance()->statusBar;
    if (!bar)
        return;
    const QString said = now.empty()                                  ? QString::fromUtf8(NoFrameTake)
                         : now.status == TakeFileContents::Unreadable ? fromGbk(UnreadableTake)
                                                                      : fromGbk(DamagedTake);
    // Until the next message, as the replay tells a take it could not load.
    bar->showMessage(said + path);
}

void AnimationManager::stopTimeLine() {
    TimeLineDock* timeLine = GlobalObjectManage::instance()->timeLineDock;
    if (!timeLine)
        return;
    emit timeLine->stopAnimation();
    timeLine->showFrame(0);
    timeLine->onSendSliderStep(0);
}

void AnimationManager::switchToReplayMode() {
    if (MainView* view = GlobalObjectManage::instance()->mainView)
        view->setMode(true);
}

bool AnimationManager::loadIntoReplay(QTreeWidgetItem* row, bool keepOthers) {
    if (!row->data(NameColumn, PlayableRole).toBool()) {
        refuseTake(row);
        return false;
    }
    const QString path = rowPath(row);
    AnimationReplay* worker = replay();
    if (!worker || worker->setSelectAnimation(keepOthers, path))
        return true;
    // Not loaded (the replay says why in the status bar); what was loaded stays as it was. A take
    // damaged since it was listed is listed so now.
    const TakeInfo now = readTakeInfo(path);
    if (now.exists && !now.playable())
        showTakeRow(now);
    reselect();
    showNotice(now.empty() ? QString::fromUtf8(NoFrame) : fromGbk(CannotPlay));
    return false;
}

void AnimationManager::playAlone(QTreeWidgetItem* row) {
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* other = ui->treeWidget->topLevelItem(i);
        const QString otherPath = rowPath(other);
        if (other == row || !playList.contains(otherPath))
            continue;
        other->setIcon(IconColumn, stopIcon);
        dropFromPlayList(otherPath);
        removeReplayModel(otherPath);
    }
    row->setIcon(IconColumn, playIcon);
    if (!playList.contains(rowPath(row)))
        playList.append(rowPath(row));
}

void AnimationManager::onOpenAnimation() {
    QTreeWidgetItem* row = takeCurrentRow();
    // The takes shown give way only to one that has loaded.
    if (!row || !loadIntoReplay(row, false))
        return;
    playAlone(row);
    switchToReplayMode();
    if (TimeLineDock* timeLine = GlobalObjectManage::instance()->timeLineDock) {
        emit timeLine->stopAnimation();
        timeLine->showFrame(0);
        timeLine->sliderWidget()->slider->setCurrentFrame(0);
        emit timeLine->stopAnimation();
        emit timeLine->setPlayTime(0);
    }
    reselect();
}

void AnimationManager::onItemDoubleClicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    const QString path = rowPath(item);
    if (playList.contains(path)) {
        playAlone(item);
        if (AnimationReplay* worker = replay())
            worker->highlightModel(path);
        return;
    }
    if (!loadIntoReplay(item, false))
        return;
    playAlone(item);
    switchToReplayMode();
    stopTimeLine();
    reselect();
}

void AnimationManager::onAddPlayList() {
    if (playList.size() >= MaxPlayList) {
        showNotice(fromGbk(FullPlayList));
        return;
    }
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row || !loadIntoReplay(row, true))
        return;
    row->setIcon(IconColumn, playIcon);
    if (!playList.contains(rowPath(row)))
        playList.append(rowPath(row));
    if (ViewerWidget* viewer = GlobalObjectManage::instance()->mainViewer)
        if (auto* scene = dynamic_cast<SceneAnimationManager*>(viewer->sceneAnimation.get()))
            scene->stopPlayAnimation();
    reselect();
}

void AnimationManager::onRemoveFromList() {
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row)
        return;
    row->setIcon(IconColumn, stopIcon);
    dropFromPlayList(rowPath(row));
    removeReplayModel(rowPath(row));
    if (playList.isEmpty())
        stopTimeLine();
    reselect();
}

void AnimationManager::onDeleteAnimat() {
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row)
        return;
    const QString path = rowPath(row);
    if (!confirmDelete(row->text(NameColumn)))
        return;
    onRemoveFromList();
    // A take that stays says why, and keeps its row. One already gone leaves the list as asked,
    // but the user is told that nothing was deleted.
    const int error = TakeFileChange::remove(path);
    if (error && error != ENOENT) {
        showNotice(QString::fromUtf8("%1：%2").arg(fromGbk(DeleteFailed), existingFileErrorText(error)));
        return;
    }
    forgetTake(path);
    // Taking the current row out makes another one current, which becomes activeRow.
    activeRow = nullptr;
    delete row;
    // After the row has gone: a new current row takes the notice back.
    if (error)
        showNotice(existingFileErrorText(error));
}

void AnimationManager::onRenameAnimation() {
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row)
        return;
    renamePath = rowPath(row);
    QString newPath;
    {
        AnimationRename dialog;
        dialog.setFilePath(renamePath);
        dialog.exec();
        newPath = dialog.filePath();
    }
    if (newPath == renamePath)
        return;
    const QString oldPath = renamePath;
    renamePath = newPath;
    currentTakeName = QFileInfo(newPath).completeBaseName();
    currentTakePath = newPath;
    forgetTake(oldPath);
    takePaths.append(newPath);
    const int inList = playList.indexOf(oldPath);
    if (inList >= 0)
        playList.replace(inList, newPath);
    if (activeRow) {
        activeRow->setText(NameColumn, currentTakeName);
        activeRow->setToolTip(NameColumn, nameTip(currentTakeName, activeRow->toolTip(DurationColumn)));
        activeRow->setData(NameColumn, PathRole, newPath);
    }
    if (AnimationReplay* worker = replay())
        worker->renameModel(oldPath, newPath);
}

void AnimationManager::onOpenFileFolder() {
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row)
        return;
    // The folder itself is handed to the desktop: no command line is built from its name.
    openUrl(QUrl::fromLocalFile(QFileInfo(rowPath(row)).absolutePath()));
}

void AnimationManager::onConnectionListMenu(QPoint pos) {
    QTreeWidgetItem* row = ui->treeWidget->itemAt(pos);
    if (!row)
        return;
    // The menu's operations act on the current row: the row under the cursor becomes it.
    ui->treeWidget->setCurrentItem(row);
    activeRow = row;
    QMenu menu(this);
    menu.addAction(ui->openAction);
    menu.addAction(ui->deleteAction);
    menu.addAction(ui->renameAction);
    menu.addAction(ui->_addplayListAction);
    menu.addAction(ui->_removeListAction);
    menu.addAction(ui->openFolderAction);
    menu.addAction(ui->_exportData);
    menu.addAction(ui->_refreshActon);
    menu.exec(QCursor::pos());
}

void AnimationManager::onItemClicked(QTreeWidgetItem* item, int) {
    if (AnimationReplay* worker = replay(); worker && item)
        worker->highlightModel(rowPath(item));
}

void AnimationManager::onNewAnimation(const QString path, double seconds) {
    TakeInfo entry = readTakeInfo(path);
    // What the recording says; a take with no record lasts no time.
    if (!entry.empty())
        entry.duration = seconds;
    if (!takePaths.contains(entry.path))
        takePaths.append(entry.path);
    showTakeRow(entry);
}

void AnimationManager::addAndOpenTake(const QString& path) {
    const TakeInfo entry = readTakeInfo(path);
    if (!takePaths.contains(entry.path))
        takePaths.append(entry.path);
    showTakeRow(entry);
    ui->treeWidget->setCurrentItem(findRow(entry.path));
    onOpenAnimation();
}

void AnimationManager::onExportData() {
    if (exportDialog->isVisible()) {
        exportDialog->hide();
        return;
    }
    QTreeWidgetItem* row = takeCurrentRow();
    if (!row)
        return;
    if (AnimationReplay* replay = GlobalObjectManage::instance()->animationReplay)
        replay->selectModelByPath(rowPath(row).toStdString());
    // The whole take is as long as the row shows it.
    exportDialog->takeDuration = row->text(DurationColumn).toDouble();
    exportDialog->setExportName(row->text(NameColumn));
    exportDialog->show();
}
