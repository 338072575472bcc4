// The floor of every text's size in pixels.

#include "Limits.h"

namespace sweep {

qreal textFloorPixels(int dpi) {
    // A point is 1/72 of an inch.
    return TextFloorPoints * dpi / 72.0;
}

} // namespace sweep
