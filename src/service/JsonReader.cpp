#include "service/JsonReader.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <QJsonObject>

#include <QJsonDocument>

#include <QJsonArray>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A parser keeps its buffers between documents; one per thread, and given
// back after a large document so that one big answer does not keep its
// buffers for the rest of the run.
constexpr size_t kKeptCapacity = 1 << 20;

// Keys and short texts repeat from record to record (units, provinces,
// dates, "0"): each distinct one becomes a QString once per document, and
// the values share it, as copies of one QString share their characters.
// Open addressing over the UTF-8 bytes, which stay in the parser's buffer
// while the tree is built.
class Interner {
public:
    static constexpr size_t kMaxShared = 48;  // longer texts are made each time

    // Valid until the next call.
    const QString& text(std::string_view raw)
    {
        if (raw.size() > kMaxShared) {
            m_long = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            return m_long;
        }
        const size_t h = hash(raw);
        for (size_t mask = m_capacity - 1, i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                if (2 * (m_count + 1) > m_capacity) {
                    grow();
                    return text(raw);
                }
                slot.used = true;
                slot.hash = h;
                slot.raw = raw;
                slot.text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
                ++m_count;
                return slot.text;
            }
            if (slot.hash == h && slot.raw == raw)
                return slot.text;
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        std::string_view raw;
        QString text;
        bool used = false;
    };
    static constexpr size_t kInline = 64;  // a page of records fits without an allocation

    static size_t hash(std::string_view raw)
    {
        // Eight bytes at a time, multiplied and rotated (as FxHash).
        constexpr uint64_t k = 0x517cc1b727220a95ull;
        uint64_t h = raw.size();
        size_t i = 0;
        for (; i + 8 <= raw.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, raw.data() + i, 8);
            h = (std::rotl(h, 5) ^ w) * k;
        }
        if (i < raw.size()) {
            uint64_t w = 0;
            std::memcpy(&w, raw.data() + i, raw.size() - i);
            h = (std::rotl(h, 5) ^ w) * k;
        }
        return size_t(h ^ (h >> 32));
    }

    void grow()
    {
        std::vector<Slot> bigger(m_capacity * 2);
        const size_t mask = bigger.size() - 1;
        for (size_t n = 0; n < m_capacity; ++n) {
            Slot& slot = m_slots[n];
            if (!slot.used)
                continue;
            size_t i = slot.hash & mask;
            while (bigger[i].used)
                i = (i + 1) & mask;
            bigger[i] = std::move(slot);
        }
        m_heap = std::move(bigger);
        m_slots = m_heap.data();
        m_capacity = m_heap.size();
    }

    std::array<Slot, kInline> m_inline;
    std::vector<Slot> m_heap;
    Slot* m_slots = m_inline.data();
    size_t m_capacity = kInline;
    size_t m_count = 0;
    QString m_long;
};

// Records of one list usually carry their keys in the same order: the key
// met at the same place in the previous object is tried before the table.
// Valid until the next call.
class KeyTable {
public:
    explicit KeyTable(Interner& interner)
        : m_interner(interner)
    {
    }

    const QString& key(std::string_view raw, size_t index)
    {
        if (index >= m_byPlace.size())
            return m_interner.text(raw);
        auto& place = m_byPlace[index];
        if (place.first.data() == nullptr || place.first != raw)
            place = {raw, m_interner.text(raw)};
        return place.second;
    }

private:
    Interner& m_interner;
    std::array<std::pair<std::string_view, QString>, 32> m_byPlace;
};

