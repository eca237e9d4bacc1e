/*
 * Hashes the whole buffer in one call; empty input still yields 32 digits.
 */
#include "service/DataAdditions.h"

#include <QCryptographicHash>

namespace Addtions {

QString md5Hash(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

}  // namespace Addtions
