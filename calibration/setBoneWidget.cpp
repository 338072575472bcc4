#include "setBoneWidget.h"

#include "ActorModel.h"
#include "BoneLenListLineEdit.h"
#include "BoneLengthFile.h"
#include "GlobalObjectManage.h"
#include "MainView.h"
#include "SharedDefs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char SuccessText[] = "\xB2\xD9\xD7\xF7\xB3\xC9\xB9\xA6";                         // "操作成功"
const char NoModelText[] = "\xB2\xBB\xB4\xE6\xD4\xDA\xB6\xAF\xBB\xAD\xC4\xA3\xD0\xCD"; // "不存在动画模型"
const char FillAllText[] = "\xC7\xEB\xCC\xEE\xD0\xB4\xC8\xAB\xB2\xBF\xB1\xED\xB8\xF1"; // "请填写全部表格"
const char InvalidLengthText[] =
    "\xB2\xBB\xBA\xCF\xB7\xA8\xB5\xC4\xB9\xC7\xF7\xC0\xB3\xA4\xB6\xC8"; // "不合法的骨骼长度"
const char ChooseFileText[] = "\xC7\xEB\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE"; // "请选择一个文件"
const char FixFirstText[] =
    "\xB4\xE6\xD4\xDA\xB2\xBB\xBA\xCF\xB7\xA8\xB5\xC4\xB9\xC7\xF7\xC0\xB3\xA4\xB6\xC8"
    "\xA3\xAC\xC7\xEB\xD0\xDE\xD5\xFD\xBA\xF3\xD3\xA6\xD3\xC3\x21"; // "存在不合法的骨骼长度，请修正后应用!"
const char SaveFailedText[] = "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC";                 // "保存失败"
const char LoadFailedText[] = "\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3"; // "文件格式错误"

const char* const Green = "QLabel#resultLabel {color: green;}";
const char* const Red = "QLabel#resultLabel {color: red;}";
const char* const Neutral = "QLabel#resultLabel {color: rgb(80,80,80);}";
const char* const NormalCell = "background-color:rgb(80,80,80)";
const char* const RejectedCell = "background-color:rgb(228,18,29)";
const char* const ReadOnlyCell = "background-color:rgb(127,127,127)";

bool isReadOnlyRow(int row) {
    return row == 4 || row == 10 || row == 14;
}

} // namespace

setBoneWidget::setBoneWidget(QWidget* parent) : QWidget(parent) {
    buildForm();
    footRatio = 1.0f;
    connect(saveBtn, SIGNAL(clicked()), this, SLOT(onSaveToFile()));
    connect(applyBtn, SIGNAL(clicked()), this, SLOT(onApply()));
    connect(loadSchemeBtn, SIGNAL(clicked()), this, SLOT(onLoadConfigureFile()));
    static const char* const presetSlots[] = {
        SLOT(onloadMale195Scheme()),   SLOT(onloadMale190Scheme()),   SLOT(onloadMale185Scheme()),
        SLOT(onloadMale180Scheme()),   SLOT(onloadMale175Scheme()),   SLOT(onloadMale170Scheme()),
        SLOT(onloadMale165Scheme()),   SLOT(onloadMale160Scheme()),   SLOT(onloadFemale185Scheme()),
        SLOT(onloadFemale180Scheme()), SLOT(onloadFemale175Scheme()), SLOT(onloadFemale170Scheme()),
        SLOT(onloadFemale165Scheme()), SLOT(onloadFemale160Scheme()), SLOT(onloadFemale155Scheme()),
        SLOT(onloadFemale150Scheme())};
    for (int i = 0; i < presetActions.size(); ++i)
        connect(presetActions[i], SIGNAL(triggered()), this, presetSlots[i]);
    connect(CheckDrawSkin, SIGNAL(stateChanged(int)), this, SLOT(onShowShinChecked(int)));
    connect(CheckDrawBone, SIGNAL(stateChanged(int)), this, SLOT(onShowBoneChecked(int)));
    for (BoneLenListLineEdit* cell : cells)
        if (!cell->isReadOnly())
            connect(cell, SIGNAL(editingFinished()), this, SLOT(cellEditingFinished()));
    invalidInput = true;
}

