#pragma once

#include <QString>

// The phone-number rules of the account screens and the publishing form,
// the same as the server's. A text matches a rule when an ICU search with no
// flags finds the pattern in it; each rule is anchored at both ends of the
// whole text ("\A", "\z": no line end after it) and takes ASCII digits
// only, so what is shown is what is dialled.
namespace PhoneRules {

// Eleven digits: "1", then 3 or 5 and any digit, or one of 47, 44, 80, 81,
// 82, 86, 87, 88, 89, then eight digits.
inline constexpr char16_t kMobile[] = u"\\A1(?:[35][0-9]|47|44|8[0126789])[0-9]{8}\\z";
// A fixed-line number with its area code: 3 + 8, 4 + 7 or 4 + 8 digits.
inline constexpr char16_t kTelephone[] = u"\\A(?:[0-9]{3}-[0-9]{8}|[0-9]{4}-[0-9]{7,8})\\z";
// A plain number without a leading zero.
inline constexpr char16_t kPlainNumber[] = u"\\A[1-9][0-9]*\\z";

// Whether the ICU search for pattern finds it in text; false for a pattern
// ICU refuses.
bool matches(const char16_t* pattern, const QString& text);

inline bool isMobileNumber(const QString& text)
{
    return matches(kMobile, text);
}

}  // namespace PhoneRules
