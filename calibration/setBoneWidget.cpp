/*
 * Builds and runs the bone-length editor: one table row of BoneLenListLineEdit cells per
 * measurement, kept in step with the measurements map, which refreshCells passes through
 * BoneLengthFile::keptValue and writes back into the cells. When a writable cell finishes an edit,
 * BoneLengthRules derives the dependent rows from it. Apply reads every cell, checks the whole set
 * and scales the bound ActorModel's skeleton, then measures the skeleton again. Save and load go
 * through BoneLengthFile, and the presets are fixed files in its preset folder. invalidInput gates
 * Apply: failed edits set it, and successful edits or binding a model clear it.
 */
#include "setBoneWidget.h"

#include "ActorModel.h"
#include "BoneLenListLineEdit.h"
#include "BoneLengthFile.h"
#include "FileErrorText.h"
#include "GlobalObjectManage.h"
#include "InputRuleValidator.h"
#include "MainView.h"
#include "ProgramFileDialog.h"
#include "ReaderLines.h"
#include "ReplayActorsLink.h"
#include "SharedDefs.h"
#include "ui_setBoneWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

namespace {

// Notice texts are kept as raw byte strings, and each one is passed through fromGbk before it is
// shown.
const char SuccessText[] = "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6";                         // "操作成功"
const char NoModelText[] = "\xB2\xBB\xB4\xE6\xD4\xDA\xB6\xAF\xBB\xAD\xC4\xA3\xD0\xCD"; // "不存在动画模型"
const char FillAllText[] = "\xC7\xEB\xCC\xEE\xD0\xB4\xC8\xAB\xB2\xBF\xB1\xED\xB8\xF1"; // "请填写全部表格"
const char InvalidLengthText[] =
    "\xB2\xBB\xBA\xCF\xB7\xA8\xB5\xC4\xB9\xC7\xF7\xC0\xB3\xA4\xB6\xC8"; // "不合法的骨骼长度"
const char ChooseFileText[] = "\xC7\xEB\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE"; // "请选择一个文件"
const char FixFirstText[] =
    "\xB4\xE6\xD4\xDA\xB2\xBB\xBA\xCF\xB7\xA8\xB5\xC4\xB9\xC7\xF7\xC0\xB3\xA4\xB6\xC8"
    "\xA3\xAC\xC7\xEB\xD0\xDE\xD5\xFD\xBA\xF3\xD3\xA6\xD3\xC3\x21"; // "存在不合法的骨骼长度，请修正后应用!"
const char SaveFailedText[] = "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC"; // "保存失败"
const char ComputedText[] =
    "\xD3\xC9\xC6\xE4\xCB\xFB\xB3\xA4\xB6\xC8\xBC\xC6\xCB\xE3\xB5\xC3\xB3\xF6"
    "\xA3\xAC\xB2\xBB\xC4\xDC\xD6\xB1\xBD\xD3\xD0\xDE\xB8\xC4"; // "由其他长度计算得出，不能直接修改"
const char LengthRuleText[] = "\xD0\xEB\xCE\xAA 0\xA1\xAA"
                              "299.99";                                           // "须为 0—299.99"
const char LoadFailedText[] = "\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3"; // "文件格式错误"

// Style sheets for the result line, matched by its object name; showResult takes one of these
// three as its colour.
const char* const Green = "QLabel#resultLabel {color: green;}";
const char* const Red = "QLabel#resultLabel {color: red;}";
const char* const Neutral = "QLabel#resultLabel {color: rgb(80,80,80);}";
// Cell backgrounds: a writable cell shows NormalCell unless markCell rejects it, and read-only
// rows keep ReadOnlyCell, which markCell never replaces.
const char* const NormalCell = "background-color:rgb(80,80,80)";
const char* const RejectedCell = "background-color:rgb(228,18,29)";
const char* const ReadOnlyCell = "background-color:rgb(127,127,127)";

// The cells of these rows are read-only and get no validator, so they never send
// cellEditingFinished to this editor.
bool isReadOnlyRow(int row) {
    return row == 4 || row == 10 || row == 14;
}

} // namespace

