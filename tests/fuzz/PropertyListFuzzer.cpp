// The property-list reader within the limits the search history reads its
// file with: that file may be anything, up to and past 1 MiB.
#include "foundation/PropertyList.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant v = PropertyList::fromData(bytes, PropertyList::Limits{});
    if (v.isValid()) {
        // What was read can be written again (or is refused cleanly).
        (void)PropertyList::toXml(v);
    }
    return 0;
}
