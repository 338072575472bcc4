#pragma once
// The take library: the operations dock's animation tab. It lists the take files under
// "./ExportAnimation/" (subfolders too) with their durations, opens them into the replay, keeps the
// play list (at most 5 takes loaded together), renames and deletes them, and adds each take the
// recording finishes. Rows, the library and the play list are keyed by the take's absolute path,
// so two takes of the same name in different folders stay apart. A whole take without a record
// (stopped within its first frame) is shown as it ends with no length, and dropped at the next
// refresh and start (the start removes its file); any other file without a sound record is listed
// as damaged and never deleted unasked; one cut off or damaged after some sound records plays up
// to the last of them. GUI thread only.

#include "SharedDefs.h"
#include "TakeInfo.h"

#include <QDateTime>
#include <QIcon>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class ExportFileDialog;
class QAction;
class QFileInfo;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class AnimationManager;
}

class AnimationManager : public QWidget {
    Q_OBJECT
public:
    explicit AnimationManager(QWidget* parent = nullptr);
    ~AnimationManager() override;

    static constexpr int MaxPlayList = 5;

    // The take file at path as the listing shows it. The file is checked whole but its records
    // are not kept.
    TakeInfo readTakeInfo(const QString& path) const;
    // Lists every take file of the take folder and its subfolders that the library does not hold
    // yet, but for empty takes, whose files the start (atStart) removes; deletes nothing else.
    void scanTakeFolder(bool atStart = false);
    // Updates the take's row, or inserts a new one at the top.
    void showTakeRow(const TakeInfo& entry);
    // The take of a row (its absolute path); empty for none.
    static QString rowPath(const QTreeWidgetItem* row);
    QTreeWidgetItem* findRow(const QString& path) const;
    void forgetTake(const QString& path);
    void dropFromPlayList(const QString& path);
    // Whether the take is in the play list; says so by sendExportStatus.
    bool isInPlayList(const QString& path);
    void updateButtonStates(QTreeWidgetItem* row);
    // The take picked in the open dialog: listed (once) and opened alone.
    void addAndOpenTake(const QString& path);

    QIcon playIcon;
    QIcon stopIcon;
    QStringList takePaths; // the library, absolute paths
    QStringList playList;  // absolute paths, at most MaxPlayList
    QString currentTakeName;
    QString currentTakePath;
    QString renamePath;
    QTreeWidgetItem* activeRow = nullptr;
    // The one export dialog, hidden until asked for; a child of the panel.
    ExportFileDialog* exportDialog = nullptr;

    // How a folder is shown: the desktop's file manager. Tests put a recorder here.
    std::function<bool(const QUrl&)> openUrl;
    // Asked before a take file is deleted; the default asks the user. Tests answer here.
    std::function<bool(const QString& name)> confirmDelete;
    // The file's creation time; invalid where the file system keeps none. Tests can take it away.
    std::function<QDateTime(const QFileInfo&)> birthTime;

    // The panel's own widgets and actions, for code that drives or reads them as the user would.
    QTreeWidget* takeTree() const;
    QLabel* noticeLabel() const;
    QAction* openAction() const;
    QAction* deleteAction() const;
    QAction* renameAction() const;
    QAction* addToPlayListAction() const;
    QAction* removeFromListAction() const;
    QAction* openFolderAction() const;
    QAction* exportAction() const;
    QAction* refreshAction() const;
    QPushButton* openButton() const;
    QPushButton* deleteButton() const;
    QPushButton* addToListButton() const;
    QPushButton* takeFromListButton() const;
    QPushButton* renameButton() const;
    QPushButton* refreshButton() const;

    Ui::AnimationManager* ui;

signals:
    void sendExportStatus(BOOL status);

public slots:
    void onOpenAnimation();
    void onDeleteAnimat();
    void onRenameAnimation();
    void onAddPlayList();
    void onRemoveFromList();
    // Reads the library's takes again (a vanished one goes) and adds those that came into the
    // take folder meanwhile.
    void onRefreshList();
    void onOpenFileFolder();
    // Shows the export dialog for the current take (its replay model becomes the one exported),
    // or hides it when it is shown.
    void onExportData();
    void onConnectionListMenu(QPoint pos);
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onNewAnimation(const QString path, double seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps every column of the list in sight and at least as wide as it was made: the column
    // just resized (none: -1), or else the name column, gives up the room. GUI thread.
    void keepColumnsInSight(int resized);
    int leastWidths[5] = {};
    int nameWidth = 0; // the name column's width as made or as the user last set it
    bool fittingColumns = false;
    // The current row becomes activeRow; null when there is none.
    QTreeWidgetItem* takeCurrentRow();
    void showNotice(const QString& text);
    // A take that cannot be played is refused where it was asked for (the red notice) and in the
    // main window's status bar, which the user sees whichever tab is current: the menu's open
    // reaches the library from every tab.
    void refuseTake(QTreeWidgetItem* row);
    void markRow(QTreeWidgetItem* row, const TakeInfo& entry);
    // Sorted newest first; the row last made current stays current, else the top row.
    void sortAndChooseCurrent();
    void reselect();
    // The time line back at frame 0, its clock stopped.
    void stopTimeLine();
    // Loads the row's take into the replay, beside the takes loaded or in their place. A take that
    // cannot be played, as listed or as it is now, is refused with its reason and changes nothing.
    bool loadIntoReplay(QTreeWidgetItem* row, bool keepOthers);
    // The row's take becomes the play list's only one (the others' replay models go).
    void playAlone(QTreeWidgetItem* row);
    void switchToReplayMode();
};
