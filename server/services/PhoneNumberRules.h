#pragma once

#include <QString>

#include <optional>

// The phone-number rules the client applies before it sends (its own copy,
// service/PhoneRules, must agree), checked again on the server: each rule
// covers the whole value (no line end after it) and takes ASCII digits only,
// so a number is shown and dialled as the digits it is stored with.
namespace PhoneNumberRules {

// ICU regular-expression search (no flags) of `pattern` in `text`.
bool search(const QString& pattern, const QString& text);

bool isMobile(const QString& text);  // the account number rule
// The number an account is kept under: the text itself when it is an
// account-rule number. Nothing else (other scripts' digits, line breaks,
// separators, letters) is taken.
std::optional<QString> accountNumber(const QString& text);
bool isTelephone(const QString& text);  // e.g. 010-12345678, 0571-1234567, 0571-12345678
bool isPlainNumber(const QString& text);

enum class MobileCheck { Ok, Empty, Invalid, TooMany };
// The "mobile" field of a post: pieces split at single spaces, empty pieces
// dropped, each an account-rule number, at most `maxPieces` of them.
MobileCheck checkMobileList(const QString& field, int maxPieces);
// The "telephone" field of a post: empty, or (when at most 54 UTF-16 units)
// every piece split at single spaces, empty pieces kept, a telephone or a
// plain number. Longer texts are taken as they are, as the client does.
bool checkTelephoneList(const QString& field);

}  // namespace PhoneNumberRules
