#include "ExportFileDialog.h"

#include "DisabledReason.h"
#include "FileErrorText.h"
#include "FileNameRule.h"
#include "FirstOpening.h"
#include "GlobalObjectManage.h"
#include "ProgramFileDialog.h"
#include "ReaderLines.h"
#include "ReplacingFile.h"
#include "SceneAnimationManager.h"
#include "TimeLineDock.h"
#include "ViewerWidget.h"
#include "exportData.h"
#include "fbxWriter.h"
#include "ui_ExportFileDialog.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SceneAnimationManager* registryAnimation() {
    ViewerWidget* viewer = GlobalObjectManage::instance()->mainViewer;
    return viewer ? dynamic_cast<SceneAnimationManager*>(viewer->sceneAnimation.get()) : nullptr;
}

// The longest file name, in bytes, that the folder's file system takes.
int nameLimit(const QString& folder) {
    const long limit = ::pathconf(
        QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < 65536 ? int(limit) : NAME_MAX;
}

// Whether the file can be made, or when it exists replaced, without leaving or changing anything:
// 0, or the system's error number. The file the user agreed to replace stays as it is until the
// export's file, written beside it, is whole.
int probeFile(const QString& file) {
    return ReplacingFile::probe(QFile::encodeName(file).toStdString());
}

} // namespace

ExportFileDialog::ExportFileDialog(QWidget* parent, exportData* d, SceneAnimationManager* a, TimeLineDock* t)
    : QDialog(parent), ui(new Ui::ExportFileDialog),
      driver(d ? d : GlobalObjectManage::instance()->exportDriver), animation(a ? a : registryAnimation()),
      timeLine(t ? t : GlobalObjectManage::instance()->timeLineDock) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // A refused keystroke, input method text or paste is said at once where the user looks; the
    // next accepted edit takes it back (textEdited below).
    connect(FileNameRule::guard(ui->newNameEdit), &InputRuleValidator::refused, this,
            &ExportFileDialog::showRefusal);
    connect(ui->selectDirectoryBtn, &QPushButton::clicked, this, &ExportFileDialog::onSelectDirectory);
    connect(ui->cancleBtn, &QPushButton::clicked, this, &ExportFileDialog::onCancelBtnClicked);
    connect(ui->exportBtn, &QPushButton::clicked, this, &ExportFileDialog::onExportBtnClicked);
    // Grey only from a click until that export has ended, been refused or given up.
    setDisabledReason(ui->exportBtn, QString::fromUtf8("正在导出，请等待导出结束或取消导出"));
    if (driver) {
        connect(driver, &exportData::onSendProgressBarValue, this, &ExportFileDialog::onSetProgressBarValue);
        connect(driver, &exportData::exportFailed, this, &ExportFileDialog::onExportFailed);
        connect(driver, &exportData::writingFile, this, &ExportFileDialog::onWritingFile);
        connect(driver, &exportData::exportCancelled, this, &ExportFileDialog::onExportCancelled);
    }
    connect(ui->typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExportFileDialog::showFormatNote);
    connect(ui->typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExportFileDialog::clearFailure);
    // A reason given for the name, folder or format there was no longer applies once they change.
    connect(ui->newNameEdit, &QLineEdit::textEdited, this, &ExportFileDialog::clearFailure);
    connect(ui->newNameEdit, &QLineEdit::textChanged, this, [this] { refusal.clear(); });
    connect(ui->directoryEdit, &QLineEdit::textChanged, this, &ExportFileDialog::clearFailure);
    // Kept between openings: each starts in the name with the name selected, and Return exports,
    // not the folder chooser that follows the name.
    openEachTimeAsFirst(this, ui->exportBtn);
    showFormatNote();
}

ExportFileDialog::~ExportFileDialog() {
    delete ui;
}

void ExportFileDialog::setExportName(const QString& name) {
    ui->newNameEdit->setText(name);
    clearFailure();
}

QLabel* ExportFileDialog::nameLabel() const {
    return ui->label_4;
}

QLineEdit* ExportFileDialog::nameEdit() const {
    return ui->newNameEdit;
}

QLabel* ExportFileDialog::directoryLabel() const {
    return ui->label_3;
}

QLineEdit* ExportFileDialog::directoryEdit() const {
    return ui->directoryEdit;
}

QPushButton* ExportFileDialog::directoryButton() const {
    return ui->selectDirectoryBtn;
}

QLabel* ExportFileDialog::rateLabel() const {
    return ui->label_2;
}

QComboBox* ExportFileDialog::rateBox() const {
    return ui->rateBox;
}

