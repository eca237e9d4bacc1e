/*
 * Converts between QVariant values and property lists through libplist, and reads and writes them
 * as files. Reading goes from bytes through the NUL check to a libplist tree and then toVariant();
 * writing goes through fromVariant() and toXml() to the file. An invalid QVariant, a null node or
 * an empty byte array means failure along the way, and one element that cannot be converted
 * rejects the whole list. The overloads taking Limits accept XML only and bound its size, nesting
 * and number of values before converting; the others also read binary lists.
 */
#include "foundation/PropertyList.h"

#include "foundation/Paths.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime d(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return d;
}

// What a written file may be opened by: its owner.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// plist_free() frees a node with its children, so a Node may hold only the root of a tree. Nodes
// got from an array or a dict belong to their parent and stay plain pointers.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Strings handed out by libplist are malloc'ed.
QString takeString(char* s)
{
    QString out = s ? QString::fromUtf8(s) : QString();
    std::free(s);
    return out;
}

// Calls itself for each nested value and only borrows the node. An invalid result passes up
// through every level, so an array with one unsupported element gives an invalid QVariant, not a
// shorter list.
QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        // Negative integers are kept in two's complement.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The 64 bits are taken as signed: 18446744073709551615 becomes -1, and fromVariant()
        // casts -1 back to the same bits.
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        // By pointer and length: plist_get_string_val asserts on a string
        // holding a NUL character, which ends the program. Such a string
        // cannot be written back either, so the list is corrupt.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        // Missing text counts as an empty string, which is a valid QVariant and so does not reject
        // the list around it.
        if (!s)
            return QVariant(QStringLiteral(""));
        if (std::memchr(s, 0, length))
            return QVariant();
        return QVariant(QString::fromUtf8(s, qsizetype(length)));
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        QByteArray bytes(data ? data : "", data ? qsizetype(length) : 0);
        std::free(data);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Anything below a millisecond is dropped. With sec 86400 and usec 500000 this gives
        // 86400500 ms, which is 2001-01-02 00:00:00.500 UTC.
        const qint64 ms = qint64(sec) * 1000 + usec / 1000;
        return QVariant(referenceDate().addMSecs(ms));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i));
            if (!v.isValid())
                return QVariant();
            list.append(v);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // A null value marks the end of the dict. The key is a copy to be freed, the value still
        // belongs to the dict, and the iterator has to be freed on both ways out of the loop.
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            const QString k = takeString(key);
            QVariant v = toVariant(value);
            if (!v.isValid()) {
                std::free(it);
                return QVariant();
            }
            map.insert(k, v);
        }
        std::free(it);
        return QVariant(map);
    }
    default:  // keys outside a dict, keyed-archive uids: not ours
        return QVariant();
    }
}

// A NUL byte, or a character reference to U+0000 ("&#0;", "&#x00;", ...).
bool holdsNul(const QByteArray& xml)
{
    if (xml.contains('\0'))
        return true;
    // Only zeros may stand before the semicolon, so "&#10;" and "&#x0A;" pass. The bytes are
    // matched without parsing, so such a reference inside a comment or CDATA also refuses the
    // list.
    static const QRegularExpression nulReference(QStringLiteral("&#(?:[xX]0*|0+);"));
    return nulReference.match(QString::fromLatin1(xml)).hasMatch();
}