setBoneWidget::~setBoneWidget() = default;

void setBoneWidget::buildForm() {
    setObjectName(QStringLiteral("setBoneWidget"));
    setWindowTitle(QStringLiteral("setBoneWidget"));
    resize(529, 670);
    setMaximumWidth(1000);
    auto* outer = new QVBoxLayout(this);

    auto* groupBox = new QGroupBox(tr("设置骨骼长度"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(groupBox);
    auto* top = new QWidget(groupBox);
    top->setMaximumHeight(15);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    noticeLabel = new QLabel(tr("设置如下参数（单位：cm）"), top);
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    QFont font(QStringLiteral("Aharoni"), 9);
    font.setBold(false);
    noticeLabel->setFont(font);
    noticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resultLabel = new QLabel(top);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    resultLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    topLayout->addWidget(noticeLabel);
    topLayout->addWidget(resultLabel);
    groupLayout->addWidget(top);

    static const char* const rowLabels[BoneLengthFile::MeasurementCount] = {
        "身高(含鞋)", "跨      高", "身      长", "颈部长度", "头部长度",
        "骻      宽", "臂      展", "脚      长", "脚踝高度", "小腿长度",
        "大腿长度",   "手      长", "前臂长度",   "上臂长度", "肩宽 (单)"};
    bonesDataTable = new QTableWidget(BoneLengthFile::MeasurementCount, 1, groupBox);
    bonesDataTable->setObjectName(QStringLiteral("bonesDataTable"));
    bonesDataTable->setFixedHeight(450);
    bonesDataTable->horizontalHeader()->hide();
    bonesDataTable->horizontalHeader()->setDefaultSectionSize(71);
    bonesDataTable->horizontalHeader()->setMinimumSectionSize(25);
    bonesDataTable->verticalHeader()->setDefaultSectionSize(30);
    bonesDataTable->verticalHeader()->setMinimumSectionSize(25);
    bonesDataTable->horizontalHeader()->setStretchLastSection(true);
    bonesDataTable->verticalHeader()->setStretchLastSection(true);
    bonesDataTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    bonesDataTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    bonesDataTable->setSelectionMode(QAbstractItemView::NoSelection);
    bonesDataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bonesDataTable->setWordWrap(false);
    bonesDataTable->setCornerButtonEnabled(false);
    bonesDataTable->setAutoScrollMargin(10);
    QStringList labels;
    for (const char* label : rowLabels)
        labels << tr(label);
    bonesDataTable->setVerticalHeaderLabels(labels);
    auto* validator = new QRegExpValidator(
        QRegExp(QStringLiteral("^(([0-2]?[0-9]?[0-9]{1}[\\.]{1}[0-9]?[0-9]?)|([0-2]?[0-9]?[0-9]{1}))$"),
                Qt::CaseSensitive),
        this);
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
        } else {
            cell->setStyleSheet(QString::fromLatin1(NormalCell));
            cell->setValidator(validator);
        }
        bonesDataTable->setCellWidget(row, 0, cell);
        cells.append(cell);
    }
    groupLayout->addWidget(bonesDataTable);

    auto* btnWidget = new QWidget(groupBox);
    btnWidget->setObjectName(QStringLiteral("btnWidget"));
    btnWidget->setMaximumHeight(30);
    auto* buttons = new QHBoxLayout(btnWidget);
    buttons->setSpacing(0);
    buttons->setContentsMargins(2, 5, 2, 0);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, btnWidget);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(45, 26);
        b->setMaximumSize(60, 26);
        buttons->addWidget(b);
        return b;
    };
    loadSchemeBtn = button("loadSchemeBtn", tr("加 载"));
    saveBtn = button("saveBtn", tr("另存为"));
    applyBtn = button("applyBtn", tr("应 用"));
    selectSchemeBtn = button("selectSchemeBtn", tr("模 板"));
    selectSchemeBtn->setFixedSize(65, 26);
    groupLayout->addWidget(btnWidget);
    outer->addWidget(groupBox);

    static const char* const actionNames[] = {
        "male195Action",   "male190Action",   "male185Action",   "male180Action",
        "male175Action",   "male170Action",   "male165Action",   "male160Action",
        "female185Action", "female180Action", "female175Action", "female170Action",
        "female165Action", "female160Action", "female155Action", "female150Action"};
    static const char* const menuTexts[] = {"男：195cm", "男：190cm", "男：185cm", "男：180cm",
                                            "男：175cm", "男：170cm", "男：165cm", "男：160cm",
                                            "女：185cm", "女：180cm", "女：175cm", "女：170cm",
                                            "女：165cm", "女：160cm", "女：155cm", "女：150cm"};
    auto* menu = new QMenu(selectSchemeBtn);
    for (int i = 0; i < 16; ++i) {
        auto* action = new QAction(tr(menuTexts[i]), this);
        action->setObjectName(QString::fromLatin1(actionNames[i]));
        action->setCheckable(true);
        menu->addAction(action);
        presetActions.append(action);
    }
    selectSchemeBtn->setMenu(menu);

    auto* propertyGroupBox = new QGroupBox(tr("属性"), this);
    propertyGroupBox->setObjectName(QStringLiteral("propertyGroupBox"));
    propertyGroupBox->setMinimumHeight(70);
    CheckDrawSkin = new QCheckBox(tr("蒙皮"), propertyGroupBox);
    CheckDrawSkin->setObjectName(QStringLiteral("CheckDrawSkin"));
    CheckDrawSkin->setGeometry(10, 22, 47, 16);
    CheckDrawSkin->setChecked(true);
    CheckDrawBone = new QCheckBox(tr("骨骼"), propertyGroupBox);
    CheckDrawBone->setObjectName(QStringLiteral("CheckDrawBone"));
    CheckDrawBone->setGeometry(10, 44, 47, 16);
    CheckDrawBone->setChecked(false);
    outer->addWidget(propertyGroupBox);
}

