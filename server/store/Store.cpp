#include "server/store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "tevrin.store")

std::atomic<quint64> Store::s_nextId{1};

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

bool exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qCWarning(lcStore).noquote() << "statement failed:" << q.lastError().driverText()
                                     << QStringLiteral("(%1)").arg(q.lastError().nativeErrorCode());
        return false;
    }
    return true;
}

const char* kPostColumns = "id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile, "
                           "telephone, address, company, deadline, posttime, expires_at";

PostRecord readPost(const QSqlQuery& q)
{
    PostRecord p;
    p.id = q.value(0).toLongLong();
    p.type = q.value(1).toInt();
    p.name = q.value(2).toString();
    p.standard = q.value(3).toString();
    p.origin = q.value(4).toString();
    p.quantity = q.value(5).toDouble();
    p.unit = q.value(6).toString();
    p.price = q.value(7).toString();
    p.province = q.value(8).toString();
    p.contact = q.value(9).toString();
    p.mobile = q.value(10).toString();
    p.telephone = q.value(11).toString();
    p.address = q.value(12).toString();
    p.company = q.value(13).toString();
    p.deadline = q.value(14).toInt();
    p.posttime = q.value(15).toLongLong();
    p.expiresAt = q.value(16).toLongLong();
    return p;
}

// A null QString binds as SQL NULL; our text columns hold '' instead.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

void bindPost(QSqlQuery& q, const PostRecord& p)
{
    q.addBindValue(p.type);
    q.addBindValue(text(p.name));
    q.addBindValue(text(p.standard));
    q.addBindValue(text(p.origin));
    q.addBindValue(p.quantity);
    q.addBindValue(text(p.unit));
    q.addBindValue(text(p.price));
    q.addBindValue(text(p.province));
    q.addBindValue(text(p.contact));
    q.addBindValue(text(p.mobile));
    q.addBindValue(text(p.telephone));
    q.addBindValue(text(p.address));
    q.addBindValue(text(p.company));
    q.addBindValue(p.deadline);
    q.addBindValue(p.posttime);
    q.addBindValue(p.expiresAt);
}

// Runs an INSERT ... RETURNING id and steps it to its end: SQLite commits
// such a statement, and runs its automatic WAL checkpoint, only when it is
// stepped to completion. The new id, or -1.
qint64 insertReturningId(QSqlQuery& q)
{
    if (!q.exec() || !q.next())
        return -1;
    const qint64 id = q.value(0).toLongLong();
    while (q.next()) {}
    return q.lastError().isValid() ? -1 : id;
}

// Escapes LIKE's wildcards (and its escape character) in a literal.
QString likeLiteral(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// An FTS5 phrase matching exactly the text (double quotes doubled).
QString ftsPhrase(const QString& s)
{
    QString quoted = s;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Where the characters of a text start: a surrogate pair is one character,
// every other UTF-16 unit is one.
QList<qsizetype> characterStarts(const QString& s)
{
    QList<qsizetype> starts;
    starts.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        starts << i;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    }
    return starts;
}

// Characters in a text: the trigram index needs three.
qsizetype characters(const QString& s)
{
    return characterStarts(s).size();
}

// The folders of `dir` that do not exist yet, made readable by their owner
// only (0700) whatever the umask; folders that exist are left as they are.
bool makePrivateFolders(const QString& dir, QString* error)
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

const char* kInsertPost = "INSERT INTO posts (kind, name, standard, origin, quantity, unit, price, province, contact, "
                          "mobile, telephone, address, company, deadline, posttime, expires_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";

}  // namespace

Store::Store(const QString& databaseUrl)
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

Store::~Store()
{
    if (m_refresher) {
        {
            QMutexLocker lock(&m_refreshMutex);
            m_stopRefresh = true;
            m_refreshWake.wakeAll();
        }
        m_refresher->wait();
        delete m_refresher;
    }
    releaseThreadConnection();
}

void Store::reportFailure(const char* what, const QSqlError& error)
{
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

void Store::releaseThreadConnection()
{
    auto& map = threadConnections();
    map.erase(m_id);
    // A thread that holds no connection any more holds no map either: the
    // main thread's would otherwise outlive the storage at exit.
    if (map.empty())
        connectionStorage().setLocalData(nullptr);
}

bool Store::configure(QSqlDatabase& db)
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

QSqlDatabase Store::connection()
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
        qCWarning(lcStore) << "cannot open the store:" << db.lastError().driverText();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(holder->name);
        return QSqlDatabase();
    }
    map.emplace(m_id, std::move(holder));
    return db;
}

