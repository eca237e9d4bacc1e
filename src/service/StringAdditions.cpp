/*
 * Stateless helpers for hashing, GUIDs, version ordering, query text and blank tests. Conversions
 * between text and bytes go through IcuText. Query pieces that cannot be decoded are skipped
 * without being reported to the caller.
 */
#include "service/StringAdditions.h"

#include "service/DataAdditions.h"
#include "service/DictionaryAdditions.h"
#include "service/HexDigit.h"
#include "service/IcuText.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace Additions {
namespace {

bool isBlank(QChar c)
{
    // Tab is a control character in Unicode and needs its own test; the category also covers the
    // no-break and the full-width space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Line
        || c.category() == QChar::Separator_Paragraph;
}

// Removes percent escapes: each run of escapes is decoded as bytes in the
// encoding; other characters stay. Nothing for a malformed escape or bytes
// that are not valid in the encoding.
std::optional<QString> removePercentEscapes(const QString& text, const char* encoding)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'%') {
            out.append(text.at(i++));
            continue;
        }
        // Adjacent escapes are collected before decoding because one character may span several
        // bytes: "%E5%BD%92" is a single character in UTF-8.
        QByteArray bytes;
        while (i < text.size() && text.at(i) == u'%') {
            // Both digits must lie inside the text: for "%4", 0 + 2 >= 2 stops before at(2) is
            // read.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexDigitValue(text.at(i + 1).unicode());
            const int lo = hexDigitValue(text.at(i + 2).unicode());
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes.append(char(hi * 16 + lo));
            i += 3;
        }
        const auto decoded = IcuText::decode(bytes, encoding);
        if (!decoded)
            return std::nullopt;
        out.append(*decoded);
    }
    return out;
}

}  // namespace

QString md5Hash(const QString& string)
{
    // Text for which encode() gives nothing is hashed as empty input.
    return Addtions::md5Hash(IcuText::encode(string, "GB18030", false).value_or(QByteArray()));
}

QString generateGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int versionStringCompare(const QString& receiver, const QString& other)
{
    const QStringList mine = receiver.split(u'a');
    const QStringList theirs = other.split(u'a');
    const int first = QString::compare(mine.first(), theirs.first(), Qt::CaseSensitive);
    if (first != 0)
        return first < 0 ? -1 : 1;
    // Fewer parts order later: "1.2" against "1.2a3" has one part against two and gives 1.
    if (mine.size() < theirs.size())
        return 1;
    if (mine.size() > theirs.size())
        return -1;
    if (mine.size() == 1)
        return 0;
    // Compared as numbers, not text: "1.2a3" against "1.2a10" gives -1, since 3 < 10.
    const int a = intValue(mine.at(1));
    const int b = intValue(theirs.at(1));
    return a < b ? -1 : (a > b ? 1 : 0);
}

QVariantMap queryDictionaryUsingEncoding(const QString& receiver, const char* encoding)
{
    static const QRegularExpression separators(QStringLiteral("[&;]+"));
    QVariantMap result;
    for (const QString& piece : receiver.split(separators, Qt::SkipEmptyParts)) {
        const QStringList kv = piece.split(u'=');
        // "a" splits into one part and "a=b=c" into three, so both are dropped; "a=" has two and
        // keeps an empty value.
        if (kv.size() != 2)
            continue;
        const auto key = removePercentEscapes(kv.at(0), encoding);
        const auto value = removePercentEscapes(kv.at(1), encoding);
        if (!key || !value)
            continue;
        result.insert(*key, *value);
    }
    return result;
}

QString stringByAddingQueryDictionary(const QString& receiver, const QVariantMap& dictionary)
{
    QStringList pieces;
    // QVariantMap iterates in key order, so the pairs come out sorted by key, whatever the order
    // of insertion.
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        QString value = stringForm(it.value());
        value.replace(u'?', QStringLiteral("%3F"));
        value.replace(u'=', QStringLiteral("%3D"));
        pieces.append(it.key() + u'=' + value);
    }
    const QChar joiner = receiver.contains(u'?') ? u'&' : u'?';
    return receiver + joiner + pieces.join(u'&');
}

bool isEmptyOrWhitespace(const QString& string)
{
    return std::all_of(string.cbegin(), string.cend(), isBlank);
}

bool isWhitespaceAndNewlines(const QString& string)
{
    return std::all_of(string.cbegin(), string.cend(), [](QChar c) { return isBlank(c) || isLineBreak(c); });
}

}  // namespace Additions
