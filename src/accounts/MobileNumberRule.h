#pragma once

#include <QString>

// The mobile-number rule of the account screens: eleven digits, "1", then 3
// or 5 and any digit, or one of 47, 44, 80, 81, 82, 86, 87, 88, 89, then
// eight digits. An ICU search with no flags, so "\d" takes any Unicode
// decimal digit while the bracketed digits are ASCII only.
class MobileNumberRule {
public:
    MobileNumberRule() = delete;

    static constexpr char16_t pattern[] = u"^(1(([35][0-9])|(47)|(44)|[8][0126789]))\\d{8}$";

    static bool matches(const QString& text);
};
