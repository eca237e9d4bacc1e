#include "JsonReader.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <simdjson.h>

#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A parser keeps its buffers between documents; one per thread, and given
// back after a large document so that one big answer does not keep its
// buffers for the rest of the run.
constexpr size_t kKeptCapacity = 1 << 20;

// Records of one list carry the same keys, usually in the same order: the
// key met at the same place in the previous object is tried first, then
// every key met so far, so each distinct key becomes a QString once per
// document and the records share it.
class KeyTable {
public:
    KeyTable() { m_seen.reserve(32); }
    const QString& key(std::string_view raw, size_t index)
    {
        if (index < m_byPlace.size() && m_byPlace[index].first == raw)
            return m_byPlace[index].second;
        auto it = m_seen.find(raw);
        if (it == m_seen.end())
            it = m_seen.emplace(raw, QString::fromUtf8(raw.data(), qsizetype(raw.size()))).first;
        if (index >= m_byPlace.size())
            m_byPlace.resize(index + 1);
        m_byPlace[index] = {raw, it->second};
        return it->second;
    }

private:
    // The views point into the parser's string buffer, alive while the tree
    // is built.
    std::vector<std::pair<std::string_view, QString>> m_byPlace;
    std::unordered_map<std::string_view, QString> m_seen;
};

// Short texts repeat too (units, provinces, dates, "0"): each distinct one
// is made once per document and the values share it, as copies of one
// QString share their characters. Long texts are made each time.
class TextTable {
public:
    TextTable() { m_seen.reserve(64); }
    QString text(std::string_view raw)
    {
        if (raw.size() > kMaxShared)
            return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        auto it = m_seen.find(raw);
        if (it == m_seen.end())
            it = m_seen.emplace(raw, QString::fromUtf8(raw.data(), qsizetype(raw.size()))).first;
        return it->second;
    }

private:
    static constexpr size_t kMaxShared = 48;
    std::unordered_map<std::string_view, QString> m_seen;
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
            return QVariant(m_texts.text(s));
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
    KeyTable m_keys;
    TextTable m_texts;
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
    // The bytes are read in place when the array's own spare room covers
    // the parser's padding; otherwise the parser copies them.
    const bool copy = data.capacity() - data.size() < qsizetype(simdjson::SIMDJSON_PADDING);
    element root;
    QVariant result;
    if (parser.parse(begin, length, copy).get(root) == simdjson::SUCCESS
        && (root.type() == element_type::OBJECT || root.type() == element_type::ARRAY)) {
        result = Builder().value(root);
    }
    if (parser.capacity() > kKeptCapacity)
        parser = simdjson::dom::parser();
    return result;
}
