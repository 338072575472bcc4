#pragma once
// The width a header section needs as the style draws it: the text, the style's margins, the
// theme's padding and a sort indicator, not the text's advance alone. GUI thread.

class QHeaderView;

int headerSectionNeed(const QHeaderView* header, int section);
