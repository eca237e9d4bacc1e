/*
 * Converts between UTF-16 and a named encoding, with a new ICU converter for each call, so no
 * state carries over. Both directions open it, set how faults are handled, fill a worst-case
 * buffer and cut it to the length ICU reports. ICU failures become an empty optional.
 */
#include "service/IcuText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace IcuText {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return nullptr;
    return conv;
}

}  // namespace

std::optional<QByteArray> encode(const QString& text, const char* encoding, bool strict)
{
    Converter conv = open(encoding);
    if (!conv)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (strict) {
        // ICU substitutes by default; the stop callback makes an unwritable character a failure
        // status instead.
        ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    // Tested after opening, so an unknown encoding fails for empty text too.
    if (text.isEmpty())
        return QByteArray();
    // The macro gives (length + 10) * bytes per character: 3 units at 4 bytes reserve 52.
    const int capacity = UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(conv.get()));
    QByteArray out(capacity, Qt::Uninitialized);
    const int32_t written
        = ucnv_fromUChars(conv.get(), out.data(), capacity, reinterpret_cast<const UChar*>(text.utf16()),
                          static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.truncate(written);
    return out;
}

std::optional<QString> decode(const QByteArray& bytes, const char* encoding)
{
    Converter conv = open(encoding);
    if (!conv)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Without this, invalid bytes would become U+FFFD and the call would succeed.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    // Each byte gives at most two UTF-16 units.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    const int32_t written
        = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                        bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The count excludes any terminating NUL that ICU wrote.
    out.truncate(written);
    return out;
}

}  // namespace IcuText
