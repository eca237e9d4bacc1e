#pragma once

#include <QByteArray>
#include <QVariant>

// Reads a JSON text with simdjson (its DOM parser validates the whole text:
// grammar, UTF-8, escapes, nesting) and builds the values the screens read:
// objects as QVariantMap, arrays as QVariantList, strings as QString,
// integers that fit and integral values a double holds exactly ("1.0",
// "1e5") as qint64, other numbers as double, true/false as bool and null as
// a QVariant of type std::nullptr_t (the same value kinds as
// QJsonValue::toVariant()).
//
// Strict RFC 8259 (a UTF-8 byte-order mark at the start is skipped): only an
// object or an array at the top, at most maxDepth levels of nesting, valid
// UTF-8, no trailing garbage. On any fault the result is an invalid QVariant.
// A repeated key keeps its last value.
//
// Numbers: an integer literal outside the 64-bit range (below -2^63 or at
// or above 2^64) and a number whose magnitude overflows a double ("1e400")
// refuse the whole text; integers from 2^63 to 2^64 - 1 become doubles; a
// number that underflows ("1e-400") becomes 0, an integer like "0.0".
class JsonReader {
public:
    static QVariant read(const QByteArray& data, int maxDepth = 512);
};
