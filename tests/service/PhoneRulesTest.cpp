#include "service/PhoneRules.h"

#include <gtest/gtest.h>

namespace {

TEST(PhoneRules, MobileNumbersAreElevenDigitsOfTheKnownPrefixes)
{
    const struct {
        const char16_t* text;
        bool matches;
    } cases[] = {
        {u"13912345678", true},          {u"15012345678", true},    {u"14412345678", true},   {u"14712345678", true},
        {u"18612345678", true},          {u"18012345678", true},    {u"12912345678", false},  {u"14512345678", false},
        {u"18312345678", false},         {u"1391234567", false},    {u"139123456789", false}, {u"", false},
        {u" 13912345678", false},        {u"13912345678\n", false},  // the whole value, no line end after it
        {u"139１２３４５６７８", false},  // ASCII digits only
        {u"１3912345678", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(PhoneRules::isMobileNumber(text), c.matches) << text.toStdString();
    }
}

// The telephone and plain-number rules cover the whole value too.
TEST(PhoneRules, TelephoneAndPlainNumbersAreWholeValues)
{
    const struct {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    } cases[] = {
        {PhoneRules::kTelephone, u"0571-12345678", true},
        {PhoneRules::kTelephone, u"0931-1234567", true},
        {PhoneRules::kTelephone, u"电话0571-12345678转8", false},
        {PhoneRules::kTelephone, u"0571-1234567\u200F111", false},
        {PhoneRules::kTelephone, u"0571-123456", false},
        {PhoneRules::kTelephone, u"05711234567", false},
        {PhoneRules::kTelephone, u"０５７１-１２３４５６７", false},
        {PhoneRules::kPlainNumber, u"8001234\n", false},
        {PhoneRules::kPlainNumber, u"8001234", true},
        {PhoneRules::kPlainNumber, u"08001234", false},
        {PhoneRules::kPlainNumber, u"800 1234", false},
        {PhoneRules::kPlainNumber, u"", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(PhoneRules::matches(c.pattern, text), c.matches) << text.toStdString();
    }
}

TEST(PhoneRules, APatternIcuRefusesMatchesNothing)
{
    EXPECT_FALSE(PhoneRules::matches(u"(", QStringLiteral("(")));
}

}  // namespace