setBoneWidget::setBoneWidget(QWidget* parent) : QWidget(parent), ui(new Ui::setBoneWidget) {
    // buildForm runs first because every connect below needs the pointers it fills.
    buildForm();
    footRatio = 1.0f;
    connect(saveBtn, &QPushButton::clicked, this, &setBoneWidget::onSaveToFile);
    connect(applyBtn, &QPushButton::clicked, this, &setBoneWidget::onApply);
    connect(loadSchemeBtn, &QPushButton::clicked, this, &setBoneWidget::onLoadConfigureFile);
    // Indexed like presetActions and presetFiles(), so slot i ends in loadPreset(i); the three
    // lists must keep the same order and length.
    static void (setBoneWidget::*const presetSlots[])() = {
        &setBoneWidget::onloadMale195Scheme,   &setBoneWidget::onloadMale190Scheme,
        &setBoneWidget::onloadMale185Scheme,   &setBoneWidget::onloadMale180Scheme,
        &setBoneWidget::onloadMale175Scheme,   &setBoneWidget::onloadMale170Scheme,
        &setBoneWidget::onloadMale165Scheme,   &setBoneWidget::onloadMale160Scheme,
        &setBoneWidget::onloadFemale185Scheme, &setBoneWidget::onloadFemale180Scheme,
        &setBoneWidget::onloadFemale175Scheme, &setBoneWidget::onloadFemale170Scheme,
        &setBoneWidget::onloadFemale165Scheme, &setBoneWidget::onloadFemale160Scheme,
        &setBoneWidget::onloadFemale155Scheme, &setBoneWidget::onloadFemale150Scheme};
    for (int i = 0; i < presetActions.size(); ++i)
        connect(presetActions[i], &QAction::triggered, this, presetSlots[i]);
    connect(CheckDrawSkin, &QCheckBox::stateChanged, this, &setBoneWidget::onShowShinChecked);
    connect(CheckDrawBone, &QCheckBox::stateChanged, this, &setBoneWidget::onShowBoneChecked);
    // A writable cell reports its finished edits; a read-only cell reports an attempted edit
    // instead, and the reply names its row's header followed by the computed-value notice.
    for (BoneLenListLineEdit* cell : cells)
        if (!cell->isReadOnly())
            connect(cell, &BoneLenListLineEdit::editingFinished, this, &setBoneWidget::cellEditingFinished);
        else
            connect(cell, &BoneLenListLineEdit::readOnlyEditTried, this, [this, cell] {
                const QTableWidgetItem* label = bonesDataTable->verticalHeaderItem(cell->row());
                showResult((label ? label->text() : QString()) + fromGbk(ComputedText), Red);
            });
    // Until a model is bound or an edit succeeds, Apply refuses and shows the fix-first box.
    invalidInput = true;
}

setBoneWidget::~setBoneWidget() {
    // A cell that holds the focus ends its edit as the widgets go, after this editor's members:
    // its signals must no longer reach them.
    for (BoneLenListLineEdit* cell : cells) {
        cell->disconnect(this);
        // The validator is disconnected too, because its refusal lambda also reaches this editor's
        // members.
        if (const QValidator* rule = cell->validator())
            rule->disconnect(this);
    }
    delete ui;
}

