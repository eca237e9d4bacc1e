#include "server/store/StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <mutex>
#include <unordered_map>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "tevrin.store")

std::atomic<quint64> StoreDatabase::s_nextId{1};

namespace {

// One open connection of one thread to one store; closed when the thread
// ends or the store lets it go.
struct ThreadConnection {
    QString name;
    // Set when the connection was found dead (the database server restarted
    // or dropped the session): the next use opens a fresh one.
    bool stale = false;
    // The listing's statements, prepared once per connection.
    QHash<QString, QSqlQuery> statements;
    ~ThreadConnection()
    {
        statements.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

struct ThreadConnections {
    std::unordered_map<quint64, std::unique_ptr<ThreadConnection>> map;
};

// QThreadStorage, not thread_local: Qt destroys it while the thread is
// finishing, before QThread::wait() returns, so a pool that has been waited
// for has closed its connections (a C++ thread_local would be destroyed
// later, possibly after the process began to exit).
QThreadStorage<ThreadConnections*>& connectionStorage()
{
    static QThreadStorage<ThreadConnections*> storage;
    return storage;
}

std::unordered_map<quint64, std::unique_ptr<ThreadConnection>>& threadConnections()
{
    auto& storage = connectionStorage();
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadConnections);
    return storage.localData()->map;
}

}  // namespace

bool StoreDatabase::makePrivateFolders(const QString& dir, QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QStringList missing;
    for (QString d = absolute; !QFileInfo::exists(d); d = QFileInfo(d).path()) {
        missing.prepend(d);
        if (QFileInfo(d).path() == d)
            break;
    }
    for (const QString& d : missing) {
        const QByteArray native = QFile::encodeName(d);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot make the store's folder %1: %2")
                         .arg(d, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (::chmod(native.constData(), 0700) != 0) {
            *error = QStringLiteral("cannot restrict the store's folder %1: %2")
                         .arg(d, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

namespace {

// The store's file, made before SQLite makes it with the umask's say, and
// readable and writable by its owner only (0600). SQLite gives its
// write-ahead log and shared-memory files the mode of the database file;
// those left by an earlier run are restricted too. A file that cannot be
// restricted (another user's) is used as it is, with a warning.
bool makePrivateStoreFile(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the store file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0))
        qCWarning(lcStore).noquote() << "cannot restrict the store file" << path
                                     << "to its owner:" << std::strerror(errno);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray side = native + suffix;
        if (::stat(side.constData(), &st) == 0 && (st.st_mode & 0777) != 0600 && ::chmod(side.constData(), 0600) != 0)
            qCWarning(lcStore).noquote() << "cannot restrict" << QFile::decodeName(side)
                                         << "to its owner:" << std::strerror(errno);
    }
    return true;
}

}  // namespace

bool StoreDatabase::exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qCWarning(lcStore).noquote() << "statement failed:" << q.lastError().driverText()
                                     << QStringLiteral("(%1)").arg(q.lastError().nativeErrorCode());
        return false;
    }
    return true;
}

qint64 StoreDatabase::insertReturningId(QSqlQuery& q)
{
    if (!q.exec() || !q.next())
        return -1;
    const qint64 id = q.value(0).toLongLong();
    while (q.next()) {}
    return q.lastError().isValid() ? -1 : id;
}

StoreDatabase::StoreDatabase(const QString& databaseUrl)
    : m_id(s_nextId++)
{
    if (databaseUrl.startsWith(QLatin1String("sqlite:"))) {
        // SQLite's memory statistics put one process-wide mutex around
        // every allocation, which the worker threads then queue on. It can
        // be turned off only before SQLite starts; later it stays as it is.
        static std::once_flag once;
        std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
        m_dialect = Dialect::SQLite;
        m_driver = QStringLiteral("QSQLITE");
        m_path = databaseUrl.mid(7);
    } else {
        m_dialect = Dialect::PostgreSQL;
        m_driver = QStringLiteral("QPSQL");
        const QUrl u(databaseUrl);
        m_host = u.host();
        m_port = u.port(5432);
        m_user = u.userName();
        m_password = u.password();
        m_dbName = u.path().mid(1);
    }
}

StoreDatabase::~StoreDatabase()
{
    releaseThreadConnection();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString StoreDatabase::sqlitePath(const QString& databaseUrl)
{
    return databaseUrl.startsWith(QLatin1String("sqlite:")) ? databaseUrl.mid(7) : QString();
}

int StoreDatabase::lockFile(const QString& path, bool exclusive, QString* error)
{
    // A shared lock needs no write access (the file exists by then).
    const int fd = exclusive ? ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                             : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the store file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    // flock, not fcntl: SQLite's own POSIX locks on the file are neither
    // touched nor let go by it.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        *error = e == EWOULDBLOCK
            ? (exclusive ? QStringLiteral("a server or an admin command is using the store %1:"
                                          " stop it first")
                               .arg(path)
                         : QStringLiteral("the store %1 is being restored").arg(path))
            : QStringLiteral("cannot lock the store file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(e)));
        return -1;
    }
    return fd;
}

namespace {
const char* kindOf(const QSqlError& error)
{
    switch (error.type()) {
    case QSqlError::ConnectionError:
        return "connection";
    case QSqlError::StatementError:
        return "statement";
    case QSqlError::TransactionError:
        return "transaction";
    case QSqlError::NoError:
    case QSqlError::UnknownError:
        break;
    }
    return "unknown";
}
}  // namespace

qint64 StoreDatabase::sizeBytes()
{
    if (m_dialect == Dialect::SQLite) {
        if (m_path.isEmpty() || m_path == QLatin1String(":memory:"))
            return -1;
        const QFileInfo file(m_path);
        if (!file.exists())
            return -1;
        return file.size() + QFileInfo(m_path + QStringLiteral("-wal")).size();
    }
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return -1;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT pg_database_size(current_database())")) || !q.next()) {
        reportFailure("size", q.lastError());
        return -1;
    }
    const qint64 bytes = q.value(0).toLongLong();
    q.finish();
    return bytes;
}

void StoreDatabase::reportFailure(const char* what, const QSqlError& error)
{
    if (m_failureObserver)
        m_failureObserver(what, kindOf(error));
    // The driver's text and the SQLSTATE only: the server's own message can
    // quote the row's values.
    qCWarning(lcStore).noquote() << what << "failed:" << error.driverText()
                                 << QStringLiteral("(%1)").arg(error.nativeErrorCode());
    if (m_dialect != Dialect::PostgreSQL)
        return;
    auto& map = threadConnections();
    const auto it = map.find(m_id);
    if (it == map.end() || it->second->stale)
        return;
    QSqlDatabase db = QSqlDatabase::database(it->second->name, false);
    QSqlQuery ping(db);
    if (!db.isOpen() || !ping.exec(QStringLiteral("SELECT 1")))
        it->second->stale = true;
}

void StoreDatabase::releaseThreadConnection()
{
    auto& map = threadConnections();
    map.erase(m_id);
    // A thread that holds no connection any more holds no map either: the
    // main thread's would otherwise outlive the storage at exit.
    if (map.empty())
        connectionStorage().setLocalData(nullptr);
}

bool StoreDatabase::configure(QSqlDatabase& db)
{
    if (m_dialect == Dialect::SQLite) {
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setUserName(m_user);
        db.setPassword(m_password);
        db.setDatabaseName(m_dbName);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open())
        return false;
    if (m_dialect == Dialect::SQLite) {
        exec(db, QStringLiteral("PRAGMA busy_timeout = 10000"));
        // Accounts and posts are acknowledged to their users: a commit is
        // on disk before it is answered, power loss included.
        exec(db, QStringLiteral("PRAGMA synchronous = FULL"));
        exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    return true;
}

QSqlDatabase StoreDatabase::connection()
{
    auto& map = threadConnections();
    auto it = map.find(m_id);
    if (it != map.end()) {
        if (!it->second->stale)
            return QSqlDatabase::database(it->second->name, false);
        // No handle on it is alive here: every operation takes its own.
        map.erase(it);
        qCInfo(lcStore, "reopening a lost store connection");
    }
    auto holder = std::make_unique<ThreadConnection>();
    holder->name = QStringLiteral("tevrin-%1-%2").arg(m_id).arg(quintptr(QThread::currentThreadId()), 0, 16);
    QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, holder->name);
    if (!configure(db)) {
        // The database's own words (libpq's: a wrong password and a missing
        // database read differently; they never quote the password), the
        // driver's ("Unable to connect") only when it has none.
        const QSqlError e = db.lastError();
        const QString said = e.databaseText().trimmed();
        qCWarning(lcStore).noquote() << "cannot open the store:" << (said.isEmpty() ? e.driverText() : said);
        if (m_failureObserver)
            m_failureObserver("connect", "connection");
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(holder->name);
        return QSqlDatabase();
    }
    map.emplace(m_id, std::move(holder));
    return db;
}

bool StoreDatabase::open(QString* error)
{
    if (!QSqlDatabase::isDriverAvailable(m_driver)) {
        *error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(m_driver);
        return false;
    }
    if (m_dialect == Dialect::SQLite) {
        if (m_path.isEmpty()) {
            *error = QStringLiteral("sqlite: wants a file path");
            return false;
        }
        // The store holds password hashes: its folder and files are its
        // owner's alone. (":memory:" is SQLite's store without a file.)
        if (m_path != QLatin1String(":memory:")
            && (!makePrivateFolders(QFileInfo(m_path).absolutePath(), error) || !makePrivateStoreFile(m_path, error)))
            return false;
    } else if (m_host.isEmpty() || m_dbName.isEmpty()) {
        *error = QStringLiteral("postgresql:// wants a host and a database name");
        return false;
    }
    if (m_dialect == Dialect::SQLite && m_path != QLatin1String(":memory:") && m_lockFd < 0) {
        m_lockFd = lockFile(m_path, false, error);
        if (m_lockFd < 0)
            return false;
    }
    QSqlDatabase db = connection();
    if (!db.isValid() || !db.isOpen()) {
        *error = QStringLiteral("cannot open the store");
        return false;
    }
    if (m_dialect == Dialect::SQLite) {
        // Only a file without tables takes it (it is a no-op later): such a
        // store gives the pages that retention frees back to the system.
        exec(db, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()
            || q.value(0).toString().toLower() != QLatin1String("wal")) {
            *error = QStringLiteral("cannot switch the store to WAL mode");
            return false;
        }
    }
    return true;
}

QSqlQuery* StoreDatabase::prepared(const QString& sql)
{
    auto& map = threadConnections();
    const auto it = map.find(m_id);
    if (it == map.end())
        return nullptr;
    auto& statements = it->second->statements;
    auto found = statements.find(sql);
    if (found == statements.end()) {
        QSqlQuery q(QSqlDatabase::database(it->second->name, false));
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            reportFailure("statement", q.lastError());
            return nullptr;
        }
        found = statements.insert(sql, q);
    }
    return &found.value();
}

