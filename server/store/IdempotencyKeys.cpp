/*
 * Lets a repeated call receive the answer of the first one, through a row per key. claim() inserts
 * the row with status 0, which marks the call as running; the caller that gets Claimed ends it
 * with complete() or release(). A later claim() of the same key finds the row and has read() turn
 * it into an outcome.
 */
#include "server/store/IdempotencyKeys.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The query must stand on a row with digest, status, content type and body in that order. The
// digest is compared first, so a key reused for another call never yields the stored answer.
IdempotencyKeys::Outcome read(QSqlQuery& q, const QString& digest)
{
    IdempotencyKeys::Outcome o;
    if (q.value(0).toString() != digest) {
        o.state = IdempotencyKeys::Outcome::State::OtherCall;
        return o;
    }
    o.status = q.value(1).toInt();
    if (o.status == 0) {
        o.state = IdempotencyKeys::Outcome::State::Running;
        return o;
    }
    o.state = IdempotencyKeys::Outcome::State::Done;
    o.contentType = q.value(2).toString().toUtf8();
    o.body = QByteArray::fromBase64(q.value(3).toString().toLatin1());
    return o;
}

}  // namespace

IdempotencyKeys::Outcome IdempotencyKeys::claim(const QString& key, const QString& digest, qint64 now,
                                                qint64 forgetBefore)
{
    QSqlDatabase db = m_db.connection();
    // Old rows go before the insert, so an expired key can be claimed anew in the same call. With
    // `forgetBefore` 400, a row at 400 goes and one at 401 stays.
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM idempotency_keys WHERE at <= ?"));
    del.addBindValue(forgetBefore);
    del.exec();
    // The key is claimed by whoever inserts its row first; a server that
    // finds it there reads what the first one left.
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT INTO idempotency_keys (idem_key, digest, status, content_type, body, at)"
                               " VALUES (?, ?, 0, '', '', ?) ON CONFLICT (idem_key) DO NOTHING"));
    ins.addBindValue(key);
    ins.addBindValue(digest);
    ins.addBindValue(now);
    if (!ins.exec()) {
        m_db.reportFailure("idempotency claim", ins.lastError());
        return {};
    }
    if (ins.numRowsAffected() == 1) {
        Outcome o;
        o.state = Outcome::State::Claimed;
        return o;
    }
    // A row released between the insert and this read gives Failed.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT digest, status, content_type, body FROM idempotency_keys WHERE idem_key = ?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
        m_db.reportFailure("idempotency read", q.lastError());
        return {};
    }
    return read(q, digest);
}

// The status must not be 0, which would still read as running. Base64 carries any body bytes
// through the text column.
bool IdempotencyKeys::complete(const QString& key, int status, const QByteArray& contentType, const QByteArray& body)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE idempotency_keys SET status = ?, content_type = ?, body = ? WHERE idem_key = ?"));
    q.addBindValue(status);
    q.addBindValue(QString::fromUtf8(contentType));
    q.addBindValue(QString::fromLatin1(body.toBase64()));
    q.addBindValue(key);
    if (!q.exec()) {
        m_db.reportFailure("idempotency complete", q.lastError());
        return false;
    }
    return true;
}

bool IdempotencyKeys::release(const QString& key)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    // The status condition keeps an answer already stored from being deleted.
    q.prepare(QStringLiteral("DELETE FROM idempotency_keys WHERE idem_key = ? AND status = 0"));
    q.addBindValue(key);
    return q.exec();
}
