#include "JsonReader.h"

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

namespace {

class Parser {
public:
    Parser(const char* begin, const char* end, int maxDepth)
        : m_p(begin)
        , m_end(end)
        , m_maxDepth(maxDepth)
    {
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

    bool parseValue(QVariant& out, int depth)
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            QString s;
            if (!parseString(s))
                return false;
            out = QVariant(s);
            return true;
        }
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
            out = QVariant(QVariantMap(std::move(map)));
            return true;
        }
        for (size_t index = 0;; ++index) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            QString key;
            if (!parseKey(key, index))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            // Keys usually come in order, so the hint makes the insert cheap.
            // The value is read straight into its entry; a repeated key is
            // read again into the same entry and keeps its last value.
            const auto slot = map.try_emplace(map.end(), std::move(key));
            if (!parseValue(slot->second, depth))
                return false;
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                out = QVariant(QVariantMap(std::move(map)));
                return true;
            }
            return false;
        }
    }

    bool parseArray(QVariant& out, int depth)
    {
        if (depth > m_maxDepth)
            return false;
        ++m_p;  // [
        QVariantList list;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out = QVariant(list);
            return true;
        }
        for (;;) {
            skipSpace();
            list.emplace_back();
            if (!parseValue(list.last(), depth))
                return false;
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                out = QVariant(list);
                return true;
            }
            return false;
        }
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
    // same place in the previous object is tried first.
    bool parseKey(QString& out, size_t index)
    {
        const char* begin = m_p + 1;
        const char* q = begin;
        while (q < m_end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20)
            ++q;
        if (q >= m_end || *q != '"' || q - begin > 64)
            return parseString(out);
        const std::string_view raw(begin, size_t(q - begin));
        if (index < m_keyOrder.size() && m_keyOrder[index].first == raw) {
            out = m_keyOrder[index].second;
            m_p = q + 1;
            return true;
        }
        const auto it = m_keys.find(raw);
        if (it != m_keys.end()) {
            out = it->second;
            m_p = q + 1;
        } else {
            if (!parseString(out))
                return false;
            if (m_keys.size() < 512)
                m_keys.emplace(raw, out);
        }
        if (index < 64) {
            if (m_keyOrder.size() <= index)
                m_keyOrder.resize(index + 1);
            m_keyOrder[index] = {raw, out};
        }
        return true;
    }

    // Appends the UTF-8 run [b, e) after checking it is well formed.
    static bool appendUtf8(QString& out, const char* b, const char* e)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(b);
        const auto* end = reinterpret_cast<const unsigned char*>(e);
        bool ascii = true;
        while (p < end) {
            const unsigned char c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            ascii = false;
            int len;
            unsigned int cp;
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                cp = c & 0x07;
            } else {
                return false;
            }
            if (end - p < len)
                return false;
            for (int i = 1; i < len; ++i) {
                if ((p[i] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (p[i] & 0x3F);
            }
            if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
                return false;
            p += len;
        }
        if (ascii)
            out.append(QLatin1String(b, e - b));
        else
            out.append(QString::fromUtf8(b, e - b));
        return true;
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(unsigned int& v)
    {
        if (m_end - m_p < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_p[i]);
            if (h < 0)
                return false;
            v = (v << 4) | unsigned(h);
        }
        m_p += 4;
        return true;
    }

    bool parseString(QString& out)
    {
        ++m_p;  // opening quote
        out = QString();
        const char* run = m_p;
        for (;;) {
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                ++m_p;
            if (m_p >= m_end || static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            if (!appendUtf8(out, run, m_p))
                return false;
            if (*m_p == '"') {
                ++m_p;
                if (out.isNull())
                    out = QLatin1String("");
                return true;
            }
            // An escape.
            ++m_p;
            if (m_p >= m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"': out.append(u'"'); break;
            case '\\': out.append(u'\\'); break;
            case '/': out.append(u'/'); break;
            case 'b': out.append(u'\b'); break;
            case 'f': out.append(u'\f'); break;
            case 'n': out.append(u'\n'); break;
            case 'r': out.append(u'\r'); break;
            case 't': out.append(u'\t'); break;
            case 'u': {
                unsigned int u = 0;
                if (!readHex4(u))
                    return false;
                out.append(QChar(char16_t(u)));
                break;
            }
            default:
                return false;
            }
            run = m_p;
        }
    }

    const char* m_p;
    const char* const m_end;
    const int m_maxDepth;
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
