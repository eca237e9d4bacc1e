#include "accounts/AccountReply.h"

#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstdlib>

AccountReply AccountReply::fromBody(const QByteArray& body)
{
    AccountReply reply;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        return reply;
    reply.m_text = text;

    // strtoll reads exactly the leading integer: white space, a sign, the
    // digits. It wants a terminated string, which QByteArray gives.
    const QByteArray bytes = text.toUtf8();
    const char* start = bytes.constData();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end != start)
        reply.m_code = value;  // out of range reads as LLONG_MIN/MAX: never 0
    return reply;
}

QString AccountReply::message(const QHash<int, QString>& table) const
{
    if (m_code && *m_code >= INT_MIN && *m_code <= INT_MAX) {
        const auto it = table.constFind(int(*m_code));
        if (it != table.constEnd())
            return *it;
    }
    return m_text;
}