void setBoneWidget::buildForm() {
    ui->setupUi(this);
    noticeLabel = ui->noticeLabel;
    resultLabel = ui->resultLabel;
    bonesDataTable = ui->bonesDataTable;
    loadSchemeBtn = ui->loadSchemeBtn;
    saveBtn = ui->saveBtn;
    applyBtn = ui->applyBtn;
    selectSchemeBtn = ui->selectSchemeBtn;
    CheckDrawSkin = ui->CheckDrawSkin;
    CheckDrawBone = ui->CheckDrawBone;
    // Designer's header attributes carry no resize mode.
    bonesDataTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    bonesDataTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // One cell per measurement, placed in column 0 of the same row, so cells[row] always matches
    // its table row; markCell, readCells and refreshCells rely on this.
    for (int row = 0; row < BoneLengthFile::MeasurementCount; ++row) {
        auto* cell = new BoneLenListLineEdit(bonesDataTable);
        // The row travels as the cell's user data, as the cells were designed; Qt 5 marks that
        // interface deprecated but keeps it.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        cell->setUserData(BoneLenListUserData::Id, new BoneLenListUserData(row));
        QT_WARNING_POP
        if (isReadOnlyRow(row)) {
            cell->setReadOnly(true);
            cell->setStyleSheet(QString::fromLatin1(ReadOnlyCell));
            cell->setToolTip(fromGbk(ComputedText));
        } else {
            cell->setStyleSheet(QString::fromLatin1(NormalCell));
            // 0 to 299, optionally a point and up to two decimals. A refused keystroke, input
            // method text or paste is said in the result line until the next accepted edit.
            auto* rule = new InputRuleValidator(
                cell, QStringLiteral("^(([0-2]?[0-9]?[0-9]{1}[\\.]{1}[0-9]?[0-9]?)|([0-2]?[0-9]?[0-9]{1}))$"),
                QStringLiteral("[0-9.]"), fromGbk(LengthRuleText));
            cell->setValidator(rule);
            // The notice is kept in refusalShown so the next accepted keystroke can tell whether
            // the line still shows it.
            connect(rule, &InputRuleValidator::refused, this, [this](const QString& notice) {
                refusalShown = notice;
                showResult(notice, Red);
                // The whole row is the notice's while it shows.
                noticeLabel->hide();
            });
            // textEdited comes only from typing, not from setText in refreshCells. The line is
            // cleared only while it still shows the refusal, not after another message has
            // replaced it.
            connect(cell, &QLineEdit::textEdited, this, [this] {
                if (!refusalShown.isEmpty() && resultLabel->text() == refusalShown)
                    showResult(QString(), Neutral);
                refusalShown.clear();
            });
        }
        bonesDataTable->setCellWidget(row, 0, cell);
        cells.append(cell);
    }

    // The preset menu, in the order of presetFiles().
    presetActions = {ui->male195Action,   ui->male190Action,   ui->male185Action,   ui->male180Action,
                     ui->male175Action,   ui->male170Action,   ui->male165Action,   ui->male160Action,
                     ui->female185Action, ui->female180Action, ui->female175Action, ui->female170Action,
                     ui->female165Action, ui->female160Action, ui->female155Action, ui->female150Action};
    // The menu is parented to the button, which owns it.
    auto* menu = new QMenu(selectSchemeBtn);
    for (QAction* action : presetActions)
        menu->addAction(action);
    selectSchemeBtn->setMenu(menu);
}

QString setBoneWidget::presetFolder() {
    return BoneLengthFile::presetFolder();
}

const QVector<QString>& setBoneWidget::presetFiles() {
    // Index i names the file behind presetActions[i]; the vector is built once, on the first call.
    static const QVector<QString> files = {
        "male195.mcc",   "male190.mcc",   "male185.mcc",   "male180.mcc",   "male175.mcc",   "male170.mcc",
        "male165.mcc",   "male160.mcc",   "female185.mcc", "female180.mcc", "female175.mcc", "female170.mcc",
        "female165.mcc", "female160.mcc", "female155.mcc", "female150.mcc"};
    return files;
}

// Every message clears the tooltip, so the save failure's detail goes away with the next report; a
// caller that wants a tooltip sets it after this call. The notice label comes back after a refusal
// hid it.
void setBoneWidget::showResult(const QString& text, const char* colour) {
    noticeLabel->show();
    resultLabel->setText(text);
    resultLabel->setToolTip(QString());
    resultLabel->setStyleSheet(QString::fromLatin1(colour));
}