bool Store::open(QString* error)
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
    QSqlDatabase db = connection();
    if (!db.isValid() || !db.isOpen()) {
        *error = QStringLiteral("cannot open the store");
        return false;
    }
    if (m_dialect == Dialect::SQLite) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()
            || q.value(0).toString().toLower() != QLatin1String("wal")) {
            *error = QStringLiteral("cannot switch the store to WAL mode");
            return false;
        }
    }
    if (!migrate(db, error))
        return false;
    if (m_dialect == Dialect::PostgreSQL && !m_refresher) {
        m_refresher = QThread::create([this] { refreshTotals(); });
        m_refresher->start();
    }
    return true;
}

bool Store::migrate(QSqlDatabase& db, QString* error)
{
    const bool pg = m_dialect == Dialect::PostgreSQL;
    // One process at a time creates or migrates the schema.
    if (pg) {
        if (!db.transaction() || !exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7436187390)"))) {
            *error = QStringLiteral("cannot lock the schema");
            return false;
        }
    } else if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = QStringLiteral("cannot lock the schema");
        return false;
    }
    auto rollback = [&] {
        if (pg)
            db.rollback();
        else
            exec(db, QStringLiteral("ROLLBACK"));
    };
    if (!exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
        rollback();
        *error = QStringLiteral("cannot create the schema");
        return false;
    }
    int version = 0;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) {
            rollback();
            *error = QStringLiteral("cannot read the schema version");
            return false;
        }
        if (q.next())
            version = q.value(0).toInt();
    }
    if (version > schemaVersion) {
        rollback();
        *error = QStringLiteral("the store has schema version %1, newer than this server's %2")
                     .arg(version)
                     .arg(schemaVersion);
        return false;
    }
    const QString autoId
        = pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // Each version's steps, applied in order to bring an older store up.
    QList<QStringList> migrations;
    migrations.append({
        QStringLiteral("CREATE TABLE accounts ("
                       " mobile TEXT PRIMARY KEY,"
                       " pwhash TEXT NOT NULL,"
                       " platform TEXT NOT NULL DEFAULT '',"
                       " allowed INTEGER NOT NULL DEFAULT 1,"
                       " created_at BIGINT NOT NULL,"
                       " updated_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE login_failures (id %1, mobile TEXT NOT NULL, at BIGINT NOT NULL)").arg(autoId),
        QStringLiteral("CREATE INDEX login_failures_mobile_at ON login_failures (mobile, at)"),
        QStringLiteral("CREATE INDEX login_failures_at ON login_failures (at)"),
        QStringLiteral("CREATE TABLE posts ("
                       " id %1,"
                       " kind INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " standard TEXT NOT NULL,"
                       " origin TEXT NOT NULL,"
                       " quantity DOUBLE PRECISION NOT NULL,"
                       " unit TEXT NOT NULL,"
                       " price TEXT NOT NULL,"
                       " province TEXT NOT NULL,"
                       " contact TEXT NOT NULL,"
                       " mobile TEXT NOT NULL,"
                       " telephone TEXT NOT NULL,"
                       " address TEXT NOT NULL,"
                       " company TEXT NOT NULL,"
                       " deadline INTEGER NOT NULL,"
                       " posttime BIGINT NOT NULL,"
                       " expires_at BIGINT NOT NULL)")
            .arg(autoId),
        QStringLiteral("CREATE INDEX posts_kind_expires ON posts (kind, expires_at, id)"),
        QStringLiteral("CREATE INDEX posts_kind_posttime ON posts (kind, posttime, id)"),
        QStringLiteral("CREATE TABLE mirrored_posts (id %1, received_at BIGINT NOT NULL, fields TEXT NOT NULL)")
            .arg(autoId),
    });
    // 2: indexes that answer the listing's count and both orders from the
    // index alone (name included, for the name filter).
    migrations.append({
        QStringLiteral("DROP INDEX IF EXISTS posts_kind_expires"),
        QStringLiteral("DROP INDEX IF EXISTS posts_kind_posttime"),
        QStringLiteral("CREATE INDEX posts_kind_expires ON posts (kind, expires_at, id, name)"),
        QStringLiteral("CREATE INDEX posts_kind_posttime ON posts (kind, posttime, id, expires_at, name)"),
    });
    // 3: misses of the guessing limit by number and client address (the
    // misses of the last minutes are let go); the name search's index:
    // FTS5 trigrams on SQLite, pg_trgm on PostgreSQL. Every step may run on
    // a store that has it already.
    QStringList v3 = {
        QStringLiteral("DROP TABLE IF EXISTS login_failures"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS login_misses (id %1, mobile TEXT NOT NULL,"
                       " address TEXT NOT NULL, at BIGINT NOT NULL)")
            .arg(autoId),
        QStringLiteral("CREATE INDEX IF NOT EXISTS login_misses_mobile_at ON login_misses (mobile, at)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS login_misses_mobile_address_at ON login_misses (mobile, address, at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS login_misses_at ON login_misses (at)"),
    };
    if (pg) {
        v3 << QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm")
           << QStringLiteral("CREATE INDEX IF NOT EXISTS posts_name_trgm ON posts USING gin (name gin_trgm_ops)");
    } else {
        v3 << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS posts_name USING fts5(name, content='posts',"
                             " content_rowid='id', tokenize='trigram case_sensitive 1')")
           << QStringLiteral("INSERT INTO posts_name (posts_name) VALUES ('rebuild')")
           // The one- and two-character pieces of every name, for names too
           // short for trigrams. Names are at most 32 characters (the insert
           // refuses longer ones); the pieces cover the first 1,024.
           << QStringLiteral("CREATE TABLE IF NOT EXISTS name_positions (n INTEGER PRIMARY KEY)")
           << QStringLiteral("INSERT OR IGNORE INTO name_positions (n) WITH RECURSIVE c(n) AS"
                             " (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1024) SELECT n FROM c")
           << QStringLiteral("CREATE TABLE IF NOT EXISTS post_pieces (piece TEXT NOT NULL, post_id INTEGER NOT NULL,"
                             " PRIMARY KEY (piece, post_id)) WITHOUT ROWID")
           << QStringLiteral("INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(p.name, c.n, 1), p.id"
                             " FROM posts p JOIN name_positions c ON c.n <= length(p.name)")
           << QStringLiteral("INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(p.name, c.n, 2), p.id"
                             " FROM posts p JOIN name_positions c ON c.n < length(p.name)")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_insert AFTER INSERT ON posts BEGIN"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 1), new.id"
                             " FROM name_positions WHERE n <= length(new.name);"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 2), new.id"
                             " FROM name_positions WHERE n < length(new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_delete AFTER DELETE ON posts BEGIN"
                             " DELETE FROM post_pieces WHERE post_id = old.id; END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_update AFTER UPDATE OF name ON posts BEGIN"
                             " DELETE FROM post_pieces WHERE post_id = old.id;"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 1), new.id"
                             " FROM name_positions WHERE n <= length(new.name);"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 2), new.id"
                             " FROM name_positions WHERE n < length(new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_insert AFTER INSERT ON posts BEGIN"
                             " INSERT INTO posts_name (rowid, name) VALUES (new.id, new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_delete AFTER DELETE ON posts BEGIN"
                             " INSERT INTO posts_name (posts_name, rowid, name) VALUES ('delete', old.id, old.name);"
                             " END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_update AFTER UPDATE OF name ON posts BEGIN"
                             " INSERT INTO posts_name (posts_name, rowid, name) VALUES ('delete', old.id, old.name);"
                             " INSERT INTO posts_name (rowid, name) VALUES (new.id, new.name); END");
    }
    migrations.append(v3);
    // 4: a log of removed posts, so that the kept totals of the listing
    // take out what was counted and is gone without counting again.
    QStringList v4 = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS post_removals (seq %1, post_id BIGINT NOT NULL,"
                       " kind INTEGER NOT NULL, name TEXT NOT NULL, expires_at BIGINT NOT NULL)")
            .arg(autoId),
    };
    if (pg) {
        v4 << QStringLiteral("CREATE OR REPLACE FUNCTION post_removed() RETURNS trigger LANGUAGE plpgsql AS $$"
                             " BEGIN INSERT INTO post_removals (post_id, kind, name, expires_at)"
                             " VALUES (OLD.id, OLD.kind, OLD.name, OLD.expires_at); RETURN OLD; END $$")
           << QStringLiteral("DROP TRIGGER IF EXISTS posts_removal ON posts")
           << QStringLiteral("CREATE TRIGGER posts_removal AFTER DELETE ON posts FOR EACH ROW"
                             " EXECUTE FUNCTION post_removed()");
    } else {
        v4 << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_removal AFTER DELETE ON posts BEGIN"
                             " INSERT INTO post_removals (post_id, kind, name, expires_at)"
                             " VALUES (old.id, old.kind, old.name, old.expires_at); END");
    }
    migrations.append(v4);
    static_assert(schemaVersion == 4);
    for (int v = version; v < int(migrations.size()); ++v) {
        for (const QString& step : migrations[v]) {
            if (!exec(db, step)) {
                rollback();
                *error = QStringLiteral("cannot migrate the schema to version %1").arg(v + 1);
                return false;
            }
        }
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(v + 1);
        if (!q.exec()) {
            rollback();
            *error = QStringLiteral("cannot record the schema version");
            return false;
        }
    }
    const bool committed = pg ? db.commit() : exec(db, QStringLiteral("COMMIT"));
    if (!committed) {
        *error = QStringLiteral("cannot commit the schema");
        return false;
    }
    return true;
}

