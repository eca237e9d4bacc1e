// The phone-number rules of the server and of the client, run on one table
// of cases: what the client lets through, the server takes, and the other
// way round.
#include <gtest/gtest.h>

#include "server/services/PhoneNumberRules.h"
#include "service/PhoneRules.h"

namespace {

// The two sides share one expected verdict per question, so a rule changed on one side alone fails
// here. The verdicts are independent: 87654321 is plain but neither mobile nor telephone.
struct Case {
    const char16_t* text;
    bool mobile;
    bool telephone;
    bool plain;
};

// Many rows are near misses of an accepted one. 14712345678 is mobile and 14512345678 is not;
// 0571-1234567 passes and 010-1234567 does not. The rows ending in a line feed matter because `$`
// in a Perl-style pattern also matches just before a final newline, and the full-width and
// Arabic-Indic rows because a Unicode-aware `\d` takes such digits.
const Case kCases[] = {
    {u"13912345678", true, false, true},
    {u"14712345678", true, false, true},
    {u"18012345678", true, false, true},
    {u"14512345678", false, false, true},
    {u"1391234567", false, false, true},
    {u"139123456789", false, false, true},
    {u"13912345678\n", false, false, false},
    {u"13912345678\r\n", false, false, false},
    {u"\n13912345678", false, false, false},
    {u"13912345678\u2028", false, false, false},
    {u"139１２３４５６７８", false, false, false},
    {u"١٣٩١٢٣٤٥٦٧٨", false, false, false},  // Arabic-Indic
    {u"139\u200F12345678", false, false, false},
    {u"010-12345678", false, true, false},
    {u"0571-1234567", false, true, false},
    {u"0571-12345678", false, true, false},
    {u"010-1234567", false, false, false},
    {u"0571-1234567\n", false, false, false},
    {u"0571-1234567\u200F111\u200F222", false, false, false},
    {u"电话0571-1234567", false, false, false},
    {u"0571-123456", false, false, false},
    {u"０５７１-１２３４５６７", false, false, false},
    {u"87654321", false, false, true},
    {u"0888", false, false, false},
    {u"", false, false, false},
};

TEST(PhoneNumberRules, ServerAndClientAgreeOnEveryCase)
{
    // EXPECT rather than ASSERT lets the loop run on, so one run shows each row and each side that
    // disagrees.
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf16(c.text);
        const std::string shown = text.toStdString();
        EXPECT_EQ(PhoneNumberRules::isMobile(text), c.mobile) << "server mobile " << shown;
        EXPECT_EQ(PhoneRules::isMobileNumber(text), c.mobile) << "client mobile " << shown;
        // An account number must come out for exactly the texts that count as mobile, hence no
        // column of its own.
        EXPECT_EQ(PhoneNumberRules::accountNumber(text).has_value(), c.mobile) << "server account " << shown;
        EXPECT_EQ(PhoneNumberRules::isTelephone(text), c.telephone) << "server telephone " << shown;
        EXPECT_EQ(PhoneRules::matches(PhoneRules::kTelephone, text), c.telephone) << "client telephone " << shown;
        EXPECT_EQ(PhoneNumberRules::isPlainNumber(text), c.plain) << "server plain " << shown;
        EXPECT_EQ(PhoneRules::matches(PhoneRules::kPlainNumber, text), c.plain) << "client plain " << shown;
    }
}

}  // namespace
