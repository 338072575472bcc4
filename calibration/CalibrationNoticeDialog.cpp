#include "CalibrationNoticeDialog.h"

#include "GlobalObjectManage.h"
#include "MagneticCalibrationDialog.h"
#include "frameDataBuffer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char NoticeGroup[] = "MagneticCalibration";
const char NoticeKey[] = "NOTICE";

QLabel* placedLabel(QWidget* page, const char* name, const QRect& rect, const QString& text) {
    auto* label = new QLabel(text, page);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    return label;
}

} // namespace

CalibrationNoticeDialog::CalibrationNoticeDialog(QWidget* parent, QObject* actorOperations,
                                                 std::shared_ptr<TimerClock> clock)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CalibrationNoticeDialog"));
    setWindowTitle(tr("节点校准"));
    resize(980, 635);
    setMinimumSize(980, 600);
    setMaximumSize(980, 635);
    setModal(true);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);
    showCalibrationStepsWidget = new QTabWidget(this);
    showCalibrationStepsWidget->setObjectName(QStringLiteral("showCalibrationStepsWidget"));
    showCalibrationStepsWidget->setStyleSheet(
        QStringLiteral("QTabWidget::pane{\nborder-width:0px;\nborder-color:rgb(48, 104, 151);\nborder-style: "
                       "outset;\nbackground-color: rgb(132, 171, 208);                                    "
                       "background: transparent;}"));

    auto* tab8 = new QWidget;
    tab8->setObjectName(QStringLiteral("tab_8"));
    auto* layout2 = new QVBoxLayout(tab8);
    layout2->setSpacing(6);
    layout2->setContentsMargins(11, 11, 11, 11);
    auto* widget2 = new QWidget(tab8);
    widget2->setObjectName(QStringLiteral("widget_2"));
    auto* layout3 = new QVBoxLayout(widget2);
    layout3->setSpacing(6);
    layout3->setContentsMargins(11, 11, 11, 11);
    auto* label36 = new QLabel(widget2);
    label36->setObjectName(QStringLiteral("label_36"));
    label36->setPixmap(QPixmap(QStringLiteral("Resources/Images/welcome.png")));
    label36->setAlignment(Qt::AlignCenter);
    label36->setWordWrap(false);
    auto* label37 = new QLabel(tr("第一次使用该设备或到不同的地方去使用该设备时，请重新校准节点。"), widget2);
    label37->setObjectName(QStringLiteral("label_37"));
    QFont font(QStringLiteral("Aharoni"), 9);
    font.setBold(false);
    label37->setFont(font);
    label37->setAlignment(Qt::AlignCenter);
    layout3->addWidget(label36);
    layout3->addWidget(label37);
    layout2->addWidget(widget2);
    showCalibrationStepsWidget->addTab(tab8, tr("Tab 1"));

    auto* tab9 = new QWidget;
    tab9->setObjectName(QStringLiteral("tab_9"));
    placedLabel(tab9, "label_38", QRect(50, 50, 251, 16), tr("1、连接路由器：连接电源，用USB线连接电脑。"));
    placedLabel(tab9, "label_40", QRect(50, 110, 371, 16),
                tr("2、打开节点电源，等待所有节点连接到电脑。节点连接到电脑如图："));
    placedLabel(tab9, "label_39", QRect(500, 110, 131, 16), tr("3.节点校准操作示意图"));
    QLabel* label35 = placedLabel(tab9, "label_35", QRect(50, 150, 401, 321), QString());
    label35->setPixmap(QPixmap(QStringLiteral("Resources/Images/nodeLinked_Notice.png")));
    label35->setScaledContents(true);
    QLabel* label41 = placedLabel(tab9, "label_41", QRect(500, 150, 411, 321), QString());
    label41->setPixmap(QPixmap(QStringLiteral("Resources/Images/NodeCalibration_Notice.png")));
    label41->setScaledContents(true);
    showCalibrationStepsWidget->addTab(tab9, tr("Tab 2"));

    calibrationTab = new QWidget;
    calibrationTab->setObjectName(QStringLiteral("calibrationTab"));
    showCalibrationStepsWidget->addTab(calibrationTab, tr("页"));
    showCalibrationStepsWidget->setCurrentIndex(0);
    verticalLayout->addWidget(showCalibrationStepsWidget);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widget"));
    bar->setMinimumHeight(30);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setObjectName(QStringLiteral("horizontalLayout"));
    barLayout->setSpacing(6);
    const QMargins margins = barLayout->contentsMargins();
    barLayout->setContentsMargins(margins.left(), 0, 20, 0);
    notNoticeCheckBox = new QCheckBox(tr("不再提示"), bar);
    notNoticeCheckBox->setObjectName(QStringLiteral("notNoticeCheckBox"));
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(80, 25);
        return b;
    };
    preBtn = button("preBtn", tr("上一页"));
    nextBtn = button("nextBtn", tr("下一页"));
    finishBtn = button("finishBtn", tr("完成"));
    barLayout->addWidget(notNoticeCheckBox);
    barLayout->addStretch();
    barLayout->addWidget(preBtn);
    barLayout->addWidget(nextBtn);
    barLayout->addWidget(finishBtn);
    verticalLayout->addWidget(bar);

    preBtn->setEnabled(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    showCalibrationStepsWidget->tabBar()->hide();
    // Before the connections, so reading the setting writes nothing back.
    notNoticeCheckBox->setChecked(!noticeAtStart());
    magneticDialog = new MagneticCalibrationDialog(this, std::move(clock));
    magneticDialog->show();
    auto* pageLayout = new QVBoxLayout(calibrationTab);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(magneticDialog);

    connect(finishBtn, SIGNAL(clicked()), this, SLOT(onExit()));
    connect(preBtn, SIGNAL(clicked()), this, SLOT(onLastTab()));
    connect(nextBtn, SIGNAL(clicked()), this, SLOT(onNextTab()));
    connect(notNoticeCheckBox, SIGNAL(stateChanged(int)), this, SLOT(onChangeNoticeStatus(int)));
    if (actorOperations)
        connect(actorOperations, SIGNAL(CurrentActor(uint, QString)), magneticDialog,
                SLOT(onSetCurActor(uint, QString)));
    if (frameDataBuffer* buffer = GlobalObjectManage::instance()->frameBuffer)
        connect(buffer, SIGNAL(MagneticCalibrateStatus(uint, uint, bool)), magneticDialog,
                SLOT(onShowMagneticCalibrateStatus(uint, uint, bool)), Qt::QueuedConnection);
}

