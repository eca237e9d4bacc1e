// The JSON decoding path of the service client: any bytes a server sends.
#include "service/JsonReader.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant v = JsonReader::read(bytes);
    // Walk what came back, so that every value built is touched.
    std::function<void(const QVariant&)> walk = [&](const QVariant& x) {
        if (x.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = x.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                (void)it.key().size();
                walk(it.value());
            }
        } else if (x.typeId() == QMetaType::QVariantList) {
            for (const QVariant& e : x.toList())
                walk(e);
        } else if (x.typeId() == QMetaType::QString) {
            (void)x.toString().toUtf8();
        }
    };
    walk(v);
    return 0;
}
