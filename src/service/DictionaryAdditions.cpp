/*
 * Reads loosely typed dictionary values, such as decoded JSON, as strings, numbers, booleans and
 * times, and stores values as strings. The getters look up the key, settle the missing and null
 * cases, then pass the value on to be read. The numeric and boolean readers branch on the stored
 * type: numbers convert directly, text is scanned by hand, and what is neither gives zero or
 * false. Errors are not reported, so a caller cannot tell unreadable text from a real zero.
 */
#include "service/DictionaryAdditions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <time.h>

namespace Additions {
namespace {

// Created once and kept for the life of the process. Parsing with it keeps "." as the decimal
// point whatever locale the process has set.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

// Direct access to the value a variant holds, for a caller that has checked
// its type: no conversion and no copy through the meta type.
template <typename T> const T& held(const QVariant& value)
{
    // The reference points into the variant and must not outlive it.
    return *static_cast<const T*>(value.constData());
}

// The text of a string-like value, or a null QString when the value is not
// a string.
QString textOf(const QVariant& value)
{
    const int id = value.typeId();
    if (id == QMetaType::QString)
        return held<QString>(value);
    if (id == QMetaType::QByteArray)
        return QString::fromUtf8(held<QByteArray>(value));
    return QString();
}

// The decimal prefix of text as C's numeric readers see it: leading white
// space skipped, then sign, digits and (when allowFraction) a fraction and
// exponent. Empty when there are no digits.
QByteArray numericPrefix(const QString& text, bool allowFraction)
{
    // With allowFraction, " -12.5e3x" gives "-12.5e3"; without it, "-12". Only ASCII digits,
    // signs, the point and the exponent get through, so "nan" yields nothing and "0x10" yields "0"
    // before the C readers see them.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    QByteArray out;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        out.append(char(text.at(i++).unicode()));
    auto isDigit = [&](qsizetype k) { return k < n && text.at(k) >= u'0' && text.at(k) <= u'9'; };
    bool digits = false;
    while (isDigit(i)) {
        out.append(char(text.at(i++).unicode()));
        digits = true;
    }
    if (allowFraction) {
        if (i < n && text.at(i) == u'.') {
            qsizetype k = i + 1;
            QByteArray frac(".");
            while (isDigit(k)) {
                frac.append(char(text.at(k++).unicode()));
                digits = true;
            }
            // "5." and ".5" are both kept, but a lone "." has no digit on either side and is left
            // out.
            if (frac.size() > 1 || digits) {
                out.append(frac);
                i = k;
            }
        }
        if (digits && i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
            qsizetype k = i + 1;
            QByteArray exp("e");
            if (k < n && (text.at(k) == u'+' || text.at(k) == u'-'))
                exp.append(char(text.at(k++).unicode()));
            // The exponent counts only if it has a digit; "1e+" therefore reads as "1".
            if (isDigit(k)) {
                while (isDigit(k))
                    exp.append(char(text.at(k++).unicode()));
                out.append(exp);
                i = k;
            }
        }
    }
    return digits ? out : QByteArray();
}

qint64 readLongLong(const QString& text)
{
    const QByteArray prefix = numericPrefix(text, false);
    if (prefix.isEmpty())
        return 0;
    // strtoll saturates on overflow, as the platform's reader does.
    return std::strtoll(prefix.constData(), nullptr, 10);
}

double readDouble(const QString& text)
{
    const QByteArray prefix = numericPrefix(text, true);
    if (prefix.isEmpty())
        return 0.0;
    return strtod_l(prefix.constData(), nullptr, cLocale());
}

template <typename Int> Int saturatingFromDouble(double d)
{
    // A NaN passes neither comparison below, and casting it to an integer is undefined.
    if (std::isnan(d))
        return 0;
    // For qint64 the maximum rounds up to 2^63 as a double, so the test must be >= : 2^63 itself
    // does not fit and must not reach the cast.
    if (d >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (d <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(d);
}

}  // namespace

bool isNull(const QVariant& value)
{
    // Matches the type that Qt gives a decoded JSON null; an invalid variant does not count as
    // null here.
    return value.typeId() == QMetaType::Nullptr;
}

bool isAbsent(const QVariant& value)
{
    if (!value.isValid())
        return true;
    // A null QString is absent, while an empty but non-null one is a value and is kept.
    return value.typeId() == QMetaType::QString && held<QString>(value).isNull();
}

QString stringForm(const QVariant& value)
{
    const int id = value.metaType().id();
    switch (id) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::QString:
        return held<QString>(value);
    // This is ordinary text to whoever receives it, so callers that want a default must test
    // isNull first.
    case QMetaType::Nullptr:
        return QStringLiteral("<null>");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double: 0.1 gives "0.1", without trailing
        // noise.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QVariantMap:
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Compact));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

void setString(QVariantMap& dict, const QVariant& value, const QString& key)
{
    // An absent value leaves an entry already under the key as it was. A JSON null is not absent
    // and is stored as "<null>".
    if (isAbsent(value))
        return;
    dict.insert(key, stringForm(value));
}

QVariant getStringValueForKey(const QVariantMap& dict, const QString& key, const QVariant& defaultValue)
{
    const auto it = dict.constFind(key);
    // Missing and null both give the default here, unlike in the typed number getters. Whatever
    // else is stored comes back unconverted, number or list included.
    if (it == dict.constEnd() || isNull(it.value()))
        return defaultValue;
    return it.value();
}

QString stringValueForKey(const QVariantMap& dict, const QString& key, const QString& defaultValue)
{
    const auto it = dict.constFind(key);
    if (it == dict.constEnd())
        return defaultValue;
    const QVariant& value = it.value();
    // A stored string is returned as it is, even when empty; the default does not replace it.
    if (value.typeId() == QMetaType::QString)
        return held<QString>(value);
    if (isNull(value))
        return defaultValue;
    return stringForm(value);
}

qint64 longLongValue(const QVariant& value)
{
    const int id = value.typeId();
    // The decoder's integer kind, read without a conversion.
    if (id == QMetaType::LongLong)
        return held<qint64>(value);
    // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3; 1e30 gives the largest
    // qint64.
    if (isFloatType(id))
        return saturatingFromDouble<qint64>(value.toDouble());
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return static_cast<qint64>(value.toULongLong());
    if (isNumberType(id))
        return value.toLongLong();
    const QString text = textOf(value);
    return text.isNull() ? 0 : readLongLong(text);
}

int intValue(const QVariant& value)
{
    const int id = value.typeId();
    // The kind of value decides what happens outside 32 bits: the integer 4294967297 keeps its low
    // 32 bits and gives 1, while the same number as a double or as text gives 2147483647.
    if (id == QMetaType::LongLong)
        return static_cast<int>(held<qint64>(value));  // a number converts as C converts it
    if (isFloatType(id))
        return saturatingFromDouble<int>(value.toDouble());
    if (isNumberType(id))
        return static_cast<int>(longLongValue(value));  // a number converts as C converts it
    const QString text = textOf(value);
    if (text.isNull())
        return 0;
    // Read at 64 bits first, so that the range tests see the real size: "3000000000" becomes
    // 2147483647.
    const qint64 v = readLongLong(text);
    // A string reading saturates at the 32-bit range.
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double doubleValue(const QVariant& value)
{
    const int id = value.typeId();
    if (id == QMetaType::Double)
        return held<double>(value);
    if (isNumberType(id))
        return value.toDouble();
    const QString text = textOf(value);
    return text.isNull() ? 0.0 : readDouble(text);
}

bool boolValue(const QVariant& value)
{
    const int id = value.metaType().id();
    // Compared as a double so that 0.5 counts as true.
    if (isFloatType(id))
        return value.toDouble() != 0.0;
    if (isNumberType(id))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    const QString text = textOf(value);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // Sign and leading zeros are skipped, and the next character decides: "-007" stops at 7 and is
    // true, "yes" is true, "no" and "000" are false. In "0.5" it stops at the point, which is
    // false. Null and containers have no text and are false too.
    while (i < n && text.at(i) == u'0')
        ++i;
    if (i >= n)
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

namespace {

// A typed getter: zero (false) for a missing entry, the default for the
// JSON null, otherwise the value's reading.
template <typename T>
T readValueForKey(const QVariantMap& dict, const QString& key, T defaultValue, T (*read)(const QVariant&))
{
    // T comes from both the default and the reader, so a getter that pairs different types does
    // not compile.
    const auto it = dict.constFind(key);
    if (it == dict.constEnd())
        return T();
    return isNull(it.value()) ? defaultValue : read(it.value());
}

}  // namespace

int getIntValueForKey(const QVariantMap& dict, const QString& key, int defaultValue)
{
    // With a default of 7, an entry holding null gives 7, but a dictionary without the key gives
    // 0.
    return readValueForKey(dict, key, defaultValue, intValue);
}

qint64 getLongLongValueValueForKey(const QVariantMap& dict, const QString& key, qint64 defaultValue)
{
    return readValueForKey(dict, key, defaultValue, longLongValue);
}

double getDoubleValueForKey(const QVariantMap& dict, const QString& key, double defaultValue)
{
    return readValueForKey(dict, key, defaultValue, doubleValue);
}

bool getBoolValueForKey(const QVariantMap& dict, const QString& key, bool defaultValue)
{
    return readValueForKey(dict, key, defaultValue, boolValue);
}

std::time_t getTimeValueForKey(const QVariantMap& dict, const QString& key, std::time_t defaultValue)
{
    const auto it = dict.constFind(key);
    if (it == dict.constEnd() || isNull(it.value()))
        return defaultValue;
    // Any value is parsed through its text, so a bare number of seconds matches neither format and
    // gives the default.
    const QByteArray text = stringForm(it.value()).toUtf8();
    // The two layouts are "Tue Mar 01 12:00:00 +0800 2011" and "Tue, 01 Mar 2011 12:00:00 +0800".
    // tm is cleared for each try, so a failed one leaves nothing behind.
    for (const char* format : {"%a %b %d %H:%M:%S %z %Y", "%a, %d %b %Y %H:%M:%S %z"}) {
        struct tm tm = {};
        // English day and month names whatever the process locale is.
        if (strptime_l(text.constData(), format, &tm, cLocale()) == nullptr)
            continue;
        // The text's own zone offset decides the instant.
        const long offset = tm.tm_gmtoff;
        // timegm takes the fields as UTC, so the offset is subtracted: 12:00:00 +0800 has an
        // offset of 28800 seconds and becomes 04:00:00 UTC. The offset is copied beforehand
        // because timegm may rewrite tm.
        return timegm(&tm) - offset;
    }
    return defaultValue;
}

}  // namespace Additions
