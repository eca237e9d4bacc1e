#include "JsonReader.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <cmath>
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

    const QString& text(std::string_view raw)
    {
        if (raw.size() > kMaxShared) {
            m_long = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            return m_long;
        }
        if (m_slots.empty())
            m_slots.resize(256);
        const size_t h = hash(raw);
        for (size_t mask = m_slots.size() - 1, i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                if (2 * (m_count + 1) > m_slots.size()) {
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

    static size_t hash(std::string_view raw)
    {
        size_t h = 1469598103934665603ull;  // FNV-1a
        for (const char c : raw)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots = std::vector<Slot>(old.size() * 2);
        const size_t mask = m_slots.size() - 1;
        for (Slot& slot : old) {
            if (!slot.used)
                continue;
            size_t i = slot.hash & mask;
            while (m_slots[i].used)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    QString m_long;
};

// Records of one list usually carry their keys in the same order: the key
// met at the same place in the previous object is tried before the table.
class KeyTable {
public:
    explicit KeyTable(Interner& interner) : m_interner(interner) {}

    const QString& key(std::string_view raw, size_t index)
    {
        if (index < m_byPlace.size() && m_byPlace[index].first == raw)
            return m_byPlace[index].second;
        if (index >= m_byPlace.size())
            m_byPlace.resize(index + 1);
        m_byPlace[index] = {raw, m_interner.text(raw)};
        return m_byPlace[index].second;
    }

private:
    Interner& m_interner;
    std::vector<std::pair<std::string_view, QString>> m_byPlace;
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
                auto it = map.emplace_hint(map.end(), std::piecewise_construct,
                                           std::forward_as_tuple(m_keys.key(field.key, index++)),
                                           std::forward_as_tuple());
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
    if (parser.parse(begin, length, true).get(root) == simdjson::SUCCESS
        && (root.type() == element_type::OBJECT || root.type() == element_type::ARRAY)) {
        result = Builder().value(root);
    }
    if (parser.capacity() > kKeptCapacity)
        parser = simdjson::dom::parser();
    return result;
}
