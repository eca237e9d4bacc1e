#pragma once

#include <QString>

// Percent-encoding of query and form values.
namespace PellUtil {

// Percent-encodes a value through its GB18030 bytes: A-Z a-z 0-9 - . _ ~ stay
// as they are, every other byte becomes %XX (upper-case hex), a space %20.
// "当归 a+b" gives "%B5%B1%B9%E9%20a%2Bb".
QString URLEncodedString(const QString& string);

// The same through the bytes of another text encoding, named as ICU names
// its converters ("GB18030", "UTF-8", "ISO-8859-1", ...). A null QString when
// the encoding is unknown or the text cannot be written in it.
QString URLEncodedStringWithEncoding(const QString& string, const char* encoding);

}  // namespace PellUtil