Store::Insert Store::insertAccount(const QString& mobile, const QByteArray& pwhash, const QString& platform, qint64 now)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO accounts (mobile, pwhash, platform, allowed, created_at, updated_at) "
                             "VALUES (?, ?, ?, 1, ?, ?) ON CONFLICT (mobile) DO NOTHING"));
    q.addBindValue(text(mobile));
    q.addBindValue(QString::fromLatin1(pwhash));
    q.addBindValue(text(platform));
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec()) {
        reportFailure("account insert", q.lastError());
        return Insert::Failed;
    }
    return q.numRowsAffected() == 1 ? Insert::Inserted : Insert::Exists;
}

std::optional<AccountRecord> Store::account(const QString& mobile, bool* ok)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mobile, pwhash, allowed FROM accounts WHERE mobile = ?"));
    q.addBindValue(text(mobile));
    if (!q.exec()) {
        reportFailure("account lookup", q.lastError());
        *ok = false;
        return std::nullopt;
    }
    *ok = true;
    if (!q.next())
        return std::nullopt;
    AccountRecord a;
    a.mobile = q.value(0).toString();
    a.pwhash = q.value(1).toString().toLatin1();
    a.allowed = q.value(2).toInt() != 0;
    return a;
}

bool Store::updatePassword(const QString& mobile, const QByteArray& pwhash, qint64 now)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE accounts SET pwhash = ?, updated_at = ? WHERE mobile = ?"));
    q.addBindValue(QString::fromLatin1(pwhash));
    q.addBindValue(now);
    q.addBindValue(text(mobile));
    if (!q.exec()) {
        reportFailure("password update", q.lastError());
        return false;
    }
    return q.numRowsAffected() == 1;
}

