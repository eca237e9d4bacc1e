#include "JsonReader.h"

#include "HexDigit.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The value a variant made by this reader holds, written in place: the
// variant is fresh and unshared, and the held type fits the variant's own
// storage, so no copy goes through the meta type.
template <typename T>
T& heldValue(QVariant& v)
{
    static_assert(QVariant::Private::CanUseInternalSpace<T>);
    return *static_cast<T*>(const_cast<void*>(v.constData()));
}

// The texts of one document are packed into a few shared blocks instead of
// one allocation each. Every string made here is an ordinary QString that
// holds a reference to its block (copy-on-write as usual); a block is freed
// with the last string that uses it, so a kept string keeps at most one
// block alive.
class StringPool {
public:
    StringPool() = default;
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    QString make(const char16_t* s, qsizetype n)
    {
        if (n == 0)
            return QString(QLatin1String(""));  // empty, not null
        if (n >= kOwnAllocation)
            return QString(reinterpret_cast<const QChar*>(s), n);
        if (m_free < n + 1)
            newBlock();
        char16_t* p = m_next;
        std::memcpy(p, s, size_t(n) * sizeof(char16_t));
        p[n] = 0;  // a QString's text ends in a NUL
        m_next += n + 1;
        m_free -= n + 1;
        // Until the reader returns, its blocks are reachable from this
        // thread only, so the count needs no atomic increment.
        QArrayData* const header = m_block.d_ptr();
        header->ref_.storeRelaxed(header->ref_.loadRelaxed() + 1);
        return QString(QString::DataPointer(m_block.d_ptr(), p, n));
    }

private:
    // Blocks grow from small (a short answer wastes little) to a size
    // that still comes from the ordinary heap; a long text gets its own
    // allocation. Sizes in UTF-16 units.
    static constexpr qsizetype kFirstBlock = 1024;
    static constexpr qsizetype kLastBlock = 32768;
    static constexpr qsizetype kOwnAllocation = 512;

    void newBlock()
    {
        // The pool's own reference goes with the old block; its strings
        // keep it alive as long as they need it.
        m_block = QString::DataPointer(QTypedArrayData<char16_t>::allocate(m_blockSize));
        Q_CHECK_PTR(m_block.data());
        m_next = m_block.data();
        m_free = m_blockSize;
        m_blockSize = std::min(m_blockSize * 2, kLastBlock);
    }

    qsizetype m_blockSize = kFirstBlock;
    QString::DataPointer m_block;
    char16_t* m_next = nullptr;
    qsizetype m_free = 0;
};

class Parser {
public:
    Parser(const char* begin, const char* end, int maxDepth)
        : m_p(begin)
        , m_end(end)
        , m_maxDepth(maxDepth)
    {
        m_buf.resize(256);
    }