// Builds a new tree that the caller owns, or returns null when any part has no property list form.
// The exact type is not kept: through toVariant() an int comes back as qint64, a float as double
// and a QDate as a QDateTime.
plist_t fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::ULongLong: {
        // Read back as qint64: larger values do not survive the trip.
        const qulonglong u = value.toULongLong();
        // For example, 9223372036854775808 would come back as -9223372036854775808, so it is
        // refused.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // A plain date becomes midnight UTC, so the local time zone cannot move it to another day.
        const QDateTime dt = value.typeId() == QMetaType::QDate
            ? QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc())
            : value.toDateTime();
        if (!dt.isValid())
            return nullptr;
        const qint64 ms = referenceDate().msecsTo(dt);
        qint64 sec = ms / 1000;
        qint64 msRest = ms % 1000;
        // Division rounds toward zero, but the fraction has to be positive. For 1500 ms before the
        // reference date, sec is -1 and msRest -500; they become -2 and 500, and toVariant() gets
        // -2000 + 500 = -1500 again.
        if (msRest < 0) {
            sec -= 1;
            msRest += 1000;
        }
        // libplist takes 32-bit seconds here, which reaches from December 1932 to January 2069.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(msRest * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // Node frees the half-built array if a child fails. Appending hands each child to the
        // array, and release() hands the finished tree to the caller.
        Node array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t child = fromVariant(item);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Node dict(plist_new_dict());
        // A QVariantHash is turned into a map too, so its keys are added in sorted order rather
        // than in hash order.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = fromVariant(it.value());
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        return nullptr;
    }
}

bool isContainer(QStringView element)
{
    return element == u"array" || element == u"dict";
}

// The nesting and the number of values of an XML property list, counted on
// the text as a stream (no tree is built), before libplist reads it.
bool textWithinLimits(const QByteArray& xml, const PropertyList::Limits& limits)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    int values = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"plist" || name == u"key")
                continue;
            // Keys and the plist wrapper do not count, but containers do: an array of two integers
            // is three values at depth 1, so a limit of two values refuses it at the second
            // integer.
            if (++values > limits.values)
                return false;
            if (isContainer(name) && ++depth > limits.depth)
                return false;
        } else if (token == QXmlStreamReader::EndElement && isContainer(reader.name())) {
            // Leaving a container lowers the depth, so containers side by side do not add up; only
            // nested ones do.
            --depth;
        }
    }
    // A parse error also ends the loop, so text that is not well-formed or stops early is refused
    // here.
    return !reader.hasError();
}

// The same on the tree libplist built, without recursion: what the value
// conversion walks is bounded whatever the text looked like.
bool treeWithinLimits(plist_t root, const PropertyList::Limits& limits)
{
    // A stack of nodes with their depths takes the place of recursion, so a deeply nested tree
    // cannot use up the call stack. The root container has depth 1, as in textWithinLimits().
    std::vector<std::pair<plist_t, int>> pending{{root, 1}};
    int values = 0;
    while (!pending.empty()) {
        // Copied, not referenced, because pop_back() and the later emplace_back() calls would
        // leave a reference dangling.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (++values > limits.values)
            return false;
        const plist_type type = plist_get_node_type(node);
        // Plain values leave before the depth check. With a depth limit of 1, an array holding 5
        // passes although the 5 is queued at depth 2, while an array inside an array is refused.
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        if (depth > limits.depth)
            return false;
        if (type == PLIST_ARRAY) {
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i)
                pending.emplace_back(plist_array_get_item(node, i), depth + 1);
            continue;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t value = nullptr;
            // With no place given for the key, there is no key copy to free.
            plist_dict_next_item(node, it, nullptr, &value);
            if (!value)
                break;
            pending.emplace_back(value, depth + 1);
        }
        std::free(it);
    }
    return true;
}

// An empty file and a refused one both give an empty array; ok tells them apart. With a limit of
// 100, a file of 250 bytes is read up to byte 101 and then refused.
QByteArray readBytes(const QString& path, qint64 maxBytes, bool* ok)
{
    *ok = false;
    QFile file;
    if (!Paths::openRegularFile(file, path))
        return QByteArray();
    // One byte more than allowed tells an over-long file (or one that grows
    // while it is read) from one at the limit.
    const QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > maxBytes)
        return QByteArray();
    *ok = true;
    return data;
}

QVariant readFile(const QString& path)
{
    QFile file;
    if (!Paths::openRegularFile(file, path))
        return QVariant();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QVariant();
    return PropertyList::fromData(data);
}

}  // namespace

