/*
 * Keeps login sessions and the addresses accounts logged in from, each method running its own
 * statements on the calling thread's connection and reporting failures through the database
 * object. A session is written by create, looked up by accountOf and removed by endOthers or, once
 * expired, by the account's next create. noteAddress stamps an address with the latest login time,
 * which knownAddress compares with a limit.
 */
#include "server/store/Sessions.h"

#include <QSqlQuery>
#include <QVariant>

bool Sessions::create(const QByteArray& tokenHash, const QString& mobile, qint64 expiresAt, qint64 now)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    // The expiry second itself is already too late: a session with expires_at 1000 is found at
    // 999, while at 1000 accountOf skips it and this delete takes it.
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE mobile = ? AND expires_at <= ?"));
    q.addBindValue(mobile);
    q.addBindValue(now);
    if (!q.exec()) {
        m_db.reportFailure("session cleanup", q.lastError());
        return false;
    }
    q.prepare(QStringLiteral("INSERT INTO sessions (token_hash, mobile, expires_at) VALUES (?, ?, ?)"));
    // Stored as text; accountOf and endOthers convert the hash the same way, or their comparisons
    // would not match.
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(mobile);
    q.addBindValue(expiresAt);
    if (!q.exec()) {
        m_db.reportFailure("session insert", q.lastError());
        return false;
    }
    return true;
}

std::optional<QString> Sessions::accountOf(const QByteArray& tokenHash, qint64 now, bool* ok)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mobile FROM sessions WHERE token_hash = ? AND expires_at > ?"));
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(now);
    if (!q.exec()) {
        m_db.reportFailure("session lookup", q.lastError());
        *ok = false;
        return std::nullopt;
    }
    *ok = true;
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

bool Sessions::endOthers(const QString& mobile, const QByteArray& keep)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE mobile = ? AND token_hash <> ?"));
    q.addBindValue(mobile);
    // Never a null (which would compare as unknown and keep every row).
    q.addBindValue(keep.isEmpty() ? QStringLiteral("") : QString::fromLatin1(keep));
    if (!q.exec()) {
        m_db.reportFailure("session end", q.lastError());
        return false;
    }
    return true;
}

bool Sessions::noteAddress(const QString& mobile, const QString& address, qint64 now)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE login_addresses SET last_at = ? WHERE mobile = ? AND address = ?"));
    q.addBindValue(now);
    q.addBindValue(mobile);
    q.addBindValue(address);
    if (!q.exec()) {
        m_db.reportFailure("login address update", q.lastError());
        return false;
    }
    // A row that was there is now stamped; only an address not yet noted for this number goes on
    // to the insert.
    if (q.numRowsAffected() > 0)
        return true;
    q.prepare(QStringLiteral("INSERT INTO login_addresses (mobile, address, last_at) VALUES (?, ?, ?)"));
    q.addBindValue(mobile);
    q.addBindValue(address);
    q.addBindValue(now);
    if (q.exec())
        return true;
    // Two logins side by side may both insert: the second finds the row.
    QSqlQuery again(db);
    // A separate query, so that q still holds the insert's error, which is reported when this
    // update finds no row either.
    again.prepare(QStringLiteral("UPDATE login_addresses SET last_at = ? WHERE mobile = ? AND address = ?"));
    again.addBindValue(now);
    again.addBindValue(mobile);
    again.addBindValue(address);
    if (!again.exec() || again.numRowsAffected() == 0) {
        m_db.reportFailure("login address insert", q.lastError());
        return false;
    }
    return true;
}

// Test the result against 1: the -1 of a failed lookup would count as true in a plain condition. A
// login exactly at since still counts as known.
int Sessions::knownAddress(const QString& mobile, const QString& address, qint64 since)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM login_addresses WHERE mobile = ? AND address = ? AND last_at >= ?"));
    q.addBindValue(mobile);
    q.addBindValue(address);
    q.addBindValue(since);
    if (!q.exec()) {
        m_db.reportFailure("login address lookup", q.lastError());
        return -1;
    }
    return q.next() ? 1 : 0;
}
