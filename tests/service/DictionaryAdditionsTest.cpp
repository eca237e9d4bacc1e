/*
 * Checks how values are written to and read from a QVariantMap that may hold strings, numbers,
 * booleans, lists or JSON nulls. The tests separate three situations that are easily confused: a
 * key that is missing, a key that holds the JSON null, and a key whose value does not convert. The
 * getters do not treat these alike, so a default value passed in is not always what comes back.
 * Each table row builds its own small map, so the rows do not affect one another.
 */
#include "service/DictionaryAdditions.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <limits>

using namespace Additions;

namespace {
// A valid QVariant that holds nullptr, which stands for the JSON null. It differs from QVariant(),
// which is invalid and stands for no value at all.
const QVariant kNull = QVariant::fromValue(nullptr);
}

TEST(DictionaryAdditions, SetStringStoresTheStringFormAndIgnoresAbsentValues)
{
    // An empty string is stored, but an invalid variant and a null QString count as absent. The
    // JSON null is not absent: it is stored as the text "<null>".
    struct Case {
        QVariant value;
        QVariant stored;  // invalid: nothing stored, the old entry stays
    } cases[] = {
        {QStringLiteral("当归"), QStringLiteral("当归")},
        {QStringLiteral(""), QStringLiteral("")},
        {7, QStringLiteral("7")},
        {qint64(1) << 40, QStringLiteral("1099511627776")},
        {3.5, QStringLiteral("3.5")},
        {0.1, QStringLiteral("0.1")},
        {true, QStringLiteral("1")},
        {kNull, QStringLiteral("<null>")},
        {QVariant(), QVariant()},
        {QVariant(QString()), QVariant()},
    };
    for (const Case& c : cases) {
        // The key starts with "v", so an ignored value shows up as "v" still being there, and a
        // stored one as a replacement.
        QVariantMap dict{{QStringLiteral("k"), QStringLiteral("v")}};
        setString(dict, c.value, QStringLiteral("k"));
        const QVariant expected = c.stored.isValid() ? c.stored : QVariant(QStringLiteral("v"));
        EXPECT_EQ(dict.value(QStringLiteral("k")), expected) << c.value.toString().toStdString();
        // The type is checked separately because QVariant's comparison converts between types, so
        // a stored number 7 could pass as equal to "7".
        EXPECT_EQ(dict.value(QStringLiteral("k")).metaType().id(), QMetaType::QString);
        EXPECT_EQ(dict.size(), 1);
    }
}