    bool parseDocument(QVariant& out)
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        if (m_p >= m_end || (*m_p != '{' && *m_p != '['))
            return false;
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char* word, size_t n)
    {
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // Reads one value into out, a fresh invalid QVariant.
    bool parseValue(QVariant& out, int depth)
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"':
            out = QVariant(QString());
            return parseString(heldValue<QString>(out));
        case 't':
            if (!literal("true", 4))
                return false;
            out = QVariant(true);
            return true;
        case 'f':
            if (!literal("false", 5))
                return false;
            out = QVariant(false);
            return true;
        case 'n':
            if (!literal("null", 4))
                return false;
            out = QVariant::fromValue(nullptr);
            return true;
        default:
            return parseNumber(out);
        }
    }

    bool parseObject(QVariant& out, int depth)
    {
        if (depth > m_maxDepth)
            return false;
        ++m_p;  // {
        std::map<QString, QVariant> map;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out = QVariant(QVariantMap());
            return true;
        }
        QString scratchKey;
        bool closed = false;
        for (size_t index = 0; !closed; ++index) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            const QString* key = parseKey(scratchKey, index);
            if (!key)
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            if (m_p >= m_end)
                return false;
            // Keys usually come in order, so the hint makes the insert cheap
            // (emplace_hint compares less than try_emplace). The value is
            // read straight into its entry, a string (the most common value)
            // made there from the start; a repeated key is read again into
            // the same entry and keeps its last value.
            const bool isString = *m_p == '"';
            QString entryKey = key == &scratchKey ? std::move(scratchKey) : privateCopy(*key);
            const size_t before = map.size();
            const auto slot = isString ? map.emplace_hint(map.end(), std::move(entryKey), QString())
                                       : map.emplace_hint(map.end(), std::move(entryKey), QVariant());
            QVariant& value = slot->second;
            if (map.size() == before)  // a repeated key
                value = isString ? QVariant(QString()) : QVariant();
            if (isString) {
                if (!parseString(heldValue<QString>(value)))
                    return false;
            } else if (!parseValue(value, depth)) {
                return false;
            }
            if (!stepAfterItem('}', closed))
                return false;
        }
        out = QVariant(QVariantMap());
        heldValue<QVariantMap>(out) = QVariantMap(std::move(map));
        return true;
    }

    bool parseArray(QVariant& out, int depth)
    {
        if (depth > m_maxDepth)
            return false;
        ++m_p;  // [
        out = QVariant(QVariantList());
        QVariantList& list = heldValue<QVariantList>(out);
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (bool closed = false; !closed;) {
            skipSpace();
            if (!parseValue(list.emplace_back(), depth) || !stepAfterItem(']', closed))
                return false;
        }
        return true;
    }

    // After a member or an element: steps over the "," before the next one
    // (closed false) or over the closer (closed true); false on anything else.
    bool stepAfterItem(char closer, bool& closed)
    {
        skipSpace();
        if (m_p >= m_end || (*m_p != ',' && *m_p != closer))
            return false;
        closed = *m_p++ == closer;
        return true;
    }

    bool parseNumber(QVariant& out)
    {
        const char* start = m_p;
        const char* p = m_p;
        if (p < m_end && *p == '-')
            ++p;
        if (p >= m_end)
            return false;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return false;
        }
        bool integral = true;
        if (p < m_end && *p == '.') {
            integral = false;
            ++p;
            if (p >= m_end || *p < '0' || *p > '9')
                return false;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= m_end || *p < '0' || *p > '9')
                return false;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
        }
        m_p = p;
        if (integral) {
            qint64 n = 0;
            const auto r = std::from_chars(start, p, n);
            if (r.ec == std::errc() && r.ptr == p) {
                out = QVariant(n);
                return true;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p, d);
        if (r.ec != std::errc() || r.ptr != p || !std::isfinite(d))
            return false;
        // An integral value that a double holds exactly is an integer
        // ("1.0", "1e5"), as Qt's own reader keeps it.
        if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) {
            out = QVariant(qint64(d));
            return true;
        }
        out = QVariant(d);
        return true;
    }

    // Keys repeat from record to record: plain keys are shared, so each
    // distinct key is converted once per document. Records of one list
    // usually carry their keys in the same order, so the key seen at the
    // same place in the previous object is tried first. Gives the key (a
    // shared one, or scratch filled in), or null on a fault.
    const QString* parseKey(QString& scratch, size_t index)
    {
        const char* begin = m_p + 1;
        const char* q = begin;
        while (q < m_end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20)
            ++q;
        if (q >= m_end || *q != '"' || q - begin > 64)
            return parseString(scratch) ? &scratch : nullptr;
        const std::string_view raw(begin, size_t(q - begin));
        if (index < m_keyOrder.size() && m_keyOrder[index].first == raw) {
            m_p = q + 1;
            return &m_keyOrder[index].second;
        }
        const QString* key;
        const auto it = m_keys.find(raw);
        if (it != m_keys.end()) {
            key = &it->second;
            m_p = q + 1;
        } else {
            if (!parseString(scratch))
                return nullptr;
            if (m_keys.size() >= 512)
                return &scratch;
            key = &m_keys.emplace(raw, scratch).first->second;
        }
        if (index < 64) {
            if (m_keyOrder.size() <= index)
                m_keyOrder.resize(index + 1);
            m_keyOrder[index] = {raw, *key};
        }
        return key;
    }

    // A copy of a string this reader made. Like the pool's strings, it is
    // reachable from this thread only until the reader returns, so the
    // count needs no atomic increment.
    static QString privateCopy(const QString& s)
    {
        QString::DataPointer& d = const_cast<QString&>(s).data_ptr();
        if (QArrayData* const header = d.d_ptr())
            header->ref_.storeRelaxed(header->ref_.loadRelaxed() + 1);
        return QString(QString::DataPointer(d.d_ptr(), d.data(), d.size));
    }

    // Reads the string whose opening quote is at m_p, checking the UTF-8 as
    // it decodes; leaves m_p after the closing quote.
    bool parseString(QString& out)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(m_p) + 1;
        const auto* const end = reinterpret_cast<const unsigned char*>(m_end);
        char16_t* q = m_buf.data();
        for (;;) {
            // Room for a 16-unit run or one escape or code point.
            if (m_buf.data() + m_buf.size() - q < 16) {
                const size_t used = size_t(q - m_buf.data());
                m_buf.resize(m_buf.size() * 2);
                q = m_buf.data() + used;
            }
#if defined(__SSE2__)
            // A run of plain ASCII, 16 bytes at a time.
            if (end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));  // signed: also every byte from 0x80
                const unsigned mask = unsigned(_mm_movemask_epi8(special));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), _mm_unpackhi_epi8(bytes, zero));
                if (mask == 0) {
                    p += 16;
                    q += 16;
                    continue;
                }
                const int plain = __builtin_ctz(mask);
                p += plain;
                q += plain;
            }