int Store::failuresSince(const QString& mobile, qint64 since, qint64 upTo, const QString& address)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    QString sql = QStringLiteral("SELECT COUNT(*) FROM login_misses WHERE mobile = ? AND at > ?");
    if (!address.isNull())
        sql += QStringLiteral(" AND address = ?");
    if (upTo >= 0)
        sql += QStringLiteral(" AND id <= ?");
    q.prepare(sql);
    q.addBindValue(text(mobile));
    q.addBindValue(since);
    if (!address.isNull())
        q.addBindValue(address);
    if (upTo >= 0)
        q.addBindValue(upTo);
    if (!q.exec() || !q.next()) {
        reportFailure("failure count", q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

qint64 Store::recordFailure(const QString& mobile, const QString& address, qint64 now, qint64 forgetBefore)
{
    QSqlDatabase db = connection();
    QSqlQuery del(db);
    // Failures older than the window no longer count, for any number.
    del.prepare(QStringLiteral("DELETE FROM login_misses WHERE at <= ?"));
    del.addBindValue(forgetBefore);
    del.exec();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO login_misses (mobile, address, at) VALUES (?, ?, ?) RETURNING id"));
    q.addBindValue(text(mobile));
    q.addBindValue(text(address));
    q.addBindValue(now);
    const qint64 id = insertReturningId(q);
    if (id < 0)
        reportFailure("failure insert", q.lastError());
    return id;
}

bool Store::dropFailure(qint64 id)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_misses WHERE id = ?"));
    q.addBindValue(id);
    return q.exec();
}

bool Store::clearFailures(const QString& mobile, const QString& address)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_misses WHERE mobile = ? AND address = ?"));
    q.addBindValue(text(mobile));
    q.addBindValue(text(address));
    return q.exec();
}

std::optional<qint64> Store::insertPost(const PostRecord& post)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    bindPost(q, post);
    const qint64 id = insertReturningId(q);
    if (id < 0) {
        reportFailure("post insert", q.lastError());
        return std::nullopt;
    }
    return id;
}

