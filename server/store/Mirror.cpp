/*
 * Adds one mirrored_posts row per call, with the caller's time and the JSON bytes decoded from
 * UTF-8; a failed insert is reported and returns false.
 */
#include "server/store/Mirror.h"

#include <QSqlQuery>
#include <QVariant>

bool Mirror::insertMirror(const QByteArray& fieldsJson, qint64 now)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO mirrored_posts (received_at, fields) VALUES (?, ?)"));
    q.addBindValue(now);
    q.addBindValue(QString::fromUtf8(fieldsJson));
    if (!q.exec()) {
        m_db.reportFailure("mirror insert", q.lastError());
        return false;
    }
    return true;
}
