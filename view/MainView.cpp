#include "MainView.h"
#include "ui_MainView.h"

#include "MCManipulator.h"
#include "MCViewManage.h"
#include "ReplayActorsLink.h"
#include "SharedDefs.h"
#include "ViewerWidget.h"

#include <QDebug>
#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

namespace {

// The form's width, or what the longest of the texts the button shows needs beside its menu arrow
// in the theme's font.
void widenToFit(QPushButton* button, const QStringList& texts) {
    button->ensurePolished();
    const QString shown = button->text();
    int need = button->minimumWidth();
    for (const QString& text : texts) {
        button->setText(text);
        need = std::max(need, button->sizeHint().width());
    }
    button->setText(shown);
    button->setFixedWidth(need);
}

} // namespace

MainView::MainView(QWidget* parent) : QWidget(parent, Qt::WindowFlags()), ui(new Ui::MainView) {
    ui->setupUi(this);
    setFocusPolicy(Qt::NoFocus);

    viewerWidget = new ViewerWidget(ui->MainShower, Qt::WindowFlags());
    auto* showerLayout = new QGridLayout;
    showerLayout->setSpacing(0);
    showerLayout->setContentsMargins(0, 0, 0, 0);
    showerLayout->addWidget(viewerWidget);
    ui->MainShower->setLayout(showerLayout);

    auto* modeMenu = new QMenu(ui->modeButton);
    modeMenu->addAction(ui->_NormalModelAction);
    modeMenu->addAction(ui->_ReplayModelAction);
    ui->modeButton->setMenu(modeMenu);
    ui->_ReplayModelAction->setChecked(false);
    ui->_NormalModelAction->setChecked(true);

    auto* viewMenu = new QMenu(ui->viewStyleBtn);
    viewMenu->addAction(ui->MainViewAct);
    connect(ui->MainViewAct, SIGNAL(triggered()), this, SLOT(onOneViewActionTrigled()));
    viewMenu->addAction(ui->fourViewAct);
    connect(ui->fourViewAct, SIGNAL(triggered()), this, SLOT(onFourViewActionTrigled()));
    viewMenu->addAction(ui->FullWindow);
    connect(ui->FullWindow, SIGNAL(triggered()), this, SLOT(onFullWindowActionTrigled()));
    ui->viewStyleBtn->setMenu(viewMenu);
    widenToFit(ui->viewStyleBtn, {ui->viewStyleBtn->text()});
    widenToFit(ui->modeButton, {fromGbk("\xca\xb5\xca\xb1\xc4\xa3\xca\xbd"), fromGbk("\xbb\xd8\xb7\xc5\xc4\xa3\xca\xbd")});

    ui->MainViewAct->setChecked(true);
    ui->fourViewAct->setChecked(false);
    viewerWidget->viewManager->oneViewLayout();

    connect(ui->rollButton, SIGNAL(pressedBtn(QMouseEvent*)), viewerWidget,
            SLOT(onButtonRollPressed(QMouseEvent*)));
    connect(ui->rollButton, SIGNAL(releasedBtn()), viewerWidget, SLOT(onButtonRollReleased()));
    connect(ui->moveButton, SIGNAL(pressedBtn(QMouseEvent*)), viewerWidget,
            SLOT(onButtonMovePressed(QMouseEvent*)));
    connect(ui->moveButton, SIGNAL(releasedBtn()), viewerWidget, SLOT(onButtonMoveReleased()));
    connect(ui->scaleButton, SIGNAL(pressedBtn(QMouseEvent*)), viewerWidget,
            SLOT(onButtonScalePressed(QMouseEvent*)));
    connect(ui->scaleButton, SIGNAL(releasedBtn()), viewerWidget, SLOT(onButtonScaleReleased()));
    connect(viewerWidget, SIGNAL(ExitFullWindowWidget()), this, SLOT(onExitFullWindowWidget()));
    connect(ui->followButton, SIGNAL(clicked(bool)), this, SLOT(onButtonFollowClick(bool)));
    connect(ui->_ReplayModelAction, SIGNAL(triggered()), this, SLOT(onReplayModel()));
    connect(ui->_NormalModelAction, SIGNAL(triggered()), this, SLOT(onNormalModel()));

    replayMode = 0;
}

MainView::~MainView() {
    delete viewerWidget;
    viewerWidget = nullptr;
    delete ui;
}

void MainView::setMode(bool replayOn) {
    if (replayOn) {
        ui->modeButton->setText(fromGbk("\xbb\xd8\xb7\xc5\xc4\xa3\xca\xbd"));
        replayMode = 1;
        ui->_ReplayModelAction->setChecked(true);
        ui->_NormalModelAction->setChecked(false);
    } else {
        ui->modeButton->setText(fromGbk("\xca\xb5\xca\xb1\xc4\xa3\xca\xbd"));
        replayMode = 0;
        ui->_ReplayModelAction->setChecked(false);
        ui->_NormalModelAction->setChecked(true);
    }
    if (replay)
        replay->setLiveMode(!replayOn);
}

void MainView::setReplayActors(ReplayActorsLink* replayActors) {
    replay = replayActors;
    viewerWidget->replayActors = replayActors;
}

void MainView::onReplayModel() {
    setMode(true);
}

void MainView::onNormalModel() {
    setMode(false);
}

void MainView::onOneViewActionTrigled() {
    qDebug() << "oneView";
    ui->MainViewAct->setChecked(true);
    ui->fourViewAct->setChecked(false);
    viewerWidget->viewManager->oneViewLayout();
}

void MainView::onFourViewActionTrigled() {
    qDebug() << "fourView";
    ui->fourViewAct->setChecked(true);
    ui->MainViewAct->setChecked(false);
    viewerWidget->viewManager->fourViewLayout();
}

void MainView::onFullWindowActionTrigled() {
    ui->MainShower->setWindowFlags(Qt::Window);
    viewerWidget->setWindowFlags(Qt::Window);
    ui->MainShower->showFullScreen();
    viewerWidget->showFullScreen();
}

void MainView::onExitFullWindowWidget() {
    viewerWidget->setWindowFlags(Qt::SubWindow);
    ui->MainShower->setWindowFlags(Qt::SubWindow);
    ui->MainShower->showNormal();
    viewerWidget->showNormal();
}

void MainView::onButtonFollowClick(bool on) {
    emit followCurrentModel(on);
    MCManipulator* manipulator = viewerWidget->mainManipulator.get();
    if (!manipulator)
        return;
    if (on) {
        manipulator->followBase = manipulator->horizontalPan;
        manipulator->followMode = true;
    } else {
        manipulator->followMode = false;
    }
}

void MainView::mouseMoveEvent(QMouseEvent* event) {
    if (viewerWidget)
        viewerWidget->handleMouseMove(event);
}
