#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// The database a store works on: where it is and in which SQL dialect, the
// connection of each thread (opened on first use, closed when the thread
// ends or lets it go), the statements prepared on them, and how a failed
// statement is reported. Thread-safe; the parts of the store (accounts,
// posts, ...) run their statements through it.
class StoreDatabase {
public:
    enum class Dialect { SQLite, PostgreSQL };

    // "sqlite:PATH" or "postgresql://user:password@host:port/name".
    explicit StoreDatabase(const QString& databaseUrl);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    Dialect dialect() const { return m_dialect; }
    bool isSQLite() const { return m_dialect == Dialect::SQLite; }
    // The SQLite file ("" on PostgreSQL, ":memory:" for a store without one).
    QString path() const { return m_path; }

    // Checks the driver and the address, makes the SQLite file private to
    // its owner, opens this thread's connection and puts SQLite in WAL
    // mode. The message never carries the database password.
    bool open(QString* error);

    // This thread's connection (opened on first use); invalid on failure.
    QSqlDatabase connection();
    // Closes this thread's connection now.
    void releaseThreadConnection();

    // A statement of this thread's open connection, prepared on first use
    // and kept with the connection; reset it (finish) after use. Null when
    // it cannot be prepared.
    QSqlQuery* prepared(const QString& sql);

    // A read-only transaction of this thread's connection: one snapshot
    // for the statements between the two.
    bool beginRead(QSqlDatabase& db);
    void endRead(QSqlDatabase& db);

    // Logs a failed statement without its values and, on PostgreSQL, marks
    // this thread's connection for reopening when it turns out to be dead.
    void reportFailure(const char* what, const QSqlError& error);

    // Runs one statement without values, logging a failure.
    static bool exec(QSqlDatabase& db, const QString& sql);
    // A null QString binds as SQL NULL; the text columns hold '' instead.
    static QString text(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }
    // Runs an INSERT ... RETURNING id and steps it to its end: SQLite
    // commits such a statement, and runs its automatic WAL checkpoint, only
    // when it is stepped to completion. The new id, or -1.
    static qint64 insertReturningId(QSqlQuery& q);

private:
    bool configure(QSqlDatabase& db);

    quint64 m_id;
    Dialect m_dialect = Dialect::SQLite;
    QString m_driver, m_path, m_host, m_user, m_password, m_dbName;
    int m_port = -1;
    static std::atomic<quint64> s_nextId;
};