bool StoreDatabase::beginRead(QSqlDatabase& db)
{
    if (m_dialect != Dialect::SQLite)
        return db.transaction();
    // The driver's own transaction prepares its BEGIN and COMMIT afresh
    // each time; these are kept with the connection like the rest.
    QSqlQuery* q = prepared(QStringLiteral("BEGIN"));
    const bool good = q && q->exec();
    if (q)
        q->finish();
    return good;
}

void StoreDatabase::endRead(QSqlDatabase& db)
{
    if (m_dialect != Dialect::SQLite) {
        db.commit();
        return;
    }
    // Nothing was written: ending the transaction only lets the snapshot go.
    if (QSqlQuery* q = prepared(QStringLiteral("COMMIT"))) {
        if (!q->exec())
            reportFailure("end of a read", q->lastError());
        q->finish();
    }
}

bool StoreDatabase::beginWrite(QSqlDatabase& db)
{
    if (m_dialect != Dialect::SQLite)
        return db.transaction();
    return exec(db, QStringLiteral("BEGIN IMMEDIATE"));
}

bool StoreDatabase::endWrite(QSqlDatabase& db, bool commit)
{
    if (m_dialect != Dialect::SQLite)
        return commit ? db.commit() : db.rollback();
    return exec(db, commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
}
