#pragma once

#include <QString>

// Percent-encoding of query and form values.
namespace PellUtil {

// Percent-encodes a value through its GB18030 bytes: A-Z a-z 0-9 - . _ ~ stay
// as they are, every other byte becomes %XX (upper-case hex), a space %20.
// "当归 a+b" gives "%B5%B1%B9%E9%20a%2Bb". The bytes are ICU's GB18030
// converter's, which follows the GB 18030-2005 table (U+1E3F is A8 BC; the
// 2022 changes, such as U+FE10 at A6 D9, are not in it).
QString URLEncodedString(const QString& string);

// The same through the bytes of another text encoding, named as ICU names
// its converters ("GB18030", "UTF-8", "ISO-8859-1", ...). A null QString when
// the encoding is unknown or the text cannot be written in it.
QString URLEncodedStringWithEncoding(const QString& string, const char* encoding);

}  // namespace PellUtil
