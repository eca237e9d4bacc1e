#pragma once

#include <QString>

// The phone-number rules of the account screens and the publishing form.
// A text matches a rule when an ICU search with no flags, from the start of
// the text, finds the pattern anywhere in it: a rule covers the whole text
// only through its own "^" and "$". "\d" takes any Unicode decimal digit
// (full-width ones too), while bracketed and literal digits are ASCII only.
namespace PhoneRules {

// Eleven digits: "1", then 3 or 5 and any digit, or one of 47, 44, 80, 81,
// 82, 86, 87, 88, 89, then eight digits.
inline constexpr char16_t kMobile[] = u"^(1(([35][0-9])|(47)|(44)|[8][0126789]))\\d{8}$";
// A fixed-line number with its area code: 3 + 8 or 4 + 7 digits.
inline constexpr char16_t kTelephone[] = u"\\d{3}-\\d{8}|\\d{4}-\\d{7}";
// A plain number without a leading zero.
inline constexpr char16_t kPlainNumber[] = u"^[1-9]\\d*$";

// Whether the ICU search for pattern finds it in text; false for a pattern
// ICU refuses.
bool matches(const char16_t* pattern, const QString& text);

inline bool isMobileNumber(const QString& text)
{
    return matches(kMobile, text);
}

}  // namespace PhoneRules
