/*
 * Builds the tool strip above the 3D view widget, which fills the MainShower container, and wires
 * the menus and grab buttons to that widget. Each pair of menu actions is checked to match the
 * layout or mode last chosen. Every mode change goes through setMode, which hands the switch to
 * the replay link once setReplayActors has given one. Full window turns the container and the view
 * widget into full-screen windows until the view widget emits ExitFullWindowWidget.
 */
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
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

namespace {

// The form's width, or what the longest of the texts the button shows needs beside its menu arrow
// in the theme's font.
void widenToFit(QPushButton* button, const QStringList& texts) {
    // Polished first so that sizeHint measures with the style sheet's font. Each text is set only
    // to be measured, and the shown text is put back before the width is fixed.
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

    // The view widget fills MainShower through a grid with no spacing or margins.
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
    connect(ui->MainViewAct, &QAction::triggered, this, &MainView::onOneViewActionTrigled);
    viewMenu->addAction(ui->fourViewAct);
    connect(ui->fourViewAct, &QAction::triggered, this, &MainView::onFourViewActionTrigled);
    viewMenu->addAction(ui->FullWindow);
    connect(ui->FullWindow, &QAction::triggered, this, &MainView::onFullWindowActionTrigled);
    ui->viewStyleBtn->setMenu(viewMenu);
    // Measured after setMenu so that the hint includes the menu arrow. The mode button is measured
    // with both texts setMode writes, so its width stays the same when the mode changes.
    widenToFit(ui->viewStyleBtn, {ui->viewStyleBtn->text()});
    widenToFit(ui->modeButton, {ui->modeButton->text(), fromGbk("\xca\xb5\xca\xb1\xc4\xa3\xca\xbd"),
                                fromGbk("\xbb\xd8\xb7\xc5\xc4\xa3\xca\xbd")});

    ui->MainViewAct->setChecked(true);
    ui->fourViewAct->setChecked(false);
    // Applied directly rather than through the slot, so no debug line is written at start-up.
    viewerWidget->viewManager->oneViewLayout();

    connect(ui->rollButton, &QPRButton::pressedBtn, viewerWidget, &ViewerWidget::onButtonRollPressed);
    connect(ui->rollButton, &QPRButton::releasedBtn, viewerWidget, &ViewerWidget::onButtonRollReleased);
    connect(ui->moveButton, &QPRButton::pressedBtn, viewerWidget, &ViewerWidget::onButtonMovePressed);
    connect(ui->moveButton, &QPRButton::releasedBtn, viewerWidget, &ViewerWidget::onButtonMoveReleased);
    connect(ui->scaleButton, &QPRButton::pressedBtn, viewerWidget, &ViewerWidget::onButtonScalePressed);
    connect(ui->scaleButton, &QPRButton::releasedBtn, viewerWidget, &ViewerWidget::onButtonScaleReleased);
    connect(viewerWidget, &ViewerWidget::ExitFullWindowWidget, this, &MainView::onExitFullWindowWidget);
    connect(ui->followButton, &QToolButton::clicked, this, &MainView::onButtonFollowClick);
    connect(ui->_ReplayModelAction, &QAction::triggered, this, &MainView::onReplayModel);
    connect(ui->_NormalModelAction, &QAction::triggered, this, &MainView::onNormalModel);

    replayMode = 0;
}

MainView::~MainView() {
    // Deleted while MainShower, its parent from the form, still exists; a deleted child leaves its
    // parent, so the form's teardown does not delete it a second time.
    delete viewerWidget;
    viewerWidget = nullptr;
    delete ui;
}

QPushButton* MainView::modeButton() const {
    return ui->modeButton;
}

QAction* MainView::liveModeAction() const {
    return ui->_NormalModelAction;
}

QAction* MainView::replayModeAction() const {
    return ui->_ReplayModelAction;
}

QPushButton* MainView::viewStyleButton() const {
    return ui->viewStyleBtn;
}

QAction* MainView::oneViewAction() const {
    return ui->MainViewAct;
}

QAction* MainView::fourViewAction() const {
    return ui->fourViewAct;
}

QAction* MainView::fullWindowAction() const {
    return ui->FullWindow;
}

QPRButton* MainView::rollButton() const {
    return ui->rollButton;
}

QPRButton* MainView::moveButton() const {
    return ui->moveButton;
}

QPRButton* MainView::scaleButton() const {
    return ui->scaleButton;
}

QToolButton* MainView::followButton() const {
    return ui->followButton;
}

QWidget* MainView::toolStrip() const {
    return ui->widget;
}

QWidget* MainView::centralArea() const {
    return ui->centerWdiget;
}

QHBoxLayout* MainView::showerLayout() const {
    return ui->horizontalLayout_2;
}

QWidget* MainView::viewShower() const {
    return ui->MainShower;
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
    // Without a replay link, only the button, the actions and replayMode change. setReplayActors
    // does not pass the current mode on to a link it receives later.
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
    // Both widgets become top-level windows before going full screen. onExitFullWindowWidget turns
    // them back into sub-windows in the reverse order.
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
    // Emitted before the manipulator check, so the signal goes out even when there is no main
    // manipulator.
    emit followCurrentModel(on);
    MCManipulator* manipulator = viewerWidget->mainManipulator.get();
    if (!manipulator)
        return;
    if (on) {
        // The current horizontal pan is stored as followBase each time following starts. Turning
        // following off leaves followBase unchanged.
        manipulator->followBase = manipulator->horizontalPan;
        manipulator->followMode = true;
    } else {
        manipulator->followMode = false;
    }
}

void MainView::mouseMoveEvent(QMouseEvent* event) {
    // Passed on unchanged; once viewerWidget is null, moves are ignored.
    if (viewerWidget)
        viewerWidget->handleMouseMove(event);
}
