// The query and number readers of the market web site: page numbers,
// quantities and form-encoded query strings as any client may send them.
#include "server/http/FormParser.h"
#include "server/services/MarketService.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    (void)MarketService::parsePage(text);
    (void)MarketService::parseQuantity(text);
    FormParser::Limits limits;
    limits.maxBodyBytes = 64 * 1024;
    (void)FormParser::parseUrlEncoded(bytes, limits);
    return 0;
}
