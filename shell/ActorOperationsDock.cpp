#include "ActorOperationsDock.h"
#include "ui_ActorOperationsDock.h"

#include "ActorListDock.h"
#include "AnimationManager.h"
#include "CalibrationActorLink.h"
#include "ExportFileDialog.h"
#include "GlobalObjectManage.h"
#include "StandPosWidget.h"
#include "setBoneWidget.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

QVBoxLayout* pageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The widest of the texts in the file list's font, with the room a cell draws around its text.
int cellWidth(const QTreeView* list, const QStringList& texts) {
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return widest + 2 * margin + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
}

// Qt sizes the file list's columns for English titles and short dates, and the dialog for less
// than their sum: the list then needs a sideways scroll to show a file's type and date. This
// gives each column the room of its title and of what the file model writes in it (sizes and
// dates by the system's locale), and on the dialog's first show, when its layout has given the
// list its width, widens the dialog until the list holds them all, as far as the screen allows;
// on a screen too narrow the names give up the rest (they elide). The side bar gets the width of
// its places.
class FileListFit : public QObject {
public:
    FileListFit(QFileDialog* dialog, QTreeView* list) : QObject(dialog), dialog(dialog), list(list) {
        sizeColumns();
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog && event->type() == QEvent::Show) {
            dialog->removeEventFilter(this);
            fitDialog();
        }
        return false;
    }

private:
    void sizeColumns() {
        dialog->ensurePolished();
        QHeaderView* header = list->header();
        const QLocale system = QLocale::system();
        const QDateTime widestDate(QDate(2026, 12, 28), QTime(23, 59, 59));
        const int iconRoom = list->iconSize().isValid()
                                 ? list->iconSize().width()
                                 : list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
        const int contents[] = {
            cellWidth(list, {QStringLiteral("20261216_123456_Actor10.RAW")}) + iconRoom,
            cellWidth(list, {system.formattedDataSize(999), system.formattedDataSize(1023 * 1024 - 1),
                             system.formattedDataSize(1000LL * 1024 * 1024 - 1)}),
            cellWidth(list,
                      {QFileDialog::tr("Folder"), QFileDialog::tr("%1 File").arg(QStringLiteral("RAW"))}),
            cellWidth(list, {system.toString(widestDate, QLocale::ShortFormat)}),
        };
        columnsWidth = 0;
        for (int column = 0; column < header->count() && column < int(std::size(contents)); ++column) {
            const int width = std::max(header->sectionSizeHint(column), contents[column]);
            header->resizeSection(column, width);
            columnsWidth += width;
        }
        // The vertical scroll bar of a long folder and the list's frame.
        columnsWidth +=
            list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth();
    }

    void fitDialog() {
        const QScreen* screen = dialog->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // The side bar's places whole too (the home folder's name), unless they would take more
        // than a quarter of the dialog.
        auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        const int placesWidth =
            places ? places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                         places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places)
                   : 0;
        QSize size = dialog->size().boundedTo(room.size());
        int missing = 0;
        for (int step = 0; step < 4; ++step) {
            dialog->resize(size);
            if (splitter && places && splitter->count() == 2 && places->width() < placesWidth) {
                const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
                const int side = std::min(placesWidth, total / 4);
                splitter->setSizes({side, total - side});
            }
            missing = columnsWidth - list->width();
            if (missing <= 0 || size.width() >= room.width())
                break;
            size.setWidth(std::min(room.width(), size.width() + missing));
        }
        if (missing > 0) {
            QHeaderView* header = list->header();
            header->resizeSection(0, std::max(header->sectionSizeHint(0), header->sectionSize(0) - missing));
        }
        // The dialog centres itself over its parent with this size once its own show goes on.
    }

    QFileDialog* dialog;
    QTreeView* list;
    int columnsWidth = 0;
};

// The take file the user picks in Qt's own dialog, which the program's translation reaches and
// its theme draws like every other window of the program; empty when cancelled.
QString pickInFileDialog(QWidget* owner, const QString& caption, const QString& folder,
                         const QString& filter) {
    QFileDialog dialog(owner, caption, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        new FileListFit(&dialog, list);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

ActorOperationsDock::ActorOperationsDock(QWidget* parent)
    : QDockWidget(parent), ui(new Ui::ActorOperationsDock), pickTakeFile(pickInFileDialog) {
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
    // The bone page's fixed 450-pixel table would make the whole dock, and with it the window,
    // taller than a 768-pixel screen: on a short screen the page scrolls instead.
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
