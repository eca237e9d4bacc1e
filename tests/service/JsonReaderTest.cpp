#include "JsonReader.h"

#include <QJsonDocument>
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
        "{}", "[]", " \t\r\n[ ] \n", "\xEF\xBB\xBF{\"a\":1}",
        "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"},\"\":0}",
        "{\"k\":1,\"k\":2}",
        "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u5f53\\ud83d\\ude00\"]",
        "[\"\xE5\xBD\x93\xE5\xBD\x92 \xF0\x9F\x98\x80\"]",
        "[0,-0,1,-1,12.5,-0.25,1e5,1E-2,2.5e+3,9223372036854775807,-9223372036854775808,9223372036854775808,"
        "1099511627776,123456789012345678901234567890,1.0,-0.0,2e0,9007199254740993,1e300]",
        "[1.7976931348623157e308,5e-324,1e400]",
        // Faults.
        "", " ", "0", "\"s\"", "true", "null", "{", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{a:1}",
        "[01]", "[-]", "[+1]", "[1e]", "[NaN]", "[tru]", "[nul]", "{} x", "[] []",
        "[\"\\u12\"]", "[\"abc]", "['a']",
        "[\"\xFF\"]", "[\"\xC0\x80\"]", "[\"\xED\xA0\x80\"]", "[\"\xF5\x80\x80\x80\"]", "[\"\xE5\xBD\"]",
        "\xFF[]",
    };
    for (const QByteArray& text : texts) {
        const QVariant ours = JsonReader::read(text);
        const QVariant theirs = reference(text);
        EXPECT_EQ(ours.isValid(), theirs.isValid()) << text.toStdString();
        EXPECT_EQ(ours, theirs) << text.toStdString();
        EXPECT_TRUE(sameTypes(ours, theirs)) << text.toStdString();
    }
    // Where Qt is lenient, ours keeps to the JSON grammar.
    for (const QByteArray& text : {QByteArray("[1.]"), QByteArray("[.5]"), QByteArray("[\"a\nb\"]"),
                                   QByteArray("[\"\\x\"]")}) {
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
