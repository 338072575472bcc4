#pragma once
// The export dialog: file name, folder, frame rate and format of an export, its progress, and the
// reason when an export could not be made, or was refused before it began (no name or folder, a
// name longer than the file system takes, a folder of the file's name, a file that cannot be made
// there). It asks the export driver for an export of the replay's current take, over the whole
// take or the time line's range. A file of the same name is replaced only when the user agrees, and
// only once the new one is whole (a failed or cancelled export leaves it as it was);
// the main window's status bar (the registry's) then says where the file was written, or why it
// was not, or that the export was cancelled (by the cancel button, Escape or the window's close,
// each of which gives an export under way up) and the file kept or not written. The notice stands in the
// progress bar's place and moves nothing else. Kept and shown again, each opening starts in the
// name, selected, and Return exports. GUI thread.
//
// Format choices: every FBX choice writes what our FBX library writes: "FBX ascii" and
// "FBX 6.0 ascii" an ASCII FBX 7.4 file, every other FBX choice (binary, encrypted, 6.0) a binary
// FBX 7.4 file; "bvh" a BVH file. The dialog says so under the choice where it differs.

#include <QDialog>
#include <QString>

namespace Ui {
class ExportFileDialog;
}
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class exportData;
class SceneAnimationManager;
class TimeLineDock;

class ExportFileDialog : public QDialog {
    Q_OBJECT
public:
    // The export driver, the scene animation and the time line default to the registry's.
    explicit ExportFileDialog(QWidget* parent = nullptr, exportData* driver = nullptr,
                              SceneAnimationManager* animation = nullptr, TimeLineDock* timeLine = nullptr);
    ~ExportFileDialog() override;

    // Export the whole take instead of the time line's range; it lasts while the dialog is open
    // (a retry after a refusal keeps it) and ends when the dialog closes, so that the whole-take
    // export's flag never reaches a range export.
    bool wholeTake = false;
    // The take's length as the take library shows it, seconds.
    double takeDuration = 0;

    // Why the last request made no file (a name or folder missing or refused, or the export
    // failed), as the dialog's notice says it whole; empty after a good start.
    QString failureText() const { return failure; }

    // The name the file is given, without folder or extension.
    void setExportName(const QString& name);

    // The dialog's own widgets, for code that drives or reads them as the user would.
    QLabel* nameLabel() const;
    QLineEdit* nameEdit() const;
    QLabel* directoryLabel() const;
    QLineEdit* directoryEdit() const;
    QPushButton* directoryButton() const;
    QLabel* rateLabel() const;
    QComboBox* rateBox() const;
    QLabel* typeLabel() const;
    QComboBox* typeBox() const;
    QLabel* formatNote() const;
    // The red notice under the choices: why nothing was exported.
    QLabel* noticeLabel() const;
    QProgressBar* progressBar() const;
    QPushButton* exportButton() const;
    QPushButton* cancelButton() const;

    Ui::ExportFileDialog* ui;

public slots:
    void onSelectDirectory();
    void onCancelBtnClicked();
    void onExportBtnClicked();
    void onSetProgressBarValue(int value);
    void onExportFailed(const QString& message);
    // The frames are stepped and the file is being written: no percentage to show, so the bar
    // shows that work goes on.
    void onWritingFile();
    // The cancelled export's thread has given its file up.
    void onExportCancelled();

    // Escape and the window's close: as the cancel button, an export under way is given up.
    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void resetProgressBar();
    // Gives up the export this dialog asked for, while it is under way, and says so in the status
    // bar.
    void cancelUnderWay();
    // The notice in the dialog says why nothing is exported; a failure of the export is also
    // told in the status bar, a refused name or folder only where the user looks: here.
    void showNotice(const QString& message);
    // A keystroke, input method text or paste the name's rule refused.
    void showRefusal(const QString& notice);
    // Gives the notice and the progress bar one height.
    void fitNoticeSlot();
    void showFailure(const QString& message);
    void clearFailure();
    void showFormatNote();
    // Asks whether the existing file may be replaced; true when the user agrees.
    bool mayReplace(const QString& file);
    static void tellStatusBar(const QString& message);
    // Why a new export cannot begin while the last one is under way, or still giving up.
    QString busyText() const;
    static QString busyText(bool cancelling);
    exportData* driver;
    SceneAnimationManager* animation;
    TimeLineDock* timeLine;
    QString failure;
    QString refusal;            // the name's last refused input, until the name changes
    QString fileUnderWay;       // the file the export under way writes
    bool replacing = false;     // a file of that name was there when that export began
    bool exportRunning = false; // that export has neither ended nor been given up
};
