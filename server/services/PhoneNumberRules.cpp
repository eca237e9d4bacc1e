/*
 * Checks single phone numbers and space-separated lists of them with ICU regular expressions. The
 * rules run through search(), which compiles its pattern anew on each call. Whether the whole text
 * must match is decided by the anchors in the pattern, not by the call.
 */
#include "server/services/PhoneNumberRules.h"

#include <QStringList>

#include <unicode/uchar.h>
#include <unicode/uregex.h>

namespace PhoneNumberRules {

bool search(const QString& pattern, const QString& text)
{
    UErrorCode err = U_ZERO_ERROR;
    URegularExpression* re
        = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), 0, nullptr, &err);
    // A pattern that does not compile reads as no match.
    if (U_FAILURE(err))
        return false;
    uregex_setText(re, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
    const bool found = U_SUCCESS(err) && uregex_find(re, 0, &err) && U_SUCCESS(err);
    uregex_close(re);
    return found;
}

bool isMobile(const QString& text)
{
    return search(QStringLiteral("^(1(([35][0-9])|(47)|(44)|[8][0126789]))\\d{8}$"), text);
}

std::optional<QString> accountNumber(const QString& text)
{
    QString ascii;
    ascii.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const int32_t digit = u_charDigitValue(UChar32(c));
        // This also refuses a closing line break, which "$" in the mobile rule would let through.
        if (digit < 0 || digit > 9)
            return std::nullopt;
        ascii += QLatin1Char(char('0' + digit));
    }
    if (!isMobile(ascii))
        return std::nullopt;
    return ascii;
}

bool isTelephone(const QString& text)
{
    return search(QStringLiteral("\\d{3}-\\d{8}|\\d{4}-\\d{7}"), text);
}

bool isPlainNumber(const QString& text)
{
    return search(QStringLiteral("^[1-9]\\d*$"), text);
}

MobileCheck checkMobileList(const QString& field, int maxPieces)
{
    const QStringList pieces = field.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return MobileCheck::Empty;
    for (const QString& p : pieces)
        if (!isMobile(p))
            return MobileCheck::Invalid;
    // Tested last, so a list that is too long and holds a bad piece is Invalid.
    return pieces.size() > maxPieces ? MobileCheck::TooMany : MobileCheck::Ok;
}

bool checkTelephoneList(const QString& field)
{
    if (field.isEmpty() || field.size() > 54)
        return true;
    // Two spaces in a row give an empty piece, which neither rule matches, so the field is
    // refused.
    for (const QString& p : field.split(QLatin1Char(' '), Qt::KeepEmptyParts))
        if (!isTelephone(p) && !isPlainNumber(p))
            return false;
    return true;
}

}  // namespace PhoneNumberRules
