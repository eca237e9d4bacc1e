/*
 * Reads and writes account rows, one prepared statement per method, and reports a statement that
 * fails. Whether a number is taken is decided by the table's primary key during the insert, so two
 * registrations at once cannot both succeed.
 */
#include "server/store/Accounts.h"

#include <QSqlQuery>
#include <QVariant>

Accounts::Insert Accounts::insertAccount(const QString& mobile, const QByteArray& pwhash, const QString& platform,
                                         qint64 now)
{
    QSqlDatabase db = m_db.connection();
    // SQLite needs the WHERE in an INSERT from a SELECT, or it reads ON CONFLICT as a join
    // condition. The number is bound twice: as the new row's key and for the lookup among blocked
    // numbers.
    QSqlQuery q(db);
    // A blocked number's account is made not allowed to log in.
    q.prepare(QStringLiteral("INSERT INTO accounts (mobile, pwhash, platform, allowed, created_at, updated_at) "
                             "SELECT ?, ?, ?, CASE WHEN EXISTS (SELECT 1 FROM blocked_numbers WHERE mobile = ?) "
                             "THEN 0 ELSE 1 END, ?, ? WHERE true ON CONFLICT (mobile) DO NOTHING"));
    q.addBindValue(StoreDatabase::text(mobile));
    q.addBindValue(QString::fromLatin1(pwhash));
    q.addBindValue(StoreDatabase::text(platform));
    q.addBindValue(StoreDatabase::text(mobile));
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec()) {
        m_db.reportFailure("account insert", q.lastError());
        return Insert::Failed;
    }
    // On a conflict no row is affected and the existing account keeps its password hash.
    return q.numRowsAffected() == 1 ? Insert::Inserted : Insert::Exists;
}

std::optional<AccountRecord> Accounts::account(const QString& mobile, bool* ok)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mobile, pwhash, allowed FROM accounts WHERE mobile = ?"));
    q.addBindValue(StoreDatabase::text(mobile));
    if (!q.exec()) {
        m_db.reportFailure("account lookup", q.lastError());
        *ok = false;
        return std::nullopt;
    }
    *ok = true;
    if (!q.next())
        return std::nullopt;
    AccountRecord a;
    a.mobile = q.value(0).toString();
    // Latin-1 maps each byte to one character, so the hash comes back exactly as it was bound.
    a.pwhash = q.value(1).toString().toLatin1();
    a.allowed = q.value(2).toInt() != 0;
    return a;
}

bool Accounts::updatePassword(const QString& mobile, const QByteArray& pwhash, qint64 now)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE accounts SET pwhash = ?, updated_at = ? WHERE mobile = ?"));
    q.addBindValue(QString::fromLatin1(pwhash));
    q.addBindValue(now);
    q.addBindValue(StoreDatabase::text(mobile));
    if (!q.exec()) {
        m_db.reportFailure("password update", q.lastError());
        return false;
    }
    // False also when the number has no account; only a failed statement is reported.
    return q.numRowsAffected() == 1;
}
