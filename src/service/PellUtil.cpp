#include "service/PellUtil.h"

#include "service/IcuText.h"

namespace PellUtil {
namespace {

bool isUnreserved(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
        || u == '_' || u == '~';
}

QString encode(const QString& string, const char* encoding, bool strict)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(string.size() * 3);
    qsizetype i = 0;
    while (i < string.size()) {
        if (isUnreserved(string.at(i))) {
            out.append(string.at(i));
            ++i;
            continue;
        }
        // A run of characters to escape, converted together so that
        // surrogate pairs stay whole. Every byte of the run is escaped, also
        // trail bytes that happen to be ASCII letters or digits.
        qsizetype end = i;
        while (end < string.size() && !isUnreserved(string.at(end)))
            ++end;
        const auto bytes = IcuText::encode(string.mid(i, end - i), encoding, strict);
        if (!bytes)
            return QString();
        for (const char b : *bytes) {
            const auto v = static_cast<unsigned char>(b);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[v >> 4]));
            out.append(QLatin1Char(hex[v & 0xF]));
        }
        i = end;
    }
    if (out.isNull())
        out = QStringLiteral("");
    return out;
}

}  // namespace

QString URLEncodedString(const QString& string)
{
    return encode(string, "GB18030", false);
}

QString URLEncodedStringWithEncoding(const QString& string, const char* encoding)
{
    return encode(string, encoding, true);
}

}  // namespace PellUtil