void setBoneWidget::markCell(int row, bool rejected) {
    // Rows out of range are ignored, so onApply may pass -1 safely, and read-only rows keep their
    // grey background.
    if (row < 0 || row >= cells.size() || cells[row]->isReadOnly())
        return;
    cells[row]->setStyleSheet(QString::fromLatin1(rejected ? RejectedCell : NormalCell));
}

void setBoneWidget::refreshCells() {
    // The table holds what its cells show, which is what a save writes: nothing finer hides behind
    // a cell to surface in a file or a derivation.
    for (int i = 0; i < cells.size(); ++i) {
        // A row missing from the map is read as 0 and then inserted, so after a refresh the map
        // has a key for every row from 0 to cells.size()-1.
        const float kept = BoneLengthFile::keptValue(measurements.value(i, 0.0f));
        measurements[i] = kept;
        cells[i]->setText(BoneLengthFile::cellText(kept));
    }
}

void setBoneWidget::setActorModel(ActorModel* model) {
    actorModel = model;
    // A null model only clears the binding; the cells, the measurements and invalidInput stay as
    // they were.
    if (!actorModel)
        return;
    actorModel->measureBoneLengths();
    const auto& table = actorModel->boneLengthTable();
    // When some measured bones are missing, this is only logged, and the cells are still refreshed
    // from whatever measure left.
    if (!BoneLengthRules::measure(table, measurements))
        qWarning() << "setBoneWidget: the actor's skeleton lacks bones the editor measures";
    // The ratio comes from the same table, and every later derivation and check uses it.
    footRatio = BoneLengthRules::footRatio(table);
    refreshCells();
    // The cells now show the model's own values, so Apply is allowed.
    invalidInput = false;
}

// Returns 1 when the rules accept the value and the derived rows are shown in the cells; otherwise
// it returns 0 and leaves the cells untouched.
int setBoneWidget::calculateBoneLen(int index, double value) {
    if (!BoneLengthRules::calculate(index, value, measurements, footRatio))
        return 0;
    refreshCells();
    return 1;
}

void setBoneWidget::calculateBone_HIP_HEIGHT() {
    // This changes only measurements; the cells show the result after the next refreshCells.
    BoneLengthRules::splitLeg(measurements, footRatio);
}

void setBoneWidget::calculateBone_WINGSPAN() {
    BoneLengthRules::splitArmSpan(measurements);
}

void setBoneWidget::cellEditingFinished() {
    // Depends on sender(), so a direct call does nothing.
    auto* cell = qobject_cast<BoneLenListLineEdit*>(sender());
    if (!cell)
        return;
    // Focus leaving a cell ends its edit whether or not anything was typed: a cell the user did
    // not change derives nothing, or the next click ("另存为" among them) would recompute the
    // rows that follow from it and save values the table did not show.
    if (!cell->isModified())
        return;
    const int row = cell->row();
    // An emptied cell is marked and blocks Apply; nothing is derived and no message is shown.
    if (cell->text().isEmpty()) {
        markCell(row, true);
        invalidInput = true;
        return;
    }
    if (calculateBoneLen(row, cell->text().toDouble())) {
        // On success every mark is cleared, because the derivation may have rewritten rows that an
        // earlier failed edit had marked; the result line is cleared too.
        invalidInput = false;
        for (int i = 0; i < cells.size(); ++i)
            markCell(i, false);
        showResult(QString(), Neutral);
    } else {
        invalidInput = true;
        showResult(fromGbk(InvalidLengthText), Red);
        markCell(row, true);
    }
}

