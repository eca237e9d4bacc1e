// The property-list reader: the search-history file may be anything.
#include "PropertyList.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant v = PropertyList::fromData(bytes);
    if (v.isValid()) {
        // What was read can be written again (or is refused cleanly).
        (void)PropertyList::toXml(v);
    }
    return 0;
}