bool Store::insertPosts(const QList<PostRecord>& posts)
{
    QSqlDatabase db = connection();
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    for (const PostRecord& p : posts) {
        bindPost(q, p);
        if (insertReturningId(q) < 0) {
            reportFailure("post insert", q.lastError());
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

QSqlQuery* Store::prepared(const QString& sql)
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

Store::NameMatch Store::nameMatch(const QString& nameFilter, bool alongIndex) const
{
    NameMatch m;
    if (nameFilter.isEmpty())
        return m;
    if (m_dialect == Dialect::PostgreSQL) {
        // A plain substring through LIKE with its wildcards escaped, which
        // the pg_trgm index serves.
        m.where = QStringLiteral(" AND name LIKE ?");
        m.values << QLatin1Char('%') + likeLiteral(nameFilter) + QLatin1Char('%');
    } else if (!alongIndex && characters(nameFilter) >= 3) {
        // The trigram index finds the candidates; instr keeps the answer
        // exactly the plain substring match.
        m.where = QStringLiteral(" AND id IN (SELECT rowid FROM posts_name WHERE posts_name MATCH ?)"
                                 " AND instr(name, ?) > 0");
        m.values << ftsPhrase(nameFilter) << nameFilter;
        m.fromCandidates = true;
    } else if (!alongIndex) {
        // Too short for trigrams: the index of the one- and two-character
        // pieces of every name.
        m.where = QStringLiteral(" AND id IN (SELECT post_id FROM post_pieces WHERE piece = ?)"
                                 " AND instr(name, ?) > 0");
        m.values << nameFilter << nameFilter;
        m.fromCandidates = true;
    } else {
        // Along the covering index in the page's order, which holds the
        // name (no table rows are read).
        m.where = QStringLiteral(" AND instr(name, ?) > 0");
        m.values << nameFilter;
    }
    return m;
}

namespace {

// Binds the values in order and reads one row of integers; false on
// failure.
bool scalars(QSqlQuery* q, const QVariantList& values, QList<qint64>* out)
{
    if (!q)
        return false;
    int n = 0;
    for (const QVariant& v : values)
        q->bindValue(n++, v);
    const bool good = q->exec() && q->next();
    if (good) {
        const int columns = q->record().count();
        for (int i = 0; i < columns; ++i)
            out->append(q->value(i).toLongLong());
    }
    return good;
}

QString totalKey(int type, const QString& nameFilter)
{
    return QString::number(type) + QLatin1Char('/') + nameFilter;
}

}  // namespace

std::optional<Store::KeptTotal> Store::countAfresh(int type, const QString& nameFilter, qint64 now)
{
    if (!connection().isValid())
        return std::nullopt;
    const NameMatch full = nameMatch(nameFilter);
    // The highest id, the last removal and the count in one statement, so
    // that the three agree on PostgreSQL too (where each statement of a
    // transaction has a snapshot of its own).
    QSqlQuery* q = prepared(
        QStringLiteral("SELECT m.id, m.seq, (SELECT COUNT(*) FROM posts WHERE ") + full.kindTest()
        + (full.fromCandidates ? QStringLiteral(" AND +expires_at > ?") : QStringLiteral(" AND expires_at > ?"))
        + full.where
        + QStringLiteral(" AND id <= m.id) FROM (SELECT COALESCE(MAX(id), 0) AS id,"
                         " (SELECT COALESCE(MAX(seq), 0) FROM post_removals) AS seq FROM posts) m"));
    QVariantList values{type, now};
    for (const QString& v : full.values)
        values << v;
    QList<qint64> row;
    const bool good = scalars(q, values, &row);
    if (!good)
        reportFailure("post count", q ? q->lastError() : QSqlError());
    if (q)
        q->finish();
    if (!good || row.size() != 3)
        return std::nullopt;
    KeptTotal t;
    t.asOf = now;
    t.maxId = row[0];
    t.removalSeq = row[1];
    t.total = row[2];
    return t;
}

void Store::keepTotal(const QString& key, const KeptTotal& total)
{
    QMutexLocker lock(&m_totalsMutex);
    KeptTotal kept = total;
    kept.used = ++m_uses;
    if (m_totals.size() >= maxKeptTotals && !m_totals.contains(key)) {
        // The one used longest ago gives way.
        auto oldest = m_totals.begin();
        for (auto it = m_totals.begin(); it != m_totals.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_totals.erase(oldest);
    }
    m_totals.insert(key, kept);
}

qint64 Store::countMatching(QSqlDatabase& db, int type, const QString& nameFilter, qint64 now)
{
    Q_UNUSED(db);
    // The updates cover short ranges of an index (and the removals' log),
    // where a name is best tested on each row.
    const NameMatch update = nameMatch(nameFilter, true);
    auto scalar = [&](const QString& sql, const QVariantList& head, const QVariantList& tail = {}) -> qint64 {
        QSqlQuery* q = prepared(sql);
        QVariantList values = head;
        for (const QString& v : update.values)
            values << v;
        values << tail;
        QList<qint64> row;
        const bool good = scalars(q, values, &row);
        if (!good)
            reportFailure("post count", q ? q->lastError() : QSqlError());
        if (q)
            q->finish();
        return good && !row.isEmpty() ? row[0] : -1;
    };
    const QString key = totalKey(type, nameFilter);
    std::optional<KeptTotal> kept;
    {
        QMutexLocker lock(&m_totalsMutex);
        const auto it = m_totals.find(key);
        if (it != m_totals.end()) {
            it->used = ++m_uses;
            kept = *it;
        }
    }
    if (!kept) {
        // The first time this query is asked: its one full count.
        const std::optional<KeptTotal> fresh = countAfresh(type, nameFilter, now);
        if (!fresh)
            return -1;
        keepTotal(key, *fresh);
        return fresh->total;
    }

    QList<qint64> top;
    QSqlQuery* q = prepared(
        QStringLiteral("SELECT COALESCE(MAX(id), 0), (SELECT COALESCE(MAX(seq), 0) FROM post_removals) FROM posts"));
    const bool good = scalars(q, {}, &top);
    if (!good)
        reportFailure("post count", q ? q->lastError() : QSqlError());
    if (q)
        q->finish();
    if (!good || top.size() != 2)
        return -1;
    const qint64 maxId = top[0], maxSeq = top[1];
    if (kept->maxId > maxId || kept->removalSeq > maxSeq) {
        // Counted in a later snapshot than this one (another thread's):
        // what this snapshot lacks cannot be taken out here; the later
        // total stands.
        return kept->total;
    }
    // The kept total, less its posts whose validity ended since (or plus
    // those valid again, with the clock set back), plus the posts added
    // since that are valid, less those removed since that it counted.
    KeptTotal fresh;
    fresh.asOf = now;
    fresh.maxId = maxId;
    fresh.removalSeq = maxSeq;
    fresh.total = kept->total;
    if (now != kept->asOf) {
        const qint64 changed
            = scalar(QStringLiteral("SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ? AND expires_at <= ?")
                         + update.where + QStringLiteral(" AND id <= ?"),
                     {type, std::min(now, kept->asOf), std::max(now, kept->asOf)}, {kept->maxId});
        if (changed < 0)
            return -1;
        fresh.total += now > kept->asOf ? -changed : changed;
    }
    if (maxId > kept->maxId) {
        const qint64 added = scalar(
            QStringLiteral("SELECT COUNT(*) FROM posts WHERE id > ? AND id <= ? AND kind = ? AND expires_at > ?")
                + update.where,
            {kept->maxId, maxId, type, now});
        if (added < 0)
            return -1;
        fresh.total += added;
    }
    if (maxSeq > kept->removalSeq) {
        const qint64 removed
            = scalar(QStringLiteral("SELECT COUNT(*) FROM post_removals WHERE seq > ? AND seq <= ? AND post_id <= ?"
                                    " AND kind = ? AND expires_at > ?")
                         + update.where,
                     {kept->removalSeq, maxSeq, kept->maxId, type, kept->asOf});
        if (removed < 0)
            return -1;
        fresh.total -= removed;
    }
    keepTotal(key, fresh);
    return fresh.total;
}

void Store::refreshTotals()
{
    // Totals not used since the round before are left as they are (they
    // are brought up to date when next asked for).
    quint64 lastRound = 0;
    for (;;) {
        {
            QMutexLocker lock(&m_refreshMutex);
            if (!m_stopRefresh)
                m_refreshWake.wait(&m_refreshMutex, totalRefreshMs);
            if (m_stopRefresh)
                break;
        }
        // The totals used since the last round, counted afresh as of the
        // time each was last brought up to date.
        QList<std::pair<QString, qint64>> due;
        {
            QMutexLocker lock(&m_totalsMutex);
            for (auto it = m_totals.cbegin(); it != m_totals.cend(); ++it)
                if (it->used > lastRound)
                    due.append({it.key(), it->asOf});
            lastRound = m_uses;
        }
        for (const auto& [key, asOf] : due) {
            {
                QMutexLocker lock(&m_refreshMutex);
                if (m_stopRefresh)
                    break;
            }
            const qsizetype slash = key.indexOf(QLatin1Char('/'));
            const std::optional<KeptTotal> fresh = countAfresh(key.left(slash).toInt(), key.mid(slash + 1), asOf);
            if (!fresh)
                continue;
            QMutexLocker lock(&m_totalsMutex);
            const auto it = m_totals.find(key);
            if (it == m_totals.end())
                continue;
            const quint64 used = it->used;
            *it = *fresh;
            it->used = used;
        }
    }
    releaseThreadConnection();
}

bool Store::beginRead(QSqlDatabase& db)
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

void Store::endRead(QSqlDatabase& db)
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

bool Store::readRows(const QList<qint64>& ids, QList<PostRecord>* rows)
{
    if (ids.isEmpty())
        return true;
    // One statement per number of ids (a page holds at most a few dozen).
    QString sql
        = QStringLiteral("SELECT ") + QLatin1String(kPostColumns) + QStringLiteral(" FROM posts WHERE id IN (?");
    for (qsizetype i = 1; i < ids.size(); ++i)
        sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    QSqlQuery* q = prepared(sql);
    if (!q)
        return false;
    for (qsizetype i = 0; i < ids.size(); ++i)
        q->bindValue(int(i), ids[i]);
    QHash<qint64, PostRecord> byId;
    bool good = q->exec();
    if (good) {
        while (q->next()) {
            PostRecord p = readPost(*q);
            byId.insert(p.id, std::move(p));
        }
        good = !q->lastError().isValid();
    }
    if (!good)
        reportFailure("post rows", q->lastError());
    q->finish();
    if (!good)
        return false;
    rows->reserve(rows->size() + ids.size());
    for (qint64 id : ids) {
        const auto it = byId.constFind(id);
        if (it == byId.constEnd()) {
            qCWarning(lcStore, "a listed post has no row");
            return false;
        }
        rows->append(*it);
    }
    return true;
}

std::optional<Store::Page> Store::listInOneStatement(int type, const QString& nameFilter, Order order, qint64 offset,
                                                     int limit, qint64 now, const RowsWanted& wanted)
{
    const QString key = totalKey(type, nameFilter);
    std::optional<KeptTotal> kept;
    {
        QMutexLocker lock(&m_totalsMutex);
        const auto it = m_totals.find(key);
        if (it != m_totals.end()) {
            it->used = ++m_uses;
            kept = *it;
        }
    }
    if (!kept)
        return std::nullopt;  // the query's first count
    const NameMatch match = nameMatch(nameFilter);
    const QString orderBy = order == Order::Urgency ? QStringLiteral(" ORDER BY expires_at ASC, id ASC")
                                                    : QStringLiteral(" ORDER BY posttime DESC, id DESC");
    // The kept total brought up to date (as countMatching does) and the
    // page's ids, in one statement and so in one snapshot and one round
    // trip; the ids are looked for only when the page lies within the
    // total.
    QSqlQuery* q = prepared(
        QStringLiteral("SELECT d.maxid, d.seq, d.changed, d.added, d.removed,"
                       " CASE WHEN ? < ? - ? * d.changed + d.added - d.removed THEN"
                       " ARRAY(SELECT id FROM posts WHERE kind = ? AND expires_at > ?")
        + match.where + orderBy
        + QStringLiteral(" LIMIT ? OFFSET ?) END FROM (SELECT m.id AS maxid, m.seq,"
                         " (SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ? AND expires_at <= ?")
        + match.where
        + QStringLiteral(" AND id <= ?) AS changed,"
                         " (SELECT COUNT(*) FROM posts WHERE id > ? AND id <= m.id AND kind = ? AND expires_at > ?")
        + match.where
        + QStringLiteral(") AS added, (SELECT COUNT(*) FROM post_removals WHERE seq > ? AND seq <= m.seq"
                         " AND post_id <= ? AND kind = ? AND expires_at > ?")
        + match.where
        + QStringLiteral(") AS removed FROM (SELECT COALESCE(MAX(id), 0) AS id,"
                         " (SELECT COALESCE(MAX(seq), 0) FROM post_removals) AS seq FROM posts) m) d"));
    if (!q)
        return std::nullopt;
    const qint64 sign = now > kept->asOf ? 1 : -1;
    QVariantList values;
    // Each condition's values, then the name's (when there is one).
    auto add = [&](const QVariantList& head) {
        values << head;
        for (const QString& v : match.values)
            values << v;
    };
    add({offset, kept->total, sign, type, now});
    values << limit << offset;
    add({type, std::min(now, kept->asOf), std::max(now, kept->asOf)});
    values << kept->maxId;
    add({kept->maxId, type, now});
    add({kept->removalSeq, kept->maxId, type, kept->asOf});
    int n = 0;
    for (const QVariant& v : values)
        q->bindValue(n++, v);
    Page page;
    if (!q->exec() || !q->next()) {
        reportFailure("post list", q->lastError());
        q->finish();
        return page;
    }
    KeptTotal fresh;
    fresh.asOf = now;
    fresh.maxId = q->value(0).toLongLong();
    fresh.removalSeq = q->value(1).toLongLong();
    fresh.total = kept->total - sign * q->value(2).toLongLong() + q->value(3).toLongLong() - q->value(4).toLongLong();
    const QVariant ids = q->value(5);
    q->finish();
    if (fresh.maxId >= kept->maxId && fresh.removalSeq >= kept->removalSeq)
        keepTotal(key, fresh);
    page.total = fresh.total;
    if (!ids.isNull()) {
        // An array's text: {1,2,3}.
        const QString text = ids.toString();
        for (QStringView id : QStringView(text).mid(1, text.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            page.ids.append(id.toLongLong());
    }
    if (!page.ids.isEmpty() && !readRows(wanted ? wanted(page.ids) : page.ids, &page.posts)) {
        page.ids.clear();
        page.posts.clear();
        return page;
    }
    page.ok = true;
    return page;
}

Store::Page Store::listPosts(int type, const QString& nameFilter, Order order, qint64 offset, int limit, qint64 now,
                             const RowsWanted& wanted)
{
    Page page;
    QSqlDatabase db = connection();
    if (!db.isValid())
        return page;
    if (m_dialect == Dialect::PostgreSQL) {
        if (std::optional<Page> one = listInOneStatement(type, nameFilter, order, offset, limit, now, wanted))
            return *one;
    }
    // One snapshot for the total and the page.
    const bool txn = beginRead(db);
    page.total = countMatching(db, type, nameFilter, now);
    if (page.total < 0) {
        page.total = 0;
        if (txn)
            endRead(db);
        return page;
    }
    if (offset < page.total) {
        // A name that many posts carry is found sooner along the ordering
        // index (which holds the name) than by collecting all its posts
        // from the trigram index and sorting them: the walk reads about
        // (offset + limit) * all / matching entries, the trigram path a few
        // times `matching`. Both give the same rows.
        bool alongIndex = false;
        if (m_dialect == Dialect::SQLite && !nameFilter.isEmpty()) {
            const qint64 all = countMatching(db, type, QString(), now);
            alongIndex = all >= 0 && (offset + limit) * all < 4 * page.total * page.total;
        }
        const NameMatch match = nameMatch(nameFilter, alongIndex);
        // For the time order, "+expires_at" keeps the planner on the
        // posttime index, which yields rows already in order.
        const QString validity = order == Order::Time || match.fromCandidates ? QStringLiteral("+expires_at > ?")
                                                                              : QStringLiteral("expires_at > ?");
        const QString orderBy = order == Order::Urgency ? QStringLiteral(" ORDER BY expires_at ASC, id ASC")
                                                        : QStringLiteral(" ORDER BY posttime DESC, id DESC");
        // The page's ids come from the covering index alone (the skipped
        // rows are never read from the table).
        QSqlQuery* q
            = prepared(QStringLiteral("SELECT id FROM posts WHERE ") + match.kindTest() + QStringLiteral(" AND ")
                       + validity + match.where + orderBy + QStringLiteral(" LIMIT ? OFFSET ?"));
        bool good = q != nullptr;
        if (good) {
            int n = 0;
            q->bindValue(n++, type);
            q->bindValue(n++, now);
            for (const QString& v : match.values)
                q->bindValue(n++, v);
            q->bindValue(n++, limit);
            q->bindValue(n++, offset);
            good = q->exec();
            if (good) {
                while (q->next())
                    page.ids.append(q->value(0).toLongLong());
                good = !q->lastError().isValid();
            }
            if (!good)
                reportFailure("post list", q->lastError());
            q->finish();
        }
        if (good)
            good = readRows(wanted ? wanted(page.ids) : page.ids, &page.posts);
        if (!good) {
            page.ids.clear();
            page.posts.clear();
            if (txn)
                endRead(db);
            return page;
        }
    }
    if (txn)
        endRead(db);
    page.ok = true;
    return page;
}

qint64 Store::countCurrentPosts(qint64 now, bool* ok)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM posts WHERE expires_at > ?"));
    q.addBindValue(now);
    const bool good = q.exec() && q.next();
    if (ok)
        *ok = good;
    return good ? q.value(0).toLongLong() : 0;
}

bool Store::insertMirror(const QByteArray& fieldsJson, qint64 now)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO mirrored_posts (received_at, fields) VALUES (?, ?)"));
    q.addBindValue(now);
    q.addBindValue(QString::fromUtf8(fieldsJson));
    if (!q.exec()) {
        reportFailure("mirror insert", q.lastError());
        return false;
    }
    return true;
}