#endif
            if (p >= end)
                return false;
            const unsigned c = *p;
            if (c < 0x80) {
                if (c == '"') {
                    m_p = reinterpret_cast<const char*>(p + 1);
                    out = m_pool.make(m_buf.data(), q - m_buf.data());
                    return true;
                }
                if (c < 0x20)
                    return false;
                if (c != '\\') {
                    *q++ = char16_t(c);
                    ++p;
                    continue;
                }
                if (end - p < 2)
                    return false;
                const char e = char(p[1]);
                p += 2;
                switch (e) {
                case '"': *q++ = u'"'; break;
                case '\\': *q++ = u'\\'; break;
                case '/': *q++ = u'/'; break;
                case 'b': *q++ = u'\b'; break;
                case 'f': *q++ = u'\f'; break;
                case 'n': *q++ = u'\n'; break;
                case 'r': *q++ = u'\r'; break;
                case 't': *q++ = u'\t'; break;
                case 'u': {
                    if (end - p < 4)
                        return false;
                    unsigned int u = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexDigitValue(p[i]);
                        if (h < 0)
                            return false;
                        u = (u << 4) | unsigned(h);
                    }
                    p += 4;
                    *q++ = char16_t(u);
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            // Multi-byte sequences, as many as follow one another (a run of
            // Chinese text), then back to the ASCII path.
            char16_t* const limit = m_buf.data() + m_buf.size() - 2;
            do {
                if (!decodeSequence(p, end, q))
                    return false;
            } while (p < end && *p >= 0x80 && q < limit);
        }
    }

    // One UTF-8 sequence of two to four bytes at p: shortest form only, no
    // surrogates, nothing beyond U+10FFFF.
    static bool decodeSequence(const unsigned char*& p, const unsigned char* end, char16_t*& q)
    {
        const unsigned c = *p;
        if (c >= 0xE0 && c <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            const unsigned cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            *q++ = char16_t(cp);
            p += 3;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            *q++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                return false;
            const unsigned cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;
            *q++ = char16_t(0xD7C0 + (cp >> 10));
            *q++ = char16_t(0xDC00 | (cp & 0x3FF));
            p += 4;
        } else {
            return false;
        }
        return true;
    }

    const char* m_p;
    const char* const m_end;
    const int m_maxDepth;
    std::vector<char16_t> m_buf;  // one string's text as it is decoded
    StringPool m_pool;
    std::unordered_map<std::string_view, QString> m_keys;
    std::vector<std::pair<std::string_view, QString>> m_keyOrder;
};

}  // namespace

QVariant JsonReader::read(const QByteArray& data, int maxDepth)
{
    QVariant out;
    Parser parser(data.constData(), data.constData() + data.size(), maxDepth);
    if (!parser.parseDocument(out))
        return QVariant();
    return out;
}