// An empty result means the value could not be converted, which writeToFile() relies on.
QByteArray PropertyList::toXml(const QVariant& value)
{
    Node root(fromVariant(value));
    if (!root)
        return QByteArray();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // Copies the text, since libplist's buffer is freed on the next line.
    QByteArray out(xml ? xml : "", xml ? qsizetype(length) : 0);
    plist_to_xml_free(xml);
    return out;
}

QVariant PropertyList::fromData(const QByteArray& data)
{
    // libplist takes 32-bit lengths, so larger data is refused before the casts below could cut
    // its size short.
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return QVariant();
    // libplist asserts (and so ends the program) when asked for a string or
    // a key that holds a NUL character. Such a list cannot be written back
    // and is corrupt; it is refused before any text is asked for. A binary
    // list is read through its XML form, in which a NUL shows.
    QByteArray xml = data;
    if (plist_is_binary(data.constData(), uint32_t(data.size()))) {
        plist_t bin = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &bin);
        // This tree lasts only for the block. The text made from it goes on in xml and is parsed
        // again below, so both formats pass the same NUL check and conversion.
        Node binRoot(bin);
        if (!binRoot)
            return QVariant();
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(binRoot.get(), &text, &length);
        xml = QByteArray(text, text ? qsizetype(length) : 0);
        plist_to_xml_free(text);
        if (xml.isEmpty())
            return QVariant();
    }
    if (holdsNul(xml))
        return QVariant();
    plist_t raw = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &raw);
    Node root(raw);
    if (!root)
        return QVariant();
    return toVariant(root.get());
}

QVariant PropertyList::fromData(const QByteArray& data, const Limits& limits)
{
    if (data.isEmpty() || data.size() > limits.bytes)
        return QVariant();
    // A binary list is refused outright because the limits are counted on XML text.
    if (plist_is_binary(data.constData(), uint32_t(data.size())) || holdsNul(data))
        return QVariant();
    // This has to come before plist_from_xml(), so that libplist builds no tree from text that is
    // too deep or too long.
    if (!textWithinLimits(data, limits))
        return QVariant();
    plist_t raw = nullptr;
    plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    Node root(raw);
    // The tree is checked before toVariant(), whose recursion goes as deep as the tree does.
    if (!root || !treeWithinLimits(root.get(), limits))
        return QVariant();
    return toVariant(root.get());
}

QVariant PropertyList::arrayWithContentsOfFile(const QString& path, const Limits& limits)
{
    bool ok = false;
    const QByteArray data = readBytes(path, limits.bytes, &ok);
    if (!ok)
        return QVariant();
    QVariant v = fromData(data, limits);
    // A root of another type counts as failure. An array without elements gives a valid empty
    // list, so callers can tell it from a file that could not be read.
    return v.typeId() == QMetaType::QVariantList ? v : QVariant();
}

QVariant PropertyList::propertyListWithContentsOfFile(const QString& path)
{
    // The root may be of any supported type here; the callers that need an array or a dict check
    // it themselves.
    return readFile(path);
}

QVariant PropertyList::arrayWithContentsOfFile(const QString& path)
{
    QVariant v = readFile(path);
    return v.typeId() == QMetaType::QVariantList ? v : QVariant();
}

QVariant PropertyList::dictionaryWithContentsOfFile(const QString& path)
{
    QVariant v = readFile(path);
    return v.typeId() == QMetaType::QVariantMap ? v : QVariant();
}

bool PropertyList::writeToFile(const QVariant& value, const QString& path, bool atomically)
{
    // The value is converted before any file is opened, so one that cannot be written leaves an
    // existing file as it was.
    const QByteArray xml = toXml(value);
    if (xml.isEmpty())
        return false;
    if (atomically) {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so any
        // earlier return keeps the old contents. The permissions are narrowed before the first
        // byte is written.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly))
            return false;
        if (file.write(xml) != xml.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    }
    QFile file(path);
    // Opening already empties the file, so after a failure from here on the old contents are gone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.setPermissions(kOwnerOnly))
        return false;
    const bool written = file.write(xml) == xml.size();
    // Closing flushes buffered data, and a full disk may show only then, so error() is asked
    // afterwards.
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
