/*
 * Checks phone numbers with ICU regular expressions and shares no state between calls. The list
 * checks split a field at spaces and put the pieces through the single-number rules, which all go
 * through search().
 */
#include "server/services/PhoneNumberRules.h"

#include <QStringList>

#include <unicode/uregex.h>

namespace PhoneNumberRules {

bool search(const QString& pattern, const QString& text)
{
    UErrorCode err = U_ZERO_ERROR;
    URegularExpression* re
        = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), 0, nullptr, &err);
    if (U_FAILURE(err))
        return false;
    // ICU keeps a pointer to the text and copies nothing, so `text` must stay unchanged until the
    // search is over.
    uregex_setText(re, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
    const bool found = U_SUCCESS(err) && uregex_find(re, 0, &err) && U_SUCCESS(err);
    uregex_close(re);
    return found;
}

bool isMobile(const QString& text)
{
    // \z refuses a final line end, which $ would let through. 13812345678 passes as 1, 38 and
    // eight digits.
    return search(QStringLiteral("\\A1(?:[35][0-9]|47|44|8[0126789])[0-9]{8}\\z"), text);
}

std::optional<QString> accountNumber(const QString& text)
{
    if (!isMobile(text))
        return std::nullopt;
    return text;
}

bool isTelephone(const QString& text)
{
    return search(QStringLiteral("\\A(?:[0-9]{3}-[0-9]{8}|[0-9]{4}-[0-9]{7,8})\\z"), text);
}

bool isPlainNumber(const QString& text)
{
    return search(QStringLiteral("\\A[1-9][0-9]*\\z"), text);
}

MobileCheck checkMobileList(const QString& field, int maxPieces)
{
    const QStringList pieces = field.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return MobileCheck::Empty;
    for (const QString& p : pieces)
        if (!isMobile(p))
            return MobileCheck::Invalid;
    // Reached only when every piece is valid, so a bad piece in an overlong list gives Invalid.
    return pieces.size() > maxPieces ? MobileCheck::TooMany : MobileCheck::Ok;
}

bool checkTelephoneList(const QString& field)
{
    if (field.isEmpty() || field.size() > 54)
        return true;
    // Two spaces in a row leave an empty piece, which neither rule matches, so the field is
    // refused.
    for (const QString& p : field.split(QLatin1Char(' '), Qt::KeepEmptyParts))
        if (!isTelephone(p) && !isPlainNumber(p))
            return false;
    return true;
}

}  // namespace PhoneNumberRules
