#include "Store.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <unordered_map>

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
    ~ThreadConnection()
    {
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
std::unordered_map<quint64, std::unique_ptr<ThreadConnection>>& threadConnections()
{
    static QThreadStorage<ThreadConnections*> storage;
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

const char* kPostColumns =
    "id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile, "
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

const char* kInsertPost =
    "INSERT INTO posts (kind, name, standard, origin, quantity, unit, price, province, contact, "
    "mobile, telephone, address, company, deadline, posttime, expires_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";

}  // namespace

Store::Store(const QString& databaseUrl) : m_id(s_nextId++)
{
    if (databaseUrl.startsWith(QLatin1String("sqlite:"))) {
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
    threadConnections().erase(m_id);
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
        exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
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
    holder->name = QStringLiteral("tevrin-%1-%2")
                       .arg(m_id)
                       .arg(quintptr(QThread::currentThreadId()), 0, 16);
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
        QDir().mkpath(QFileInfo(m_path).absolutePath());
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
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next() ||
            q.value(0).toString().toLower() != QLatin1String("wal")) {
            *error = QStringLiteral("cannot switch the store to WAL mode");
            return false;
        }
    }
    return migrate(db, error);
}

bool Store::migrate(QSqlDatabase& db, QString* error)
{
    const bool pg = m_dialect == Dialect::PostgreSQL;
    // One process at a time creates or migrates the schema.
    if (pg) {
        if (!db.transaction() ||
            !exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7436187390)"))) {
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
    const QString autoId = pg ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                              : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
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
            QStringLiteral("CREATE TABLE login_failures (id %1, mobile TEXT NOT NULL, at BIGINT NOT NULL)")
                .arg(autoId),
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
    static_assert(schemaVersion == 2);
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

Store::Insert Store::insertAccount(const QString& mobile, const QByteArray& pwhash,
                                   const QString& platform, qint64 now)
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

int Store::failuresSince(const QString& mobile, qint64 since, qint64 upTo)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(upTo < 0 ? QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE mobile = ? AND at > ?")
                       : QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE mobile = ? AND at > ? AND id <= ?"));
    q.addBindValue(text(mobile));
    q.addBindValue(since);
    if (upTo >= 0)
        q.addBindValue(upTo);
    if (!q.exec() || !q.next()) {
        reportFailure("failure count", q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

qint64 Store::recordFailure(const QString& mobile, qint64 now, qint64 forgetBefore)
{
    QSqlDatabase db = connection();
    QSqlQuery del(db);
    // Failures older than the window no longer count, for any number.
    del.prepare(QStringLiteral("DELETE FROM login_failures WHERE at <= ?"));
    del.addBindValue(forgetBefore);
    del.exec();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO login_failures (mobile, at) VALUES (?, ?) RETURNING id"));
    q.addBindValue(text(mobile));
    q.addBindValue(now);
    if (!q.exec() || !q.next()) {
        reportFailure("failure insert", q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

bool Store::dropFailure(qint64 id)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_failures WHERE id = ?"));
    q.addBindValue(id);
    return q.exec();
}

bool Store::clearFailures(const QString& mobile)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM login_failures WHERE mobile = ?"));
    q.addBindValue(text(mobile));
    return q.exec();
}

std::optional<qint64> Store::insertPost(const PostRecord& post)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    bindPost(q, post);
    if (!q.exec() || !q.next()) {
        reportFailure("post insert", q.lastError());
        return std::nullopt;
    }
    return q.value(0).toLongLong();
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
        if (!q.exec()) {
            reportFailure("post insert", q.lastError());
            db.rollback();
            return false;
        }
        q.finish();
    }
    return db.commit();
}

Store::Page Store::listPosts(int type, const QString& nameFilter, Order order, qint64 offset,
                             int limit, qint64 now)
{
    Page page;
    QSqlDatabase db = connection();
    if (!db.isValid())
        return page;
    QString where = QStringLiteral("kind = ? AND expires_at > ?");
    if (!nameFilter.isEmpty())
        where += m_dialect == Dialect::SQLite ? QStringLiteral(" AND instr(name, ?) > 0")
                                              : QStringLiteral(" AND strpos(name, ?) > 0");
    auto bindWhere = [&](QSqlQuery& q) {
        q.addBindValue(type);
        q.addBindValue(now);
        if (!nameFilter.isEmpty())
            q.addBindValue(nameFilter);
    };
    const bool txn = db.transaction();
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM posts WHERE ") + where);
    bindWhere(count);
    if (!count.exec() || !count.next()) {
        reportFailure("post count", count.lastError());
        if (txn)
            db.rollback();
        return page;
    }
    page.total = count.value(0).toLongLong();
    count.finish();
    if (offset < page.total) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // For the time order, "+expires_at" keeps the planner on the
        // posttime index, which yields rows already in order.
        QString pageWhere = where;
        if (order == Order::Time)
            pageWhere.replace(QStringLiteral("expires_at >"), QStringLiteral("+expires_at >"));
        const QString orderBy = order == Order::Urgency ? QStringLiteral(" ORDER BY expires_at ASC, id ASC")
                                                        : QStringLiteral(" ORDER BY posttime DESC, id DESC");
        q.prepare(QStringLiteral("SELECT ") + QLatin1String(kPostColumns) +
                  QStringLiteral(" FROM posts WHERE ") + pageWhere + orderBy +
                  QStringLiteral(" LIMIT ? OFFSET ?"));
        bindWhere(q);
        q.addBindValue(limit);
        q.addBindValue(offset);
        if (!q.exec()) {
            reportFailure("post list", q.lastError());
            if (txn)
                db.rollback();
            return page;
        }
        while (q.next())
            page.posts.append(readPost(q));
    }
    if (txn)
        db.commit();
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