// Copies each cell into measurements through keptValue. It stops and returns false at the first
// empty cell, and the rows before that one are already stored.
bool setBoneWidget::readCells() {
    for (int row = 0; row < cells.size(); ++row) {
        const QString text = cells[row]->text();
        if (text.isEmpty())
            return false;
        measurements[row] = BoneLengthFile::keptValue(float(text.toDouble()));
    }
    return true;
}

void setBoneWidget::showInvalidInputBox() {
    QMessageBox box(QMessageBox::Information, QString(), QString());
    box.setModal(true);
    box.setStyleSheet(QStringLiteral("QPushButton { width:40px; height:20px; }"));
    for (QWidget* child : box.findChildren<QWidget*>())
        child->setStyleSheet(QStringLiteral("background-color: transparent"));
    // Broken once the style, which may set the font, is in place.
    setReaderMessage(&box, fromGbk(FixFirstText));
    box.exec();
}

// The checks run in this order: a bound model, no failed edit pending, every cell filled, every
// row valid, and a scaling that can be computed. The first check that fails reports the problem
// and leaves the skeleton unchanged.
void setBoneWidget::onApply() {
    if (!actorModel) {
        showResult(fromGbk(NoModelText), Red);
        return;
    }
    if (invalidInput) {
        showInvalidInputBox();
        return;
    }
    if (!readCells()) {
        showResult(fromGbk(FillAllText), Red);
        return;
    }
    // Loaded values never passed the cell rules; nothing reaches the skeleton before all of
    // them do, so a 0 or a negative length is refused here rather than divided by.
    const int bad = BoneLengthRules::firstInvalidRow(measurements, footRatio);
    BoneLengthRules::Scaling scaling;
    if (bad >= 0 || !BoneLengthRules::scaling(measurements, actorModel->boneLengthTable(), scaling)) {
        showResult(fromGbk(InvalidLengthText), Red);
        // bad is -1 when only the scaling failed; markCell ignores that value.
        markCell(bad, true);
        return;
    }
    actorModel->applyBoneLengths(scaling.factors, scaling.hipsRaise);
    // The skeleton is measured again, so the cells show what it now holds rather than what was
    // typed.
    BoneLengthRules::measure(actorModel->boneLengthTable(), measurements);
    refreshCells();
    showResult(fromGbk(SuccessText), Green);
}

QString setBoneWidget::chooseSavePath() {
    return ProgramFileDialog::getSaveFileName(this, tr("骨骼长度数据另存为："), QString(), tr("*.mcc"));
}

QString setBoneWidget::chooseOpenPath() {
    return ProgramFileDialog::getOpenFileName(this, tr("选择一个配置文件"), QDir::currentPath(), tr("*.mcc"));
}

void setBoneWidget::onSaveToFile() {
    // A save needs no model and ignores a pending failed edit; only an empty cell stops it.
    if (!readCells()) {
        showResult(fromGbk(FillAllText), Red);
        return;
    }
    const QString chosen = chooseSavePath();
    // A cancelled dialog saved nothing and says nothing.
    if (chosen.isEmpty())
        return;
    const QString path = BoneLengthFile::withExtension(chosen);
    int error = 0;
    // saveDisk supplies the system calls for the write, and error receives a code, which is 0 when
    // none was set.
    if (!BoneLengthFile::write(path, measurements, &error, saveDisk)) {
        // The result line has room for the word alone beside the table's title; the reason and the
        // file's whole path go to its tooltip and the status bar. A file of that name is as it was.
        const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        const QString reason = error ? fileErrorText(error) : QString();
        qWarning() << "setBoneWidget: cannot save" << file << systemErrorText(error);
        const QString whole =
            reason.isEmpty() ? tr("%1：无法写入文件 %2").arg(fromGbk(SaveFailedText), file)
                             : tr("%1：无法写入文件 %2（%3）").arg(fromGbk(SaveFailedText), file, reason);
        showResult(fromGbk(SaveFailedText), Red);
        resultLabel->setToolTip(whole);
        if (QStatusBar* bar = GlobalObjectManage::instance()->statusBar)
            bar->showMessage(whole);
        return;
    }
    showResult(fromGbk(SuccessText), Green);
}

