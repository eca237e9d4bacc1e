#pragma once

#include <QString>

// A PostgreSQL database of its own for one test, on the cluster of the
// admin URL that the PostgreSQL pass of the test command gives
// (TEVRIN_TEST_DATABASE); created at construction, dropped (with any
// sessions still on it) at destruction.
class PgTestDatabase {
public:
    // Whether url is a PostgreSQL URL (postgresql:// or postgres://).
    static bool isPostgresUrl(const QString& url);

    // namePrefix names the database with the process id and a counter; it is
    // ours, never outside input.
    PgTestDatabase(const QString& adminUrl, const QString& namePrefix);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // The URL of the new database, for the server's --database.
    QString url() const { return m_url; }

    // Ends the server's sessions on the database (as a lost connection
    // would); true when there were any.
    bool terminateSessions();

private:
    QString m_connection;
    QString m_name;
    QString m_url;
    QString m_error;
};
