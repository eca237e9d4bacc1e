#include "service/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// What Qt's own reader makes of the text, as our reader must give it.
QVariant reference(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray()))
        return QVariant();
    return doc.toVariant();
}

// QVariant's == compares numbers across types; this also wants the same
// types throughout.
bool sameTypes(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameTypes(it.value(), y.value(it.key())))
                return false;
        }
    }
    if (a.metaType().id() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameTypes(x.at(i), y.at(i)))
                return false;
        }
    }
    return true;
}

}  // namespace

TEST(JsonReader, AgreesWithQtsReaderOnValidAndInvalidTexts)
{
    const QByteArray texts[] = {
        "{}",
        "[]",
        " \t\r\n[ ] \n",
        "\xEF\xBB\xBF{\"a\":1}",
        "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"},\"\":0}",
        "{\"k\":1,\"k\":2}",
        "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u5f53\\ud83d\\ude00\"]",
        "[\"\xE5\xBD\x93\xE5\xBD\x92 \xF0\x9F\x98\x80\"]",
        "[0,-0,1,-1,12.5,-0.25,1e5,1E-2,2.5e+3,9223372036854775807,-9223372036854775808,9223372036854775808,"
        "1099511627776,18446744073709551615,1.0,-0.0,2e0,9007199254740993,1e300]",
        "[1.7976931348623157e308,5e-324,1e400]",
        // Faults.
        "",
        " ",
        "0",
        "\"s\"",
        "true",
        "null",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\" 1}",
        "{a:1}",
        "[01]",
        "[-]",
        "[+1]",
        "[1e]",
        "[NaN]",
        "[tru]",
        "[nul]",
        "{} x",
        "[] []",
        "[\"\\u12\"]",
        "[\"abc]",
        "['a']",
        "[\"\xFF\"]",
        "[\"\xC0\x80\"]",
        "[\"\xED\xA0\x80\"]",
        "[\"\xF5\x80\x80\x80\"]",
        "[\"\xE5\xBD\"]",
        "\xFF[]",
    };
    for (const QByteArray& text : texts) {
        const QVariant ours = JsonReader::read(text);
        const QVariant theirs = reference(text);
        EXPECT_EQ(ours.isValid(), theirs.isValid()) << text.toStdString();
        EXPECT_EQ(ours, theirs) << text.toStdString();
        EXPECT_TRUE(sameTypes(ours, theirs)) << text.toStdString();
    }
    // Where Qt is lenient, ours keeps to the JSON grammar and to valid
    // Unicode. (Integers beyond 64 bits are doubles, as Qt reads them.)
    for (const QByteArray& text :
         {QByteArray("[1.]"), QByteArray("[.5]"), QByteArray("[\"a\nb\"]"), QByteArray("[\"\\x\"]"),
          QByteArray("[\"\\ud800\"]"), QByteArray("[\"\\udc00x\"]")}) {
        EXPECT_TRUE(reference(text).isValid()) << text.toStdString();
        EXPECT_FALSE(JsonReader::read(text).isValid()) << text.toStdString();
    }
}

TEST(JsonReader, KeepsTypesAndTheNestingLimit)
{
    const QVariantMap m = JsonReader::read("{\"n\":null,\"i\":7,\"big\":9223372036854775808,\"d\":0.5}").toMap();
    EXPECT_EQ(m.value("n").metaType().id(), QMetaType::Nullptr);
    EXPECT_EQ(m.value("i").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(m.value("big").metaType().id(), QMetaType::Double);
    EXPECT_EQ(m.value("d").metaType().id(), QMetaType::Double);

    const QByteArray deep = QByteArray(40, '[') + QByteArray(40, ']');
    EXPECT_TRUE(JsonReader::read(deep, 40).isValid());
    EXPECT_FALSE(JsonReader::read(deep, 39).isValid());
    // Far beyond any limit: refused without exhausting the stack.
    EXPECT_FALSE(JsonReader::read(QByteArray(200000, '['), 512).isValid());
}

TEST(JsonReader, AgreesWithQtsReaderOnLongAndManyTexts)
{
    // Pieces that end plain ASCII runs at every offset: quotes, back
    // slashes, control characters (escaped by Qt's writer), two-, three- and
    // four-byte sequences, runs of Chinese text.
    const QString pieces[] = {
        QStringLiteral("abcdefghijklmnopq"),
        QStringLiteral("\""),
        QStringLiteral("\\"),
        QStringLiteral("\n\t"),
        QString(QChar(0x01)),
        QStringLiteral("é"),
        QStringLiteral("当归岷县统货"),
        QStringLiteral("😀"),
        QStringLiteral("/"),
        QStringLiteral("0932-5521234 "),
    };
    // A prefix that does not split a surrogate pair.
    auto prefix = [](const QString& s, qsizetype n) {
        return n < s.size() && s.at(n).isLowSurrogate() ? s.left(n + 1) : s.left(n);
    };
    QJsonArray texts;
    QJsonObject keyed;
    for (int i = 0; i < 3000; ++i) {
        QString s;
        for (int k = 0; k < i % 23; ++k)
            s += prefix(pieces[(i * 7 + k * 3) % std::size(pieces)], 1 + (i + k) % 17);
        texts.append(s);
        keyed[prefix(s, i % 70)] = s;  // keys short and long, plain and escaped
    }
    texts.append(QString(5000, QChar(u'岷')) + QStringLiteral("x"));  // a text longer than any shared block
    texts.append(QString(600, QChar(u'a')));
    texts.append(QString());
    const QByteArray text = QJsonDocument(QJsonArray{texts, keyed}).toJson(QJsonDocument::Compact);

    const QVariant ours = JsonReader::read(text);
    ASSERT_TRUE(ours.isValid());
    EXPECT_EQ(ours, reference(text));
    EXPECT_TRUE(sameTypes(ours, reference(text)));
}

TEST(JsonReader, RefusesAFaultAnywhereInALongText)
{
    const QByteArray faults[]
        = {"\x01", "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xE5\xBD", "\xF0\x9F\x98", "\\x", "\\u12G4"};
    const QByteArray before = QByteArray(40, 'a') + "\xE5\xBD\x93\xE5\xBD\x92";  // ASCII, then Chinese
    for (const QByteArray& fault : faults) {
        for (int at = 0; at <= before.size(); at += 3) {
            const QByteArray text = "[\"" + before.left(at) + fault + before.mid(at) + "bbbbbbbbbbbbbbbbbbbb\"]";
            EXPECT_FALSE(JsonReader::read(text).isValid()) << text.toStdString();
        }
    }
    // A text that never ends.
    EXPECT_FALSE(JsonReader::read("[\"" + before + QByteArray(40, 'b')).isValid());
}

TEST(JsonReader, TextsOutliveTheirDocumentAndStayApart)
{
    QString first, second;
    {
        const QVariantList list = JsonReader::read("[\"当归\",\"岷县\",{\"k\":\"统货\"}]").toList();
        first = list.at(0).toString();
        second = list.at(1).toString();
        // Ends in a NUL, as every QString does.
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(first.utf16())), QStringLiteral("当归"));
    }
    // Changing one text changes no other, before or after the rest are gone.
    first.append(QStringLiteral("甘肃"));
    EXPECT_EQ(first, QStringLiteral("当归甘肃"));
    EXPECT_EQ(second, QStringLiteral("岷县"));
    second.append(QStringLiteral("定西"));
    EXPECT_EQ(second, QStringLiteral("岷县定西"));
    EXPECT_EQ(first, QStringLiteral("当归甘肃"));

    // A short text kept from a large answer holds its own few characters,
    // not a block shared with the rest of the answer.
    QByteArray big = "[\"岷县\"";
    for (int i = 0; i < 2000; ++i)
        big += ",\"" + QByteArray(30, char('a' + i % 26)) + "\"";
    big += "]";
    const QString kept = JsonReader::read(big).toList().value(0).toString();
    EXPECT_EQ(kept, QStringLiteral("岷县"));
    EXPECT_LE(kept.capacity(), 16);
}

