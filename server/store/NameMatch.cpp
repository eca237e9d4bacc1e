#include "server/store/NameMatch.h"

namespace {

// Escapes LIKE's wildcards (and its escape character) in a literal.
QString likeLiteral(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// An FTS5 phrase matching exactly the text (double quotes doubled).
QString ftsPhrase(const QString& s)
{
    QString quoted = s;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Where the characters of a text start: a surrogate pair is one character,
// every other UTF-16 unit is one.
QList<qsizetype> characterStarts(const QString& s)
{
    QList<qsizetype> starts;
    starts.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        starts << i;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    }
    return starts;
}

// Characters in a text: the trigram index needs three.
qsizetype characters(const QString& s)
{
    return characterStarts(s).size();
}

}  // namespace

NameMatch NameMatch::of(StoreDatabase::Dialect dialect, const QString& nameFilter, bool alongIndex)
{
    NameMatch m;
    if (nameFilter.isEmpty())
        return m;
    if (dialect == StoreDatabase::Dialect::PostgreSQL) {
        // A plain substring through LIKE with its wildcards escaped, which
        // the pg_trgm index serves.
        m.where = QStringLiteral(" AND name LIKE ?");
        m.values << QLatin1Char('%') + likeLiteral(nameFilter) + QLatin1Char('%');
    } else if (!alongIndex && characters(nameFilter) >= 3) {
        // The trigram index finds the candidates; instr keeps the answer
        // exactly the plain substring match.
        m.where = QStringLiteral(" AND id IN (SELECT rowid FROM posts_name WHERE posts_name MATCH ?)"
                                 " AND instr(name, ?) > 0");
        m.values << ftsPhrase(nameFilter) << nameFilter;
        m.fromCandidates = true;
    } else if (!alongIndex) {
        // Too short for trigrams: the index of the one- and two-character
        // pieces of every name.
        m.where = QStringLiteral(" AND id IN (SELECT post_id FROM post_pieces WHERE piece = ?)"
                                 " AND instr(name, ?) > 0");
        m.values << nameFilter << nameFilter;
        m.fromCandidates = true;
    } else {
        // Along the covering index in the page's order, which holds the
        // name (no table rows are read).
        m.where = QStringLiteral(" AND instr(name, ?) > 0");
        m.values << nameFilter;
    }
    return m;
}