QString setBoneWidget::presetFolder() {
    return QStringLiteral("Resources/Templates/BonesLength/");
}

const QVector<QString>& setBoneWidget::presetFiles() {
    static const QVector<QString> files = {
        "male195.mcc",   "male190.mcc",   "male185.mcc",   "male180.mcc",   "male175.mcc",   "male170.mcc",
        "male165.mcc",   "male160.mcc",   "female185.mcc", "female180.mcc", "female175.mcc", "female170.mcc",
        "female165.mcc", "female160.mcc", "female155.mcc", "female150.mcc"};
    return files;
}

void setBoneWidget::showResult(const QString& text, const char* colour) {
    resultLabel->setText(text);
    resultLabel->setStyleSheet(QString::fromLatin1(colour));
}

void setBoneWidget::markCell(int row, bool rejected) {
    if (row < 0 || row >= cells.size() || cells[row]->isReadOnly())
        return;
    cells[row]->setStyleSheet(QString::fromLatin1(rejected ? RejectedCell : NormalCell));
}

void setBoneWidget::refreshCells() {
    for (int i = 0; i < cells.size(); ++i)
        cells[i]->setText(QString::asprintf("%.2f", double(measurements.value(i, 0.0f))));
}

void setBoneWidget::setActorModel(ActorModel* model) {
    actorModel = model;
    if (!actorModel)
        return;
    actorModel->measureBoneLengths();
    const auto& table = actorModel->boneLengthTable();
    if (!BoneLengthRules::measure(table, measurements))
        qWarning() << "setBoneWidget: the actor's skeleton lacks bones the editor measures";
    footRatio = BoneLengthRules::footRatio(table);
    refreshCells();
    invalidInput = false;
}

