#include "ProgramFileDialog.h"

#include "DisabledReason.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <iterator>

#include <unistd.h>

namespace {

// Qt's file model writes sizes and dates by the machine's locale (the environment's LC_TIME,
// LC_ALL or LANG), which the program's own locale does not reach: under "C" the dates of a
// Chinese dialog read "16 Dec 2026". This view of the model writes them by the program's locale
// and leaves everything else, sorting included, to the model.
class ProgramLocaleFiles : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == 1)
            return files->isDir(file) ? QString() : QLocale().formattedDataSize(files->size(file));
        const QDateTime modified = files->lastModified(file);
        return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
    }
};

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
// gives each column the room of its title and of what the list writes in it, and on the dialog's
// first show, when its layout has given the list its width, widens the dialog until the list
// holds them all, as far as the screen allows; on a screen too narrow the names give up the rest
// (they elide). The side bar gets the width of its places.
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
        const QLocale program;
        const QDateTime widestDate(QDate(2026, 12, 28), QTime(23, 59, 59));
        const int iconRoom = list->iconSize().isValid()
                                 ? list->iconSize().width()
                                 : list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
        const int contents[] = {
            cellWidth(list, {QStringLiteral("20261216_123456_Actor10.RAW")}) + iconRoom,
            cellWidth(list, {program.formattedDataSize(999), program.formattedDataSize(1023 * 1024 - 1),
                             program.formattedDataSize(1000LL * 1024 * 1024 - 1)}),
            cellWidth(list, {QApplication::translate("QFileDialog", "Folder", "All other platforms"),
                             QApplication::translate("QFileDialog", "%1 File").arg(QStringLiteral("RAW")),
                             QApplication::translate("QFileDialog", "File")}),
            cellWidth(list, {program.toString(widestDate, QLocale::ShortFormat)}),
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

// The patterns of the filter the dialog shows ("Takes (*.raw *.RAW)" or "*.raw *.RAW").
QStringList filterPatterns(const QFileDialog& dialog) {
    QString filter = dialog.selectedNameFilter();
    const int open = filter.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && filter.endsWith(QLatin1Char(')')))
        filter = filter.mid(open + 1, filter.size() - open - 2);
    return filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Whether the dialog's list shows the file: its filter takes the name (as the list matches it,
// case-sensitively) and, hidden, the dialog shows hidden files.
bool typeShown(const QFileDialog& dialog, const QString& fileName) {
    const QStringList patterns = filterPatterns(dialog);
    if (patterns.isEmpty())
        return true;
    for (const QString& pattern : patterns)
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                .match(fileName)
                .hasMatch())
            return true;
    return false;
}

// Why the dialog's open, save or choose button is grey now, in the states Qt greys it in: read
// from what is typed or picked, so that it holds for the name the user sees in the field.
QString whyNoAccept(const QFileDialog& dialog) {
    const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = edit ? edit->text() : QString();
    const QStringList files = dialog.selectedFiles();
    const bool folderWanted = dialog.fileMode() == QFileDialog::Directory;
    const bool hiddenShown = dialog.filter().testFlag(QDir::Hidden);
    // The name as the user gave it: what is typed, else the picked entry's name.
    const auto named = [&typed](const QFileInfo& info) { return typed.isEmpty() ? info.fileName() : typed; };
    if (dialog.acceptMode() == QFileDialog::AcceptSave && !folderWanted) {
        if (typed.isEmpty())
            return QString::fromUtf8("请先输入文件名");
        const QFileInfo info(files.value(0));
        const long longest = ::pathconf(QFile::encodeName(info.path()).constData(), _PC_NAME_MAX);
        if (longest >= 0 && info.fileName().size() > longest)
            return QString::fromUtf8("文件名过长，最多 %1 个字符").arg(longest);
        return QString::fromUtf8("无法保存为“%1”").arg(typed);
    }
    if (files.isEmpty() || files.value(0).isEmpty())
        return folderWanted ? QString::fromUtf8("请先选择一个文件夹")
                            : QString::fromUtf8("请先选择文件或输入文件名");
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString name = named(info);
        if (!info.exists())
            return folderWanted ? QString::fromUtf8("没有名为“%1”的文件夹").arg(name)
                                : QString::fromUtf8("没有名为“%1”的文件").arg(name);
        if (folderWanted && !info.isDir())
            return QString::fromUtf8("“%1”是文件，不是文件夹").arg(name);
        if (info.isHidden() && !hiddenShown)
            return info.isDir() ? QString::fromUtf8("“%1”是隐藏文件夹，不在列表中").arg(name)
                                : QString::fromUtf8("“%1”是隐藏文件，不在列表中").arg(name);
        if (!folderWanted && info.isFile() && !typeShown(dialog, info.fileName()))
            return QString::fromUtf8("“%1”不是 %2 类型的文件")
                .arg(name, filterPatterns(dialog).join(QLatin1Char(' ')));
    }
    return folderWanted ? QString::fromUtf8("无法选择“%1”").arg(typed)
                        : QString::fromUtf8("无法打开“%1”").arg(typed);
}

// Qt greys its dialog's buttons without a word: each says why, as every grey button of the
// program does.
void giveReasons(QFileDialog& dialog) {
    const struct {
        const char* button;
        const char* reason;
    } reasons[] = {
        {"backButton", "没有可后退的文件夹"},
        {"forwardButton", "没有可前进的文件夹"},
        {"toParentButton", "已在最上层文件夹"},
        {"newFolderButton", "不能在此文件夹中新建文件夹"},
    };
    for (const auto& r : reasons)
        if (auto* button = dialog.findChild<QAbstractButton*>(QLatin1String(r.button)))
            setDisabledReason(button, QString::fromUtf8(r.reason));
    if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        QFileDialog* owner = &dialog;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                setDisabledReason(button, [owner] { return whyNoAccept(*owner); });
    }
}

// The widget dialog, the program's language in its list and the widening on first show.
void prepare(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ProgramLocaleFiles(&dialog));
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        new FileListFit(&dialog, list);
    giveReasons(dialog);
}

QString run(QFileDialog& dialog) {
    prepare(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedUrls().value(0).toLocalFile();
}

} // namespace

namespace ProgramFileDialog {

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return run(dialog);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                             QFileDialog::Options options) {
    QFileDialog dialog(parent, caption, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    return run(dialog);
}

} // namespace ProgramFileDialog
