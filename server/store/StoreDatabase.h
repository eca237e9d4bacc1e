#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <functional>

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
    // its owner, takes a shared lock on it (held until the store goes: a
    // restore waits for no server), opens this thread's connection and puts
    // SQLite in WAL mode (a new file also in incremental auto-vacuum). The
    // message never carries the database password.
    bool open(QString* error);

    // The SQLite file of "sqlite:PATH", "" for other URLs.
    static QString sqlitePath(const QString& databaseUrl);
    // Makes the folders of `dir` that do not exist yet, readable by their
    // owner only (0700); folders that exist are left as they are.
    static bool makePrivateFolders(const QString& dir, QString* error);
    // Opens (making it, 0600) the file at `path` and takes a lock on it: a
    // shared one for a server, an exclusive one for a restore. The open
    // descriptor, or -1 with a message when the file cannot be opened or
    // another process holds a lock in the way.
    static int lockFile(const QString& path, bool exclusive, QString* error);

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

    // A writing transaction of this thread's connection (on SQLite it takes
    // the write lock at once, so a read inside it never has to be retried)
    // and its end: commit, or roll back when `commit` is false.
    bool beginWrite(QSqlDatabase& db);
    bool endWrite(QSqlDatabase& db, bool commit);

    // Logs a failed statement without its values and, on PostgreSQL, marks
    // this thread's connection for reopening when it turns out to be dead.
    void reportFailure(const char* what, const QSqlError& error);
    // Told of every failure: the operation ("post insert", or "connect" for
    // a connection that cannot be opened) and its kind ("connection",
    // "statement", "transaction" or "unknown"). Set before the store is in
    // use.
    using FailureObserver = std::function<void(const char* operation, const char* kind)>;
    void setFailureObserver(FailureObserver observer) { m_failureObserver = std::move(observer); }

    // Bytes the store takes: SQLite's file and its write-ahead log, or
    // PostgreSQL's database (a query on this thread's connection); -1 when
    // unknown.
    qint64 sizeBytes();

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
    int m_lockFd = -1;
    Dialect m_dialect = Dialect::SQLite;
    QString m_driver, m_path, m_host, m_user, m_password, m_dbName;
    int m_port = -1;
    FailureObserver m_failureObserver;
    static std::atomic<quint64> s_nextId;
};
