#pragma once

#include <QString>
#include <QVariantMap>

// General string helpers of the additions library.
namespace Additions {

// MD5 of the string's GB18030 bytes, 32 lower-case hexadecimal digits.
QString md5Hash(const QString& string);

// A new random UUID in canonical text form, upper case, no braces
// ("8-4-4-4-12" hexadecimal digits).
QString generateGuid();

// Orders two version strings: -1 when receiver orders before other, 0 when
// equal, 1 after. Parts split at "a"; the first parts compare as plain
// strings ("1.10" before "1.9"); a version without an "a" part orders after
// the same version with one; second parts compare as integers.
int versionStringCompare(const QString& receiver, const QString& other);

// Parses a query text ("a=1&b=2;c=%41") into a dictionary of strings. Pieces
// are split at runs of "&" and ";"; a piece without exactly one "=" is
// dropped; percent escapes are removed in the given encoding (an ICU
// converter name such as "UTF-8" or "GB18030"; "+" stays "+"); a piece that
// does not decode is dropped; a later key overwrites an earlier one.
QVariantMap queryDictionaryUsingEncoding(const QString& receiver, const char* encoding);

// Appends the dictionary as a query: "?" when the receiver has no "?" yet,
// "&" otherwise, then key=value pairs joined by "&" with "?" and "=" in each
// value written as %3F and %3D. An empty dictionary appends a lone "?"/"&".
QString stringByAddingQueryDictionary(const QString& receiver, const QVariantMap& dictionary);

// True for the empty string or one made only of spaces and tabs.
bool isEmptyOrWhitespace(const QString& string);

// True when every character is a space, tab or line break (true for "").
bool isWhitespaceAndNewlines(const QString& string);

}  // namespace Additions
