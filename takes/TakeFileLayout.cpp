/*
 * Sorts a file's last 8 bytes into trailer, cut-off record or neither, testing in that order.
 */
#include "TakeFileLayout.h"

namespace TakeFileLayout {

EndBytes classifyEnd(const unsigned char* last8, bool anyRecord, double lastRecordTime) {
    const int32_t lowWord = recordNameField(last8);
    if (lowWord >= 1 && lowWord <= MaxNameField)
        return EndBytes::CutRecord;
    const double end = decodeTrailer(last8);
    // NaN fails the range test; 12.3456 fails the millisecond test and gives Neither.
    if (!(end >= 0.0 && end <= LongestEndTime) || endTimeOf(end) != end)
        return EndBytes::Neither;
    if (anyRecord && end < endTimeOf(lastRecordTime))
        return EndBytes::Neither;
    return EndBytes::Trailer;
}

} // namespace TakeFileLayout
