/*
 * Builds a JSON answer: the object as compact UTF-8 text, without extra headers.
 */
#include "server/services/Reply.h"

#include <QJsonDocument>

Reply Reply::json(int status, const QJsonObject& object)
{
    return {status,
            QByteArrayLiteral("application/json; charset=utf-8"),
            QJsonDocument(object).toJson(QJsonDocument::Compact),
            {}};
}
