#include "HeaderFit.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOption>

namespace {

// The header's own option setup is protected; a derived class may name it for any header.
struct SectionProbe : QHeaderView {
    static void init(const QHeaderView* header, QStyleOptionHeader* option) {
        (header->*&SectionProbe::initStyleOption)(option);
    }
};

} // namespace

int headerSectionNeed(const QHeaderView* header, int section) {
    if (!header || !header->model() || section < 0 || section >= header->count())
        return 0;
    const_cast<QHeaderView*>(header)->ensurePolished(); // the theme's font and padding
    const Qt::Orientation orientation = header->orientation();
    const QAbstractItemModel* model = header->model();
    const QVariant hint = model->headerData(section, orientation, Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize().width();
    QStyleOptionHeader option;
    SectionProbe::init(header, &option);
    option.section = section;
    const QVariant font = model->headerData(section, orientation, Qt::FontRole);
    QFont drawn = font.isValid() && font.canConvert<QFont>() ? font.value<QFont>() : header->font();
    // The style draws a section's title bold only while the section is highlighted. The header's
    // own measure takes bold always: for a header that never highlights, a few pixels more than
    // its titles are ever drawn with.
    if (header->highlightSections())
        drawn.setBold(true);
    option.fontMetrics = QFontMetrics(drawn);
    option.text = model->headerData(section, orientation, Qt::DisplayRole).toString();
    const QVariant decoration = model->headerData(section, orientation, Qt::DecorationRole);
    option.icon = decoration.value<QIcon>();
    if (option.icon.isNull())
        option.icon = decoration.value<QPixmap>();
    if (header->isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}
