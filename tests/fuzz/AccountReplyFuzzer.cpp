// The account reply rule: whatever the account server's body holds.
#include "accounts/AccountReply.h"

#include <QByteArray>
#include <QHash>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const AccountReply reply = AccountReply::fromBody(body);
    static const QHash<int, QString> table = {{1, QStringLiteral("一")}, {3, QStringLiteral("三")}};
    const QString message = reply.message(table);
    // A success has a code of 0 and nothing else counts as one.
    if (reply.isSuccess() && (!reply.code() || *reply.code() != 0))
        __builtin_trap();
    (void)message.size();
    return 0;
}