bool setBoneWidget::loadFile(const QString& path) {
    const BoneLengthFile::ReadResult read = BoneLengthFile::read(path);
    if (!read.ok) {
        qWarning() << "setBoneWidget: refused" << path << read.error;
        showResult(fromGbk(LoadFailedText), Red);
        return false;
    }
    // Only the rows the file names are replaced; all other rows keep their previous values through
    // the refresh.
    for (auto it = read.entries.constBegin(); it != read.entries.constEnd(); ++it)
        measurements[it.key()] = it.value();
    refreshCells();
    // Without a model the load still succeeds and returns true, but the report says there is no
    // model to apply the values to.
    if (actorModel)
        showResult(fromGbk(SuccessText), Green);
    else
        showResult(fromGbk(NoModelText), Red);
    return true;
}

void setBoneWidget::onLoadConfigureFile() {
    const QString path = chooseOpenPath();
    // A cancelled open shows a notice, unlike a cancelled save.
    if (path.isEmpty()) {
        showResult(fromGbk(ChooseFileText), Red);
        return;
    }
    loadFile(path);
}

void setBoneWidget::loadPreset(int index) {
    // The folder and file name are joined as they are, with no separator added.
    loadFile(QStringLiteral("%1%2").arg(presetFolder(), presetFiles().at(index)));
    // The action is unchecked after every load, whether or not the load succeeded.
    presetActions[index]->setChecked(false);
}

void setBoneWidget::onloadMale195Scheme() {
    loadPreset(0);
}
void setBoneWidget::onloadMale190Scheme() {
    loadPreset(1);
}
void setBoneWidget::onloadMale185Scheme() {
    loadPreset(2);
}
void setBoneWidget::onloadMale180Scheme() {
    loadPreset(3);
}
void setBoneWidget::onloadMale175Scheme() {
    loadPreset(4);
}
void setBoneWidget::onloadMale170Scheme() {
    loadPreset(5);
}
void setBoneWidget::onloadMale165Scheme() {
    loadPreset(6);
}
void setBoneWidget::onloadMale160Scheme() {
    loadPreset(7);
}
void setBoneWidget::onloadFemale185Scheme() {
    loadPreset(8);
}
void setBoneWidget::onloadFemale180Scheme() {
    loadPreset(9);
}
void setBoneWidget::onloadFemale175Scheme() {
    loadPreset(10);
}
void setBoneWidget::onloadFemale170Scheme() {
    loadPreset(11);
}
void setBoneWidget::onloadFemale165Scheme() {
    loadPreset(12);
}
void setBoneWidget::onloadFemale160Scheme() {
    loadPreset(13);
}
void setBoneWidget::onloadFemale155Scheme() {
    loadPreset(14);
}
void setBoneWidget::onloadFemale150Scheme() {
    loadPreset(15);
}

void setBoneWidget::onShowShinChecked(int state) {
    // Any non-zero state turns the display on, including partially checked.
    const bool show = state != 0;
    MainView* view = GlobalObjectManage::instance()->mainView;
    // In replay mode the switch belongs to the replay models, which the take replay owns.
    if (view && view->replayMode) {
        if (ReplayActorsLink* replay = view->replayActors())
            replay->showShin(show);
        return;
    }
    // Outside replay mode only the bound actor is switched; without one, the box changes nothing.
    if (actorModel)
        actorModel->showSkin(show);
}

void setBoneWidget::onShowBoneChecked(int state) {
    const bool show = state != 0;
    MainView* view = GlobalObjectManage::instance()->mainView;
    if (view && view->replayMode) {
        if (ReplayActorsLink* replay = view->replayActors())
            replay->showBones(show);
        return;
    }
    if (actorModel)
        actorModel->showBones(show);
}
