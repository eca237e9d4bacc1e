/*
 * Creates and drops a database through a named admin connection that stays open for the life of
 * the object. The constructor records a failure as text instead of throwing, and sets the URL only
 * once the database exists; the destructor takes a filled URL as the sign that there is something
 * to drop.
 */
#include "tests/support/PgTestDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <unistd.h>

bool PgTestDatabase::isPostgresUrl(const QString& url)
{
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}

PgTestDatabase::PgTestDatabase(const QString& adminUrl, const QString& namePrefix)
{
    static int counter = 0;
    ++counter;
    const QUrl admin(adminUrl);
    // Prefix "sync", process 4321 and first use give "sync_4321_1"; the process id keeps test
    // programs running side by side apart.
    m_name = QStringLiteral("%1_%2_%3").arg(namePrefix).arg(::getpid()).arg(counter);
    m_connection = QStringLiteral("pg-test-admin-%1-%2").arg(namePrefix).arg(counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(admin.host());
    db.setPort(admin.port(5432));
    db.setUserName(admin.userName());
    db.setPassword(admin.password());
    // The path "/postgres" loses its slash to give the database name.
    db.setDatabaseName(admin.path().mid(1));
    if (!db.open()) {
        m_error = QStringLiteral("cannot reach PostgreSQL: ") + db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE DATABASE ") + m_name)) {
        m_error = QStringLiteral("cannot create the database: ") + q.lastError().text();
        return;
    }
    QUrl mine = admin;
    mine.setPath(QLatin1Char('/') + m_name);
    m_url = mine.toString();
}

PgTestDatabase::~PgTestDatabase()
{
    {
        // This scope ends the handle and the query before removeDatabase(), which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen() && !m_url.isEmpty()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_name + QStringLiteral(" WITH (FORCE)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool PgTestDatabase::terminateSessions()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                             "WHERE datname = ? AND pid <> pg_backend_pid()"));
    q.addBindValue(m_name);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}
