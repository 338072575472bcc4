#include "ActorOperationsDock.h"
#include "ui_ActorOperationsDock.h"

#include "ActorListDock.h"
#include "AnimationManager.h"
#include "CalibrationActorLink.h"
#include "ExportFileDialog.h"
#include "GlobalObjectManage.h"
#include "ProgramFileDialog.h"
#include "StandPosWidget.h"
#include "setBoneWidget.h"

#include <QCloseEvent>
#include <QDir>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

ActorOperationsDock::ActorOperationsDock(QWidget* parent)
    : QDockWidget(parent), ui(new Ui::ActorOperationsDock), pickTakeFile(ProgramFileDialog::getOpenFileName) {
    ui->setupUi(this);
    currentActorName = QString::fromUtf8("无");
    currentActorId = 999;
    standLayout = pageLayout(ui->standTab);
    animationLayout = pageLayout(ui->animationTab);
    boneLayout = pageLayout(ui->boneTab);
    calibrationLink = std::make_unique<CalibrationActorLink>(GlobalObjectManage::instance()->actorListDock);
    standPosWidget = new StandPosWidget(this, calibrationLink.get());
    standLayout->addWidget(standPosWidget);
    actorList = GlobalObjectManage::instance()->actorListDock;
    animationManager = new AnimationManager(this);
    animationLayout->addWidget(animationManager);
    boneWidget = new setBoneWidget(this);
    // The bone page's table gives way on a short screen (it scrolls its rows itself); on a shorter
    // one still, the page scrolls rather than make the dock, and the window, taller than the screen.
    auto* boneScroll = new QScrollArea(ui->boneTab);
    boneScroll->setObjectName(QStringLiteral("boneScrollArea"));
    boneScroll->setFrameShape(QFrame::NoFrame);
    boneScroll->setWidgetResizable(true);
    boneScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    boneScroll->setWidget(boneWidget);
    boneLayout->addWidget(boneScroll);
    if (actorList) {
        connect(actorList, &ActorListDock::packSelected, this, &ActorOperationsDock::onCurrentActor);
        connect(actorList, &ActorListDock::sendFirstPackageNo, this, &ActorOperationsDock::onCurrentActor);
    }
}

QTabWidget* ActorOperationsDock::actorModelTabs() const {
    return ui->actorModelTabs;
}
QWidget* ActorOperationsDock::standTab() const {
    return ui->standTab;
}
QWidget* ActorOperationsDock::animationTab() const {
    return ui->animationTab;
}
QWidget* ActorOperationsDock::boneTab() const {
    return ui->boneTab;
}

ActorOperationsDock::~ActorOperationsDock() {
    // The panel goes before the link it uses.
    delete standPosWidget;
    standPosWidget = nullptr;
    delete ui;
}

void ActorOperationsDock::onCurrentActor(uint id) {
    currentActorId = id;
    if (!actorList)
        return;
    QSharedPointer<ActorItem> item = actorList->findActorItem(id);
    if (!item)
        return;
    currentActorName = item->name();
    setWindowTitle(currentActorName);
    emit CurrentActor(currentActorId, currentActorName);
    standPosWidget->onSetStandardStatus(item->calibrationText());
    if (QSharedPointer<ModelConnection> connection = item->modelConnection())
        boneWidget->setActorModel(connection->model().get());
}

void ActorOperationsDock::onOpenActionTigled() {
    // Both spellings of the suffix: file names are case-sensitive here.
    const QString path = pickTakeFile(this, tr("选择要打开的文件"), QDir::currentPath(), tr("*.raw *.RAW"));
    if (!path.isEmpty())
        animationManager->addAndOpenTake(path);
}

void ActorOperationsDock::onStartStandard() {
    standPosWidget->onAutoStartStandard();
}

void ActorOperationsDock::closeEvent(QCloseEvent* event) {
    emit actorOperatorDockClose();
    QDockWidget::closeEvent(event);
}

void ActorOperationsDock::onExportFile() {
    animationManager->exportDialog->wholeTake = true;
    animationManager->onExportData();
}

void ActorOperationsDock::onExportTimeFile() {
    animationManager->onExportData();
}
