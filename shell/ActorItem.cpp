#include "ActorItem.h"

#include "SharedDefs.h"

// "未校准" in GBK.
static const char NotCalibrated[] = "\xCE\xB4\xD0\xA3\xD7\xBC";

ActorItem::ActorItem(uint package, const QString& name)
    : packageNumber(package), actorName(name), calibration(fromGbk(NotCalibrated)) {}