// Each character width at every offset of a text, as a value and as a key:
// the offsets cover any scratch or block edge a reader might have.
TEST(JsonReader, CharactersOfEveryWidthAtEveryOffset)
{
    const QString characters[] = {
        QStringLiteral("a"), QStringLiteral("é"), QStringLiteral("当"), QString::fromUcs4(U"\U0002A6A5"),
        QStringLiteral("😀"),
    };
    for (const QString& c : characters) {
        SCOPED_TRACE(c.toStdString());
        for (int at = 0; at <= 300; ++at) {
            const QString text = QString(at, QLatin1Char('x')) + c + QStringLiteral("yz");
            const QByteArray utf8 = text.toUtf8();
            const QVariantList list = JsonReader::read("[\"" + utf8 + "\",{\"" + utf8 + "\":1}]").toList();
            ASSERT_EQ(list.size(), 2) << at;
            ASSERT_EQ(list.at(0).toString(), text) << at;
            ASSERT_EQ(list.at(1).toMap().firstKey(), text) << at;
            // The same through \u escapes.
            QString u;
            for (const QChar unit : c)
                u += QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
            const QByteArray viaEscape = "[\"" + QString(at, QLatin1Char('x')).toUtf8() + u.toUtf8() + "yz\"]";
            ASSERT_EQ(JsonReader::read(viaEscape).toList().value(0).toString(), text) << at;
        }
    }
}

// Numbers past what a double holds: an overflow refuses the text (as Qt's
// reader does), an underflow is 0; integers beyond 64 bits are refused.
TEST(JsonReader, NumbersOutOfRange)
{
    struct Case {
        QByteArray text;
        QVariant expected;  // invalid: the text is refused
    } cases[] = {
        {"[1e400]", QVariant()},
        {"[-1e400]", QVariant()},
        {"[1e-400]", QVariantList{qint64(0)}},
        {"[-1e-400]", QVariantList{qint64(0)}},
        {"[2.5e-324]", QVariantList{4.9406564584124654e-324}},
        {"[18446744073709551615]", QVariantList{18446744073709551615.0}},
        {"[18446744073709551616]", QVariantList{18446744073709551616.0}},
        {"[-9223372036854775809]", QVariantList{-9223372036854775809.0}},
        {"[1e308]", QVariantList{1e308}},
    };
    for (const Case& c : cases) {
        const QVariant v = JsonReader::read(c.text);
        EXPECT_EQ(v.isValid(), c.expected.isValid()) << c.text.toStdString();
        EXPECT_EQ(v, c.expected) << c.text.toStdString();
        EXPECT_TRUE(sameTypes(v, c.expected)) << c.text.toStdString();
    }
}

// An integer past 64 bits is a number still (a double), as Qt's reader
// reads it: one such value does not make the whole answer unreadable.
TEST(JsonReader, AnIntegerPast64BitsIsADouble)
{
    const QVariant v = JsonReader::read(R"({"total":100000000000000000000000000000,"result":[]})", 512);
    ASSERT_EQ(v.typeId(), QMetaType::QVariantMap);
    const QVariant total = v.toMap().value(QStringLiteral("total"));
    EXPECT_EQ(total.typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(total.toDouble(), 1e29);
}