TEST(DictionaryAdditions, GettersTellTheJsonNullFromAMissingEntry)
{
    const QVariantMap dict{{QStringLiteral("null"), kNull}, {QStringLiteral("num"), qint64(12)}};
    const QString missing = QStringLiteral("missing");
    const QString null = QStringLiteral("null");

    EXPECT_EQ(getStringValueForKey(dict, missing, QStringLiteral("d")), QVariant(QStringLiteral("d")));
    EXPECT_EQ(getStringValueForKey(dict, null, QStringLiteral("d")), QVariant(QStringLiteral("d")));
    // The string getter does not convert: a number stays a number.
    const QVariant num = getStringValueForKey(dict, QStringLiteral("num"), QStringLiteral("d"));
    EXPECT_EQ(num.metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(num.toLongLong(), 12);

    // The number and boolean getters return the default only for the JSON null. A missing key
    // gives 0 or false: with default 7, null reads as 7 and missing as 0.
    EXPECT_EQ(getIntValueForKey(dict, null, 7), 7);
    EXPECT_EQ(getIntValueForKey(dict, missing, 7), 0);
    EXPECT_EQ(getLongLongValueValueForKey(dict, null, 7), 7);
    EXPECT_EQ(getLongLongValueValueForKey(dict, missing, 7), 0);
    EXPECT_EQ(getDoubleValueForKey(dict, null, 7.5), 7.5);
    EXPECT_EQ(getDoubleValueForKey(dict, missing, 7.5), 0.0);
    EXPECT_TRUE(getBoolValueForKey(dict, null, true));
    EXPECT_FALSE(getBoolValueForKey(dict, missing, true));
    // The time getter, like the string getter, returns the default in both situations.
    EXPECT_EQ(getTimeValueForKey(dict, missing, 99), 99);
    EXPECT_EQ(getTimeValueForKey(dict, null, 99), 99);
}

TEST(DictionaryAdditions, TextGetterGivesStringsAsTheyAreAndOtherValuesInTheirStringForm)
{
    struct Case {
        QVariant value;  // invalid: no entry
        QString text;
    } cases[] = {
        {QStringLiteral("当归"), QStringLiteral("当归")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("12"), QStringLiteral("12")},
        {qint64(12), QStringLiteral("12")},
        {qint64(1) << 40, QStringLiteral("1099511627776")},
        {3.5, QStringLiteral("3.5")},
        {true, QStringLiteral("1")},
        {QVariantList{1, QStringLiteral("a")}, QStringLiteral("[1,\"a\"]")},
        {kNull, QStringLiteral("d")},
        {QVariant(), QStringLiteral("d")},
    };
    for (const Case& c : cases) {
        QVariantMap dict{{QStringLiteral("other"), QStringLiteral("x")}};
        // An invalid value stands for a missing key, so it must not be inserted; inserting it
        // would create the key with an invalid variant instead.
        if (c.value.isValid())
            dict.insert(QStringLiteral("k"), c.value);
        const QString text = stringValueForKey(dict, QStringLiteral("k"), QStringLiteral("d"));
        EXPECT_EQ(text, c.text) << c.value.toString().toStdString();
        // An empty text must come back empty but not null, since the null string is what a missing
        // entry gives when there is no default.
        EXPECT_FALSE(text.isNull());
    }
    // Without a default, a missing entry gives the null string.
    EXPECT_TRUE(stringValueForKey(QVariantMap(), QStringLiteral("k")).isNull());
}

TEST(DictionaryAdditions, NumbersAndBooleansAreReadAsCReadsThem)
{
    const int intMax = std::numeric_limits<int>::max();
    // Strings are read up to the first character that does not fit: "3.9kg" is 3 as an integer and
    // 3.9 as a double, while "1e3" is 1 and 1000. Hexadecimal is not understood, and "99999999999"
    // is clamped to the largest int. A string is true when, after blanks, sign and zeros, it goes
    // on with a digit from 1 to 9 or a word such as "yes" or "True"; so ".5" is false although the
    // number 0.25 is true.
    struct Case {
        QVariant value;
        int asInt;
        qint64 asLongLong;
        double asDouble;
        bool asBool;
    } cases[] = {
        {QStringLiteral("12"), 12, 12, 12.0, true},
        {QStringLiteral("12abc"), 12, 12, 12.0, true},
        {QStringLiteral("abc"), 0, 0, 0.0, false},
        {QStringLiteral(""), 0, 0, 0.0, false},
        {QStringLiteral("  -42 "), -42, -42, -42.0, true},
        {QStringLiteral("+7x"), 7, 7, 7.0, true},
        {QStringLiteral("3.9kg"), 3, 3, 3.9, true},
        {QStringLiteral("1e3"), 1, 1, 1000.0, true},
        {QStringLiteral(".5"), 0, 0, 0.5, false},
        {QStringLiteral("0x1A"), 0, 0, 0.0, false},
        {QStringLiteral("0007"), 7, 7, 7.0, true},
        {QStringLiteral("00"), 0, 0, 0.0, false},
        {QStringLiteral("-0"), 0, 0, 0.0, false},
        {QStringLiteral("99999999999"), intMax, 99999999999LL, 99999999999.0, true},
        {QStringLiteral("yes"), 0, 0, 0.0, true},
        {QStringLiteral("  True"), 0, 0, 0.0, true},
        {QStringLiteral("t"), 0, 0, 0.0, true},
        {QStringLiteral("no"), 0, 0, 0.0, false},
        {QStringLiteral("false"), 0, 0, 0.0, false},
        {qint64(5), 5, 5, 5.0, true},
        {qint64(0), 0, 0, 0.0, false},
        {3.7, 3, 3, 3.7, true},
        {-3.7, -3, -3, -3.7, true},
        {0.25, 0, 0, 0.25, true},
        {0.0, 0, 0, 0.0, false},
        {true, 1, 1, 1.0, true},
        {false, 0, 0, 0.0, false},
        {QVariantList{1, 2}, 0, 0, 0.0, false},
    };
    for (const Case& c : cases) {
        const QVariantMap dict{{QStringLiteral("k"), c.value}};
        const std::string label = c.value.toString().toStdString();
        // The default of -1 matches no expected number in the table, so a value that fails to
        // convert, such as "abc" or a list, is shown to give 0 and not the default.
        EXPECT_EQ(getIntValueForKey(dict, QStringLiteral("k"), -1), c.asInt) << label;
        EXPECT_EQ(getLongLongValueValueForKey(dict, QStringLiteral("k"), -1), c.asLongLong) << label;
        EXPECT_DOUBLE_EQ(getDoubleValueForKey(dict, QStringLiteral("k"), -1), c.asDouble) << label;
        EXPECT_EQ(getBoolValueForKey(dict, QStringLiteral("k"), false), c.asBool) << label;
    }
}

TEST(DictionaryAdditions, TimeGetterReadsBothFormatsWithTheirZone)
{
    // The rows with an offset name this same moment: 17:46:33 less eight hours and 04:46:33 plus
    // five hours are both 09:46:33 UTC. Ignoring the zone would miss by those hours.
    const qint64 instant = QDateTime(QDate(2026, 12, 18), QTime(9, 46, 33), Qt::UTC).toSecsSinceEpoch();
    struct Case {
        QString text;
        qint64 expected;
    } cases[] = {
        {QStringLiteral("Fri Dec 18 09:46:33 +0000 2026"), instant},
        {QStringLiteral("Fri Dec 18 17:46:33 +0800 2026"), instant},
        {QStringLiteral("Fri, 18 Dec 2026 09:46:33 +0000"), instant},
        {QStringLiteral("Fri, 18 Dec 2026 04:46:33 -0500"), instant},
        {QStringLiteral("2026-12-18 09:46:33"), -1},
        {QStringLiteral(""), -1},
    };
    for (const Case& c : cases) {
        const QVariantMap dict{{QStringLiteral("t"), c.text}};
        // A text in neither format, the empty one included, gives the default, here -1.
        EXPECT_EQ(getTimeValueForKey(dict, QStringLiteral("t"), -1), c.expected) << c.text.toStdString();
    }
}
