/*
 * Gives a new row its default display name, and tells body rows from finger rows by sensor type.
 */
#include "ConnectionEntry.h"

#include "SharedDefs.h"
#include "tvusbRecords.h"

// "部位" in GBK.
static const char DefaultNodeName[] = "\xB2\xBF\xCE\xBB";

ConnectionEntry::ConnectionEntry() : nodeName(fromGbk(DefaultNodeName)) {}

uint32_t ConnectionEntry::nodeKind() const {
    return sensorType < BoneNames.size() ? 0u : NodeAddress::FingerKind;
}