bool CalibrationNoticeDialog::noticeAtStart() {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    return settings
        .value(QStringLiteral("%1/%2").arg(QLatin1String(NoticeGroup), QLatin1String(NoticeKey)), false)
        .toBool();
}

void CalibrationNoticeDialog::onNextTab() {
    const int i = showCalibrationStepsWidget->currentIndex();
    if (i == 0)
        preBtn->setEnabled(true);
    else if (i == 1)
        nextBtn->setEnabled(false);
    if (i < showCalibrationStepsWidget->count() - 1)
        showCalibrationStepsWidget->setCurrentIndex(i + 1);
}

void CalibrationNoticeDialog::onLastTab() {
    const int i = showCalibrationStepsWidget->currentIndex();
    if (i == 2)
        nextBtn->setEnabled(true);
    else if (i == 1)
        preBtn->setEnabled(false);
    if (i > 0)
        showCalibrationStepsWidget->setCurrentIndex(i - 1);
}

void CalibrationNoticeDialog::onChangeNoticeStatus(int state) {
    QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
    settings.beginGroup(QLatin1String(NoticeGroup));
    settings.setValue(QLatin1String(NoticeKey), state != Qt::Checked);
    settings.endGroup();
}

void CalibrationNoticeDialog::onExit() {
    close();
}