QLabel* ExportFileDialog::typeLabel() const {
    return ui->label;
}

QComboBox* ExportFileDialog::typeBox() const {
    return ui->typeBox;
}

QLabel* ExportFileDialog::formatNote() const {
    return ui->formatNote;
}

QLabel* ExportFileDialog::noticeLabel() const {
    return ui->noticeLabel;
}

QProgressBar* ExportFileDialog::progressBar() const {
    return ui->progressBar;
}

QPushButton* ExportFileDialog::exportButton() const {
    return ui->exportBtn;
}

QPushButton* ExportFileDialog::cancelButton() const {
    return ui->cancleBtn;
}

void ExportFileDialog::onSelectDirectory() {
    const QString folder =
        ProgramFileDialog::getExistingDirectory(this, tr("选择保存目录"), QStringLiteral("/home"),
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser keeps the folder there was.
    if (!folder.isEmpty())
        ui->directoryEdit->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void ExportFileDialog::onCancelBtnClicked() {
    cancelUnderWay();
    ui->exportBtn->setEnabled(true);
    resetProgressBar();
    close();
}

void ExportFileDialog::cancelUnderWay() {
    // Only an export this dialog asked for and that has not ended or been given up yet.
    if (!driver || !exportRunning || !driver->exportUnderWay() || driver->cancelRequested())
        return;
    // Returns at once: the export thread gives its file up at its next step and says so
    // (onExportCancelled); until then a new export is refused with the reason. A file of the same
    // name stays as it was: the export's own is put in its place only once whole.
    driver->cancelExport();
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileUnderWay).absoluteFilePath());
    // The status bar said where the last export went: it must not go on saying so of this one.
    tellStatusBar(replacing ? tr("已取消导出：%1 保持原样").arg(shown)
                            : tr("已取消导出：未写入文件 %1").arg(shown));
    exportRunning = false;
}

void ExportFileDialog::reject() {
    // Escape and the window's close leave the dialog as its cancel button does: an export under
    // way is given up, not left to write its file behind a closed dialog.
    cancelUnderWay();
    QDialog::reject();
}

void ExportFileDialog::onExportCancelled() {
    // A new export may have begun since the thread ended: it keeps the dialog as it is.
    if (driver && driver->exportUnderWay())
        return;
    // One refused while this one was giving up may be asked for again now.
    if (failure == busyText(true) || failure == busyText(false))
        clearFailure();
    ui->exportBtn->setEnabled(true);
}

QString ExportFileDialog::busyText() const {
    return busyText(driver && driver->cancelRequested());
}

QString ExportFileDialog::busyText(bool cancelling) {
    return cancelling ? tr("导出失败：上一次导出正在取消，请稍候") : tr("导出失败：上一次导出尚未结束");
}

void ExportFileDialog::resetProgressBar() {
    ui->progressBar->setRange(0, 100);
    // A cancel while the file was written leaves no "writing" text for the next opening.
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setValue(0);
}

void ExportFileDialog::onWritingFile() {
    ui->progressBar->setRange(0, 0);
    ui->progressBar->setFormat(tr("正在写入文件"));
}

void ExportFileDialog::tellStatusBar(const QString& message) {
    // Kept until the next message: the user may look for the file later.
    if (QStatusBar* bar = GlobalObjectManage::instance()->statusBar)
        bar->showMessage(message);
}

void ExportFileDialog::showFormatNote() {
    const QString type = ui->typeBox->currentText();
    const QString description = type.left(type.lastIndexOf(QLatin1Char(' ')));
    // Our FBX library writes FBX 7.4 only, and nothing encrypted.
    const bool asked = type.startsWith(QLatin1String("FBX")) && !description.contains(QLatin1String("6.0")) &&
                       !description.contains(QLatin1String("encrypted"), Qt::CaseInsensitive);
    if (!type.startsWith(QLatin1String("FBX")) || asked) {
        ui->formatNote->clear();
        ui->formatNote->hide();
        return;
    }
    const bool ascii = fbxWriter::formatFor(description.toStdString()) == fbx::Format::Ascii;
    // One line: the dialog's fixed height has no room for a second one beside the progress bar or
    // a notice. The type box names the choice.
    setReaderText(
        ui->formatNote,
        tr("无法写出此格式，将写出 FBX 7.4 %1文件").arg(ascii ? QStringLiteral("ASCII ") : tr("二进制")));
    ui->formatNote->show();
}