int setBoneWidget::calculateBoneLen(int index, double value) {
    if (!BoneLengthRules::calculate(index, value, measurements, footRatio))
        return 0;
    refreshCells();
    return 1;
}

void setBoneWidget::calculateBone_HIP_HEIGHT() {
    BoneLengthRules::splitLeg(measurements, footRatio);
}

void setBoneWidget::calculateBone_WINGSPAN() {
    BoneLengthRules::splitArmSpan(measurements);
}

void setBoneWidget::cellEditingFinished() {
    auto* cell = qobject_cast<BoneLenListLineEdit*>(sender());
    if (!cell)
        return;
    const int row = cell->row();
    if (cell->text().isEmpty()) {
        markCell(row, true);
        invalidInput = true;
        return;
    }
    if (calculateBoneLen(row, cell->text().toDouble())) {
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

bool setBoneWidget::readCells() {
    for (int row = 0; row < cells.size(); ++row) {
        const QString text = cells[row]->text();
        if (text.isEmpty())
            return false;
        measurements[row] = float(text.toDouble());
    }
    return true;
}

void setBoneWidget::showInvalidInputBox() {
    QMessageBox box(QMessageBox::Information, QString(), fromGbk(FixFirstText));
    box.setModal(true);
    box.setStyleSheet(QStringLiteral("QPushButton { width:40px; height:20px; }"));
    for (QWidget* child : box.findChildren<QWidget*>())
        child->setStyleSheet(QStringLiteral("background-color: transparent"));
    box.exec();
}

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
        markCell(bad, true);
        return;
    }
    actorModel->applyBoneLengths(scaling.factors, scaling.hipsRaise);
    BoneLengthRules::measure(actorModel->boneLengthTable(), measurements);
    refreshCells();
    showResult(fromGbk(SuccessText), Green);
}

QString setBoneWidget::chooseSavePath() {
    return QFileDialog::getSaveFileName(this, tr("骨骼长度数据另存为："), QString(), tr("*.mcc"));
}

QString setBoneWidget::chooseOpenPath() {
    return QFileDialog::getOpenFileName(this, tr("选择一个配置文件"), QDir::currentPath(), tr("*.mcc"));
}

void setBoneWidget::onSaveToFile() {
    if (!readCells()) {
        showResult(fromGbk(FillAllText), Red);
        return;
    }
    const QString chosen = chooseSavePath();
    // A cancelled dialog saved nothing and says nothing.
    if (chosen.isEmpty())
        return;
    QString why;
    if (!BoneLengthFile::write(BoneLengthFile::withExtension(chosen), measurements, &why)) {
        qWarning() << "setBoneWidget: cannot save" << chosen << why;
        showResult(fromGbk(SaveFailedText), Red);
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
    for (auto it = read.entries.constBegin(); it != read.entries.constEnd(); ++it)
        measurements[it.key()] = it.value();
    refreshCells();
    if (actorModel)
        showResult(fromGbk(SuccessText), Green);
    else
        showResult(fromGbk(NoModelText), Red);
    return true;
}

void setBoneWidget::onLoadConfigureFile() {
    const QString path = chooseOpenPath();
    if (path.isEmpty()) {
        showResult(fromGbk(ChooseFileText), Red);
        return;
    }
    loadFile(path);
}

void setBoneWidget::loadPreset(int index) {
    loadFile(QStringLiteral("%1%2").arg(presetFolder(), presetFiles().at(index)));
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
    const bool show = state != 0;
    MainView* view = GlobalObjectManage::instance()->mainView;
    // In replay mode the switch belongs to the replay models, which the take replay owns; it is
    // not built yet, so there is nothing to switch.
    if (view && view->replayMode)
        return;
    if (actorModel)
        actorModel->showSkin(show);
}

void setBoneWidget::onShowBoneChecked(int state) {
    const bool show = state != 0;
    MainView* view = GlobalObjectManage::instance()->mainView;
    if (view && view->replayMode)
        return;
    if (actorModel)
        actorModel->showBones(show);
}
