#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

// One HTTP answer of the server: status, content type (always explicit) and
// body.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Headers of the answer beyond its type (a session token, Retry-After).
    QList<QPair<QByteArray, QByteArray>> headers;

    static Reply text(int status, const QByteArray& utf8)
    {
        return {status, QByteArrayLiteral("text/plain; charset=utf-8"), utf8, {}};
    }
    static Reply code(int replyCode, int status = 200) { return text(status, QByteArray::number(replyCode)); }
    static Reply json(int status, const QJsonObject& object);
};
