#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text conversion through ICU converters, named as ICU names them
// ("GB18030", "UTF-8", ...).
namespace IcuText {

// The bytes of text in the encoding. Strict: nothing when the encoding is
// unknown or a character cannot be written in it. Lenient: unwritable
// characters become the converter's substitute.
std::optional<QByteArray> encode(const QString& text, const char* encoding, bool strict);

// The text of bytes in the encoding; nothing for an unknown encoding or an
// invalid byte sequence.
std::optional<QString> decode(const QByteArray& bytes, const char* encoding);

}  // namespace IcuText