class Builder {
public:
    QVariant value(const element& e)
    {
        switch (e.type()) {
        case element_type::OBJECT: {
            std::map<QString, QVariant> map;
            size_t index = 0;
            simdjson::dom::object object;
            e.get_object().tie(object, m_error);
            for (const simdjson::dom::key_value_pair field : object) {
                // Put at the end when keys come in order; a repeated key
                // finds its entry and takes the later value.
                auto it
                    = map.emplace_hint(map.end(), std::piecewise_construct,
                                       std::forward_as_tuple(m_keys.key(field.key, index++)), std::forward_as_tuple());
                it->second = value(field.value);
            }
            return QVariant(QVariantMap(std::move(map)));
        }
        case element_type::ARRAY: {
            simdjson::dom::array array;
            e.get_array().tie(array, m_error);
            QVariantList list;
            list.reserve(qsizetype(array.size()));
            for (const element item : array)
                list.append(value(item));
            return QVariant(std::move(list));
        }
        case element_type::STRING: {
            std::string_view s;
            e.get_string().tie(s, m_error);
            return QVariant(m_interner.text(s));
        }
        case element_type::INT64:
            return QVariant(qint64(int64_t(e)));
        case element_type::UINT64:
            // Only values above the signed range come here.
            return QVariant(double(uint64_t(e)));
        case element_type::DOUBLE: {
            const double d = double(e);
            // An integral value that a double holds exactly is an integer
            // ("1.0", "1e5"), as Qt's own reader keeps it.
            if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
                return QVariant(qint64(d));
            return QVariant(d);
        }
        case element_type::BOOL:
            return QVariant(bool(e));
        case element_type::NULL_VALUE:
            return QVariant::fromValue(nullptr);
        }
        return QVariant();
    }

private:
    Interner m_interner;
    KeyTable m_keys{m_interner};
    simdjson::error_code m_error = simdjson::SUCCESS;  // never set: each type is known
};

}  // namespace

namespace {

int depthOf(const QJsonValue& v, int limit)
{
    if (limit < 0)
        return 1;
    int deepest = 0;
    if (v.isObject()) {
        for (const QJsonValue& child : v.toObject())
            deepest = std::max(deepest, depthOf(child, limit - 1));
        return deepest + 1;
    }
    if (v.isArray()) {
        for (const QJsonValue& child : v.toArray())
            deepest = std::max(deepest, depthOf(child, limit - 1));
        return deepest + 1;
    }
    return 0;
}

QVariant toVariant(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), toVariant(it.value()));
        return map;
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : v.toArray())
            list.append(toVariant(item));
        return list;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return QVariant(qint64(d));
        return QVariant(d);
    }
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Null:
        return QVariant::fromValue(nullptr);
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

// Whether the text holds an integer of 19 digits or more (near or past 64
// bits),
// outside a string or not: the other number faults stay refused.
bool hasIntegerPast64Bits(const QByteArray& data)
{
    static const QRegularExpression integer(QStringLiteral("(?<![0-9.eE+\\-])-?[0-9]{19,}(?![0-9.eE])"));
    return integer.match(QString::fromUtf8(data)).hasMatch();
}

QVariant readWithQt(const QByteArray& data, int maxDepth)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return QVariant();
    const QJsonValue root = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    if (depthOf(root, maxDepth) > maxDepth)
        return QVariant();
    return toVariant(root);
}

}  // namespace

QVariant JsonReader::read(const QByteArray& data, int maxDepth)
{
    if (maxDepth <= 0)
        return QVariant();
    const char* begin = data.constData();
    size_t length = size_t(data.size());
    if (length >= 3 && data.startsWith("\xEF\xBB\xBF")) {
        begin += 3;
        length -= 3;
    }

    thread_local simdjson::dom::parser parser;
    if (parser.max_depth() != size_t(maxDepth) || parser.capacity() < length) {
        if (parser.allocate(std::max(length, size_t(4096)), size_t(maxDepth)) != simdjson::SUCCESS)
            return QVariant();
    }
    // The parser reads a little past the end of its input: it copies the
    // bytes into its own padded buffer (the spare room of a QByteArray is
    // not known to follow its data).
    element root;
    QVariant result;
    const simdjson::error_code parsed = parser.parse(begin, length, true).get(root);
    if (parsed == simdjson::SUCCESS && (root.type() == element_type::OBJECT || root.type() == element_type::ARRAY)) {
        result = Builder().value(root);
    } else if ((parsed == simdjson::NUMBER_ERROR || parsed == simdjson::NUMBER_OUT_OF_RANGE)
               && hasIntegerPast64Bits(QByteArray::fromRawData(begin, qsizetype(length)))) {
        // An integer past 64 bits, which this parser does not take: Qt's
        // reader reads it as a double (a total of 10^29 is a number, not an
        // unreadable answer), and the rest as we do.
        result = readWithQt(QByteArray::fromRawData(begin, qsizetype(length)), maxDepth);
    }
    if (parser.capacity() > kKeptCapacity)
        parser = simdjson::dom::parser();
    return result;
}
