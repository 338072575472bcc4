#include "ActorOperationsDock.h"
#include "ui_ActorOperationsDock.h"

#include "ActorListDock.h"
#include "AnimationManager.h"
#include "CalibrationActorLink.h"
#include "ExportFileDialog.h"
#include "GlobalObjectManage.h"
#include "PageScrollArea.h"
#include "ProgramFileDialog.h"
#include "StandPosWidget.h"
#include "setBoneWidget.h"

#include <QCloseEvent>
#include <QDir>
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
    animationManager = new AnimationManager(this);
    boneWidget = new setBoneWidget(this);
    actorList = GlobalObjectManage::instance()->actorListDock;
    // The dock shares its height with the time line and an angle plot: on a short screen, or
    // squeezed by a separator, a page scrolls rather than leave its controls below the dock's edge.
    // The bone page's table gives way first (it scrolls its rows itself).
    const struct {
        QVBoxLayout* layout;
        QWidget* panel;
        const char* name;
    } pages[] = {{standLayout, standPosWidget, "standScrollArea"},
                 {animationLayout, animationManager, "animationScrollArea"},
                 {boneLayout, boneWidget, "boneScrollArea"}};
    for (const auto& page : pages) {
        auto* scroll = new PageScrollArea(page.panel, page.layout->parentWidget());
        scroll->setObjectName(QLatin1String(page.name));
        page.layout->addWidget(scroll);
    }
    // The pages with their scroll bars set how narrow the dock may get: a least width of the tab
    // widget's own would outrank theirs, and a page would lose its right edge.
    ui->actorModelTabs->setMinimumWidth(0);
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
