#pragma once

#include <QByteArray>
#include <QString>

// Byte-buffer helpers of the additions library.
// "Addtions" is spelled as this system has always spelled it: do not correct it.
namespace Addtions {

// MD5 of the bytes, 32 lower-case hexadecimal digits.
QString md5Hash(const QByteArray& data);

}  // namespace Addtions