bool ExportFileDialog::mayReplace(const QString& file) {
    QMessageBox box(QMessageBox::Question, tr("导出文件"), QString(), QMessageBox::Yes | QMessageBox::No,
                    this);
    setReaderMessage(
        &box,
        tr("文件 %1 已存在，是否替换？").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
    box.setObjectName(QStringLiteral("replaceFileQuestion"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ExportFileDialog::showRefusal(const QString& notice) {
    // While an export runs the bar shows its progress; the name no longer matters then.
    if (!ui->exportBtn->isEnabled())
        return;
    refusal = notice;
    showNotice(notice);
    // Nothing was asked for: no request failed.
    failure.clear();
}

void ExportFileDialog::showNotice(const QString& message) {
    failure = message;
    // The dialog's own fields name the folder and the file: here the reason alone, which then
    // fits beside the format note. The tooltip and the status bar hold the whole text.
    QString shown = message;
    if (driver) {
        const QString file = driver->outputFile();
        const QString folder = ui->directoryEdit->text();
        for (const QString& path : {QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), file,
                                    QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()), folder})
            if (!path.isEmpty())
                shown.replace(QLatin1Char(' ') + path, QString());
    }
    // One line in the progress bar's place (see fitNoticeSlot): a text too wide for it loses its
    // middle.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right() - 2 * ui->noticeLabel->margin() - 2;
    const QFontMetrics metrics(ui->noticeLabel->font());
    if (metrics.horizontalAdvance(shown) > room)
        shown = metrics.elidedText(shown, Qt::ElideMiddle, room);
    setReaderText(ui->noticeLabel, shown);
    ui->noticeLabel->setToolTip(message);
    fitNoticeSlot();
    ui->progressBar->hide();
    ui->noticeLabel->show();
    ui->exportBtn->setEnabled(true);
}

void ExportFileDialog::fitNoticeSlot() {
    // The notice stands in the progress bar's place: both are as tall as the taller of the bar and
    // a line of the notice (Chinese, Latin letters and digits, each from its own font), whatever
    // the notice says, so that nothing else in the dialog moves when one gives way to the other.
    ensurePolished();
    QLabel* notice = ui->noticeLabel;
    const QString said = notice->text();
    notice->setText(QStringLiteral("导出失败：Agy_09（）"));
    const int line = notice->heightForWidth(QWIDGETSIZE_MAX / 2);
    notice->setText(said);
    ui->progressBar->setMinimumHeight(0);
    ui->progressBar->setMaximumHeight(QWIDGETSIZE_MAX);
    const int height = std::max(ui->progressBar->sizeHint().height(), line);
    ui->progressBar->setFixedHeight(height);
    notice->setFixedHeight(height);
}

void ExportFileDialog::showEvent(QShowEvent* event) {
    // The theme and fonts are the window's by now.
    fitNoticeSlot();
    QDialog::showEvent(event);
}

void ExportFileDialog::showFailure(const QString& message) {
    qDebug() << "export:" << message;
    tellStatusBar(message);
    resetProgressBar();
    showNotice(message);
}

void ExportFileDialog::clearFailure() {
    failure.clear();
    ui->noticeLabel->clear();
    ui->noticeLabel->setToolTip(QString());
    ui->noticeLabel->hide();
    ui->progressBar->show();
}

void ExportFileDialog::onExportBtnClicked() {
    ui->exportBtn->setEnabled(false);
    clearFailure();
    const QString folder = ui->directoryEdit->text();
    const QString name = ui->newNameEdit->text();
    // Nothing starts without a folder and a name; the dialog says which one is missing.
    if (folder.isEmpty()) {
        showNotice(tr("请选择保存目录"));
        return;
    }
    if (name.isEmpty()) {
        // The field is empty because what the user typed was refused: that is the reason to give.
        showNotice(refusal.isEmpty() ? tr("请输入文件名称") : refusal);
        return;
    }
    // The whole-take choice lasts while the dialog is open (it ends when the dialog closes), so a
    // retry after a refusal exports what the user asked for.
    const bool whole = wholeTake;
    if (!driver || !animation) {
        showFailure(tr("导出失败：导出模块不存在"));
        return;
    }
    // Refused where the user looks, as a refused name is: the status bar would go on saying it
    // after the export under way has ended.
    if (driver->exportUnderWay()) {
        showNotice(busyText());
        return;
    }
    const QString type = ui->typeBox->currentText();
    const int blank = type.lastIndexOf(QLatin1Char(' '));
    const QString formatText = blank < 0 ? type : type.left(blank);
    bool rateOk = false;
    const int rate = ui->rateBox->currentText().toInt(&rateOk);
    // A rate below one frame per second would step for ever.
    if (!rateOk || rate < 1) {
        showFailure(tr("导出失败：帧率无效"));
        return;
    }
    driver->setExportFormat(formatText);
    driver->outputPath = (folder + name).toUtf8();
    const QString file = driver->outputFile();
    // The file system's limit on a file name, extension included, known before anything is asked
    // of the user or the writers. The name takes ASCII characters only: one byte each.
    const int limit = nameLimit(folder);
    const int nameBytes = QFile::encodeName(name).size();
    const int extensionBytes = QFile::encodeName(QFileInfo(file).fileName()).size() - nameBytes;
    if (nameBytes + extensionBytes > limit) {
        showNotice(tr("名称过长：最多 %1 个字符（当前 %2 个）").arg(limit - extensionBytes).arg(nameBytes));
        return;
    }
    // A folder of the file's name cannot be replaced by the file: no question, nothing written.
    if (QFileInfo(file).isDir()) {
        showNotice(tr("已有同名的文件夹 %1").arg(QFileInfo(file).fileName()));
        return;
    }
    if (QFileInfo::exists(file) && !mayReplace(file)) {
        // Nothing was asked of the driver: the same choice can be made again under another name.
        ui->exportBtn->setEnabled(true);
        return;
    }
    // The program's own export folder is made when it is missing; the file must be possible
    // before any frame is stepped (an FBX file is written only at the end).
    const QString shownFile = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    struct stat folderState;
    errno = 0;
    if (::stat(QFile::encodeName(folder).constData(), &folderState) != 0 && errno == ENOENT &&
        !QDir().mkpath(folder)) {
        const int error = errno;
        const QString shownFolder = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
        showFailure(error ? tr("导出失败：无法创建文件夹 %1（%2）").arg(shownFolder, fileErrorText(error))
                          : tr("导出失败：无法创建文件夹 %1").arg(shownFolder));
        return;
    }
    if (const int error = probeFile(file)) {
        showFailure(tr("导出失败：无法创建文件 %1（%2）").arg(shownFile, fileErrorText(error)));
        return;
    }

    double start = 0, end = 0;
    if (whole) {
        end = takeDuration;
    } else {
        const qint64 f = timeLine ? qint64(timeLine->currentFps()) : 0;
        if (f < 1) {
            showFailure(tr("导出失败：时间轴帧率无效"));
            return;
        }
        start = timeLine->playRangeStart() / double(f);
        end = timeLine->playRangeEnd() / double(f);
    }
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end < start) {
        showFailure(tr("导出失败：导出范围无效"));
        return;
    }
    animation->exportStep = 1.0 / rate;
    // The time line is in frames: the play head goes to the export's first frame, in the range
    // when a range is exported, so its handle shows there.
    if (timeLine)
        timeLine->showPlayHead(whole ? 0.0 : timeLine->playRangeStart());

    if (!driver->beginRequest()) {
        showNotice(busyText());
        return;
    }
    fileUnderWay = file;
    replacing = QFileInfo::exists(file);
    exportRunning = true;
    animation->exportStart = start;
    animation->exportEnd = end;
    animation->lastUpdateTime = animation->latestUpdateTime();
    QString reason;
    if (!animation->beginExport(&reason)) {
        driver->abandonRequest();
        exportRunning = false;
        showFailure(tr("导出失败：%1").arg(reason));
    }
}

void ExportFileDialog::onSetProgressBarValue(int value) {
    if (ui->progressBar->maximum() == 0) {
        // The file is complete, or the loop ended without one: percentages again.
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setFormat(QStringLiteral("%p%"));
    }
    ui->progressBar->setValue(value);
    if (value == 100) {
        tellStatusBar(
            tr("已导出：%1").arg(QDir::toNativeSeparators(QFileInfo(fileUnderWay).absoluteFilePath())));
        // Written: closing the dialog gives nothing up.
        exportRunning = false;
        close();
        ui->progressBar->setValue(0);
        ui->exportBtn->setEnabled(true);
    }
}

void ExportFileDialog::onExportFailed(const QString& message) {
    exportRunning = false;
    showFailure(message);
    show();
}

void ExportFileDialog::hideEvent(QHideEvent* event) {
    // Closed without an export (cancel, Escape, the window's close): the next opening exports the
    // time line's range unless the whole-take export opens it. A whole-take export left marked
    // here made the range export write the whole take. Not when the system hides the dialog with
    // its minimised window: the same dialog comes back.
    if (!event->spontaneous())
        wholeTake = false;
    QDialog::hideEvent(event);
}
