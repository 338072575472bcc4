#include "ExportFileDialog.h"

#include "GlobalObjectManage.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <cmath>

namespace {

SceneAnimationManager* registryAnimation() {
    ViewerWidget* viewer = GlobalObjectManage::instance()->mainViewer;
    return viewer ? dynamic_cast<SceneAnimationManager*>(viewer->sceneAnimation.get()) : nullptr;
}

} // namespace

ExportFileDialog::ExportFileDialog(QWidget* parent, exportData* d, SceneAnimationManager* a, TimeLineDock* t)
    : QDialog(parent), ui(new Ui::ExportFileDialog),
      driver(d ? d : GlobalObjectManage::instance()->exportDriver), animation(a ? a : registryAnimation()),
      timeLine(t ? t : GlobalObjectManage::instance()->timeLineDock) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Letters, digits and underscores only. One character class: a pattern of nested
    // quantifiers would backtrack for ever on some inputs.
    ui->newNameEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]*$")), this));
    connect(ui->selectDirectoryBtn, &QPushButton::clicked, this, &ExportFileDialog::onSelectDirectory);
    connect(ui->cancleBtn, &QPushButton::clicked, this, &ExportFileDialog::onCancelBtnClicked);
    connect(ui->exportBtn, &QPushButton::clicked, this, &ExportFileDialog::onExportBtnClicked);
    if (driver) {
        connect(driver, &exportData::onSendProgressBarValue, this, &ExportFileDialog::onSetProgressBarValue);
        connect(driver, &exportData::exportFailed, this, &ExportFileDialog::onExportFailed);
        connect(driver, &exportData::writingFile, this, &ExportFileDialog::onWritingFile);
    }
    connect(ui->typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExportFileDialog::showFormatNote);
    showFormatNote();
}

ExportFileDialog::~ExportFileDialog() {
    delete ui;
}

void ExportFileDialog::setExportName(const QString& name) {
    ui->newNameEdit->setText(name);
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
        QFileDialog::getExistingDirectory(this, tr("选择保存目录"), QStringLiteral("/home"),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser keeps the folder there was.
    if (!folder.isEmpty())
        ui->directoryEdit->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void ExportFileDialog::onCancelBtnClicked() {
    if (driver)
        driver->cancelExport();
    ui->exportBtn->setEnabled(true);
    resetProgressBar();
    close();
}

void ExportFileDialog::resetProgressBar() {
    ui->progressBar->setRange(0, 100);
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
    ui->formatNote->setText(tr("无法按“%1”写出，将写出 FBX 7.4 %2文件")
                                .arg(description, ascii ? QStringLiteral("ASCII ") : tr("二进制")));
    ui->formatNote->show();
}

bool ExportFileDialog::mayReplace(const QString& file) {
    QMessageBox box(
        QMessageBox::Question, tr("导出文件"),
        tr("文件 %1 已存在，是否替换？").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("replaceFileQuestion"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ExportFileDialog::showFailure(const QString& message) {
    failure = message;
    qDebug() << "export:" << message;
    tellStatusBar(message);
    resetProgressBar();
    ui->progressBar->setFormat(message);
    ui->progressBar->setToolTip(message);
    ui->exportBtn->setEnabled(true);
}

void ExportFileDialog::clearFailure() {
    failure.clear();
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setToolTip(QString());
}

void ExportFileDialog::onExportBtnClicked() {
    ui->exportBtn->setEnabled(false);
    const QString folder = ui->directoryEdit->text();
    const QString name = ui->newNameEdit->text();
    if (folder.isEmpty() || name.isEmpty()) {
        ui->exportBtn->setEnabled(true);
        return;
    }
    clearFailure();
    const bool whole = wholeTake;
    wholeTake = false;
    if (!driver || !animation) {
        showFailure(tr("导出失败：导出模块不存在"));
        return;
    }
    if (driver->exportUnderWay()) {
        showFailure(tr("导出失败：上一次导出尚未结束"));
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
    if (QFileInfo::exists(file) && !mayReplace(file)) {
        // Nothing was asked of the driver: the same choice can be made again under another name.
        wholeTake = whole;
        ui->exportBtn->setEnabled(true);
        return;
    }

    double start = 0, end = 0;
    if (whole) {
        end = takeDuration;
    } else {
        const int f = timeLine ? int(timeLine->currentFps()) : 0;
        if (f < 1) {
            showFailure(tr("导出失败：时间轴帧率无效"));
            return;
        }
        start = double(timeLine->playRangeStart()) / f;
        end = double(timeLine->playRangeEnd()) / f;
    }
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end < start) {
        showFailure(tr("导出失败：导出范围无效"));
        return;
    }
    animation->exportStep = 1.0 / rate;
    if (timeLine)
        timeLine->showFrame(float(start));

    fileUnderWay = file;
    driver->beginRequest();
    animation->exportStart = start;
    animation->exportEnd = end;
    animation->lastUpdateTime = animation->latestUpdateTime();
    QString reason;
    if (!animation->beginExport(&reason)) {
        driver->abandonRequest();
        showFailure(tr("导出失败：%1").arg(reason));
    }
}

void ExportFileDialog::onSetProgressBarValue(int value) {
    if (ui->progressBar->maximum() == 0) {
        // The file is complete, or the loop ended without one: percentages again.
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setFormat(failure.isEmpty() ? QStringLiteral("%p%") : failure);
    }
    ui->progressBar->setValue(value);
    if (value == 100) {
        tellStatusBar(
            tr("已导出：%1").arg(QDir::toNativeSeparators(QFileInfo(fileUnderWay).absoluteFilePath())));
        close();
        ui->progressBar->setValue(0);
        ui->exportBtn->setEnabled(true);
    }
}

void ExportFileDialog::onExportFailed(const QString& message) {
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
