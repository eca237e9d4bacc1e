#include "service/StringAdditions.h"
#include "service/DataAdditions.h"
#include "service/PellUtil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Additions;

TEST(PellUtil, PercentEncodesThroughGB18030Bytes)
{
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("当归 a+b"), QStringLiteral("%B5%B1%B9%E9%20a%2Bb")},
        {QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~")},
        {QStringLiteral("%&=/?:@#"), QStringLiteral("%25%26%3D%2F%3F%3A%40%23")},
        // Every byte of a character is escaped, also a trail byte that is ASCII.
        {QStringLiteral("丂"), QStringLiteral("%81%40")},
        // Outside the BMP: a four-byte sequence from a surrogate pair.
        {QStringLiteral("😀x"), QStringLiteral("%94%39%FC%36x")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PellUtil::URLEncodedString(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(PellUtil::URLEncodedStringWithEncoding(QStringLiteral("é a"), "UTF-8"), QStringLiteral("%C3%A9%20a"));
    EXPECT_TRUE(PellUtil::URLEncodedStringWithEncoding(QStringLiteral("当"), "ISO-8859-1").isNull());
    EXPECT_TRUE(PellUtil::URLEncodedStringWithEncoding(QStringLiteral("a b"), "no-such-encoding").isNull());
}

// The bytes follow the GB 18030-2005 table, as ICU writes it: the
// characters whose mapping changed in 2005 (U+1E3F and the private-use
// U+E7C7 swapped places) and in 2022 (18 characters left the private-use
// area, e.g. U+FE10 and U+9FB4) pin which table is in force. A library
// update that moves to another table fails here instead of silently
// changing what the server receives.
TEST(PellUtil, GB18030BytesFollowThe2005Table)
{
    struct Case {
        char32_t character;
        QString out;
    } cases[] = {
        {U'\u1E3F', QStringLiteral("%A8%BC")},  // 2000: 81 35 F4 37
        {U'\uE7C7', QStringLiteral("%81%35%F4%37")},  // 2000: A8 BC
        {U'\uE5E5', QStringLiteral("%A3%A0")},  // as in 2000
        {U'\u3000', QStringLiteral("%A1%A1")},           {U'\uFE10', QStringLiteral("%84%31%82%36")},  // 2022: A6 D9
        {U'\uE78D', QStringLiteral("%A6%D9")},  // 2022: 84 31 82 36
        {U'\u9FB4', QStringLiteral("%82%35%90%37")},  // 2022: FE 59
        {U'\uE81E', QStringLiteral("%FE%59")},  // 2022: 82 35 90 37
        {U'\U00020087', QStringLiteral("%95%32%90%31")},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUcs4(&c.character, 1);
        EXPECT_EQ(PellUtil::URLEncodedString(text), c.out) << std::hex << unsigned(c.character);
    }
}

TEST(StringAdditions, Md5OfStringsAndBytes)
{
    EXPECT_EQ(md5Hash(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(md5Hash(QStringLiteral("当归")), QStringLiteral("7fca4b212e0ef6afec770cfcb4484687"));
    EXPECT_EQ(md5Hash(QStringLiteral("当归")), Addtions::md5Hash(QByteArray("\xB5\xB1\xB9\xE9")));
    EXPECT_EQ(Addtions::md5Hash(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(StringAdditions, GuidsAreCanonicalAndFresh)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = generateGuid();
    const QString b = generateGuid();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

TEST(StringAdditions, VersionStringCompare)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.0", "1.0a2", 1},    {"1.0a2", "1.0", -1}, {"1.0a2", "1.0a10", -1},
        {"1.0a10", "1.0a2", 1}, {"1.0", "1.0", 0},    {"1.0a3", "1.0a3", 0},
        {"1.10", "1.9", -1},    {"2.0", "1.9a9", 1},  {"1.2a3a4", "1.2a3", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versionStringCompare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result)
            << c.a << " vs " << c.b;
}

TEST(StringAdditions, QueryDictionaryUsingEncoding)
{
    const QVariantMap parsed = queryDictionaryUsingEncoding(QStringLiteral("a=1&b=2;c=%41&d&e=1=2"), "UTF-8");
    EXPECT_EQ(parsed, (QVariantMap{{"a", "1"}, {"b", "2"}, {"c", "A"}}));

    // Runs of separators count as one, "+" stays, later keys win.
    EXPECT_EQ(queryDictionaryUsingEncoding(QStringLiteral("&&a=x+y;;&a=%E5%BD%93"), "UTF-8"),
              (QVariantMap{{"a", QStringLiteral("当")}}));
    EXPECT_EQ(queryDictionaryUsingEncoding(QStringLiteral("a=x+y"), "UTF-8"), (QVariantMap{{"a", "x+y"}}));
    EXPECT_EQ(queryDictionaryUsingEncoding(QStringLiteral("n=%B5%B1%B9%E9"), "GB18030"),
              (QVariantMap{{"n", QStringLiteral("当归")}}));
    // Pieces that do not decode are dropped: bad escapes, bytes invalid in the encoding.
    EXPECT_EQ(queryDictionaryUsingEncoding(QStringLiteral("a=%zz&b=%4&c=%FF&d=ok"), "UTF-8"),
              (QVariantMap{{"d", "ok"}}));
    EXPECT_TRUE(queryDictionaryUsingEncoding(QStringLiteral(""), "UTF-8").isEmpty());
}

TEST(StringAdditions, StringByAddingQueryDictionary)
{
    EXPECT_EQ(stringByAddingQueryDictionary(QStringLiteral("http://h/p"), {{"q", "a=b?"}}),
              QStringLiteral("http://h/p?q=a%3Db%3F"));
    EXPECT_EQ(stringByAddingQueryDictionary(QStringLiteral("http://h/p?x=1"), {{"a", "1"}, {"b", "2"}}),
              QStringLiteral("http://h/p?x=1&a=1&b=2"));
    EXPECT_EQ(stringByAddingQueryDictionary(QStringLiteral("http://h/p"), {}), QStringLiteral("http://h/p?"));
    EXPECT_EQ(stringByAddingQueryDictionary(QStringLiteral("http://h/p?"), {}), QStringLiteral("http://h/p?&"));
}

TEST(StringAdditions, WhitespaceTests)
{
    struct Case {
        QString s;
        bool emptyOrWhitespace;
        bool whitespaceAndNewlines;
    } cases[] = {
        {QStringLiteral(""), true, true},         {QStringLiteral(" \t "), true, true},
        {QStringLiteral("\u3000"), true, true},   {QStringLiteral("\n"), false, true},
        {QStringLiteral(" \r\n\t"), false, true}, {QStringLiteral(" a "), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isEmptyOrWhitespace(c.s), c.emptyOrWhitespace) << c.s.toStdString();
        EXPECT_EQ(isWhitespaceAndNewlines(c.s), c.whitespaceAndNewlines) << c.s.toStdString();
    }
}
