/*
 * Counts, adds and removes wrong-password rows. recordFailure() returns the id of its row, which
 * can later bound a count in failuresSince() or be handed to dropFailure() to take back that one
 * miss.
 */
#include "server/store/LoginMisses.h"

#include <QSqlQuery>
#include <QVariant>

int LoginMisses::failuresSince(const QString& mobile, qint64 since, qint64 upTo, const QString& address)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    // The optional conditions are appended in the order address, then row id, and the values below
    // must be bound in the same order.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM login_misses WHERE mobile = ? AND at > ?");
    // Only a null address counts all clients; an empty one that is not null is still used as a
    // filter.
    if (!address.isNull())
        sql += QStringLiteral(" AND address = ?");
    if (upTo >= 0)
        sql += QStringLiteral(" AND id <= ?");
    q.prepare(sql);
    q.addBindValue(StoreDatabase::text(mobile));
    // A miss at exactly `since` is not counted, matching the delete in recordFailure(), which
    // takes rows at exactly `forgetBefore`.
    q.addBindValue(since);
    if (!address.isNull())
        q.addBindValue(address);
    if (upTo >= 0)
        q.addBindValue(upTo);
    if (!q.exec() || !q.next()) {
        m_db.reportFailure("failure count", q.lastError());
        // Kept apart from 0, so that a storage failure does not look like a number without misses.
        return -1;
    }
    return q.value(0).toInt();
}

qint64 LoginMisses::recordFailure(const QString& mobile, const QString& address, qint64 now, qint64 forgetBefore)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery del(db);
    // Failures older than the window no longer count, for any number.
    del.prepare(QStringLiteral("DELETE FROM login_misses WHERE at <= ?"));
    del.addBindValue(forgetBefore);
    del.exec();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO login_misses (mobile, address, at) VALUES (?, ?, ?) RETURNING id"));
    q.addBindValue(StoreDatabase::text(mobile));
    q.addBindValue(StoreDatabase::text(address));
    q.addBindValue(now);
    const qint64 id = StoreDatabase::insertReturningId(q);
    if (id < 0)
        m_db.reportFailure("failure insert", q.lastError());
    return id;
}

bool LoginMisses::dropFailure(qint64 id)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_misses WHERE id = ?"));
    q.addBindValue(id);
    // True also when no row had this id.
    return q.exec();
}

bool LoginMisses::clearFailures(const QString& mobile, const QString& address)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_misses WHERE mobile = ? AND address = ?"));
    q.addBindValue(StoreDatabase::text(mobile));
    q.addBindValue(StoreDatabase::text(address));
    return q.exec();
}
