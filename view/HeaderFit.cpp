#include "HeaderFit.h"

#include <QHeaderView>

namespace {

// The header's own measure is protected; a derived class may name it for any header.
struct SectionProbe : QHeaderView {
    static int need(const QHeaderView* header, int section) {
        return (header->*&SectionProbe::sectionSizeFromContents)(section).width();
    }
};

} // namespace

int headerSectionNeed(const QHeaderView* header, int section) {
    if (!header || section < 0 || section >= header->count())
        return 0;
    const_cast<QHeaderView*>(header)->ensurePolished(); // the theme's font and padding
    return SectionProbe::need(header, section);
}
