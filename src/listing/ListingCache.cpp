/*
 * Keeps answers of the listing in a small SQLite file that is only a cache: when it is damaged or
 * foreign it is deleted and begun again. The file is touched on one thread of its own, by a worker
 * that opens a checked connection for each operation. keep() and prefetch() post their work there
 * and return at once, while find() and flush() wait for the worker. Work runs in the order it was
 * posted, so a find() sees the keep() before it. Trends go the same way as pages, under a key of
 * their own.
 */
#include "listing/ListingCache.h"

#include "foundation/Paths.h"
#include "listing/ListingLog.h"
#include "service/KavoRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

// "TVLC" in the file's header: tells our cache from other databases.
constexpr qint32 kApplicationId = 0x54564c43;
// A file with our application id but another version counts as foreign and is replaced, not
// converted. Raise this when the table's columns change.
constexpr int kSchemaVersion = 1;
// What the pages' bodies may take; the rest of the bound is the database's
// own pages and free room.
constexpr qint64 kBodyBudget = ListingCache::kMaxFileBytes - 512 * 1024;

// SQLite's result codes as QSqlError::nativeErrorCode() gives them.
const QString kFull = QStringLiteral("13");
const QString kBusy = QStringLiteral("5");
const QString kLocked = QStringLiteral("6");

// Identifies one stored page. The first three fields make up a query, the unit that is evicted as
// a whole; order is stored in the column "sort".
struct Key {
    QString kind;
    QString order;
    QString name;
    int page = 0;
};

// An entry of the parameters as text; an absent one is the empty text.
QString text(const QVariantMap& params, const char* key)
{
    // A null QString would be bound as SQL NULL, which the NOT NULL columns refuse and which "="
    // in a WHERE clause never matches.
    const QString value = params.value(QLatin1String(key)).toString();
    return value.isNull() ? QStringLiteral("") : value;
}

Key keyOf(const QVariantMap& params)
{
    // An absent page counts as page 1. Text that is not a number becomes 0, which isKeptPage()
    // turns away.
    return Key{text(params, "type"), text(params, "order"), text(params, "name"),
               params.value(QStringLiteral("page"), 1).toInt()};
}

// Connection names are shared by the whole process, and each cache object has a thread of its own,
// so the counter that makes the names unique is atomic.
std::atomic<int> g_connections{0};

}  // namespace

// Lives on the cache's thread; every operation opens the file, works and
// closes it again.
class ListingCacheWorker : public QObject {
public:
    explicit ListingCacheWorker(const QString& path)
        : m_path(path)
    {
    }

    void write(const Key& key, const QVariantMap& answer, qint64 keptAtMs)
    {
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson(QJsonDocument::Compact);
        // Such a body could not fit even after evicting everything else, so the file is not opened
        // for it.
        if (body.size() > kBodyBudget) {
            qCInfo(lcListing) << "an answer too large to keep is not kept";
            return;
        }
        // The second round works on a new, empty file. If that fails too, the answer is dropped:
        // the caller is not told, and a later find() simply misses.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Connection c(this);
            if (!c.ok)
                return;
            const Outcome outcome = writeIn(c.db, key, body, keptAtMs);
            if (outcome == Outcome::Done || outcome == Outcome::GiveUp)
                return;
            // The file let us down: start it over and try once more.
            c.close();
            replaceFile();
        }
    }

    // Gives the body and the time it was kept in milliseconds since the epoch. A page not held and
    // a file that cannot be read both come back as nullopt.
    std::optional<std::pair<QByteArray, qint64>> read(const Key& key)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            Connection c(this);
            if (!c.ok)
                return std::nullopt;
            QSqlQuery q(c.db);
            q.prepare(
                QStringLiteral("SELECT body, kept_at FROM page WHERE kind = ? AND sort = ? AND name = ? AND page = ?"));
            bindKey(q, key);
            if (q.exec()) {
                if (!q.next())
                    return std::nullopt;
                return std::make_pair(q.value(0).toByteArray(), q.value(1).toLongLong());
            }
            // Another connection holds the file; its contents are still good, so it must not be
            // deleted.
            if (isTransient(q.lastError()))
                return std::nullopt;
            qCWarning(lcListing) << "the listing cache could not be read; it is started over";
            c.close();
            replaceFile();
        }
        return std::nullopt;
    }

private:
    enum class Outcome { Done, GiveUp, Broken };

    // One open connection to the file, checked to be our cache (or made one).
    struct Connection {
        explicit Connection(ListingCacheWorker* w)
            : name(QStringLiteral("tevrin-listing-cache-%1").arg(++g_connections))
        {
            ok = w->openChecked(name, &db);
        }
        ~Connection() { close(); }
        void close()
        {
            // An empty name marks a closed connection, so the destructor does nothing after an
            // explicit close().
            if (name.isEmpty())
                return;
            db.close();
            // removeDatabase() expects that no QSqlDatabase object still refers to the connection,
            // so the member is emptied first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            name.clear();
        }
        QString name;
        QSqlDatabase db;
        bool ok = false;
    };

    static bool isTransient(const QSqlError& e)
    {
        return e.nativeErrorCode() == kBusy || e.nativeErrorCode() == kLocked;
    }

    // Binding is by position: each statement using this must list kind, sort, name and page first
    // and in this order.
    static void bindKey(QSqlQuery& q, const Key& key)
    {
        q.addBindValue(key.kind);
        q.addBindValue(key.order);
        q.addBindValue(key.name);
        q.addBindValue(key.page);
    }

    void replaceFile()
    {
        // The rollback journal goes too: SQLite would otherwise take a leftover one for an
        // interrupted write and play it back into the new file.
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }

    QSqlDatabase connect(const QString& name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        // SQLite waits up to 2000 ms for another connection's lock before it reports busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        return db;
    }

    // Opens the file as our cache: a file past the bound, one that is not a
    // database and another program's database are replaced by a new cache.
    bool openChecked(const QString& name, QSqlDatabase* db)
    {
        const QFileInfo file(m_path);
        // SQLite creates a missing file on opening, but not a missing directory.
        QDir().mkpath(file.absolutePath());
        if (file.exists() && !file.isFile()) {
            // A FIFO, a device or a socket in its place: opening it could
            // block for ever. The cache directory is ours; a new cache goes
            // there.
            qCWarning(lcListing) << "the listing cache is not a regular file; it is started over";
            replaceFile();
        }
        if (file.exists() && file.size() > ListingCache::kMaxFileBytes) {
            qCWarning(lcListing) << "the listing cache is larger than its bound; it is started over";
            replaceFile();
        }
        // A foreign or damaged file is removed in the first round, so the second normally finds an
        // empty database and creates the table in it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            *db = connect(name);
            if (!db->open()) {
                qCWarning(lcListing) << "the listing cache could not be opened";
                return false;
            }
            const Check check = checkSchema(*db);
            if (check == Check::Ours)
                return limitSize(*db);
            if (check == Check::Empty)
                return createSchema(*db) && limitSize(*db);
            // A locked file may well be our own cache in use elsewhere, so it is left in place and
            // this operation is given up.
            if (check == Check::Busy)
                return false;
            qCWarning(lcListing) << "the listing cache file is not ours or is damaged; it is started over";
            db->close();
            *db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            replaceFile();
        }
        return false;
    }

    enum class Check { Ours, Empty, Foreign, Busy };

    static Check checkSchema(QSqlDatabase& db)
    {
        QSqlQuery q(db);
        // SQLite does not read the file when it opens it, so a file that is no database fails only
        // here, at the first query.
        if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
            return isTransient(q.lastError()) ? Check::Busy : Check::Foreign;
        const qint64 id = q.value(0).toLongLong();
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return Check::Foreign;
        const int version = q.value(0).toInt();
        if (id == kApplicationId && version == kSchemaVersion) {
            // The table must be there and readable.
            if (!q.exec(QStringLiteral("SELECT kind, sort, name, page, body, kept_at, seq FROM page LIMIT 0")))
                return isTransient(q.lastError()) ? Check::Busy : Check::Foreign;
            return Check::Ours;
        }
        // A new database has 0 for both numbers, but so has one of a program that sets neither.
        // Only the count of its tables below tells the two apart.
        if (id != 0 || version != 0)
            return Check::Foreign;
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
            return Check::Foreign;
        return q.value(0).toInt() == 0 ? Check::Empty : Check::Foreign;
    }

    static bool createSchema(QSqlDatabase& db)
    {
        // auto_vacuum has to be set before the first table exists to take effect. The two marks
        // are written last: if the work stops halfway, the file has a table without the full
        // marks, reads as foreign and is replaced at the next opening.
        QSqlQuery q(db);
        // Freed pages go back at once, so the file shrinks with what it holds.
        const bool ok = q.exec(QStringLiteral("PRAGMA auto_vacuum = FULL"))
            && q.exec(QStringLiteral("CREATE TABLE page (kind TEXT NOT NULL, sort TEXT NOT NULL, "
                                     "name TEXT NOT NULL, page INTEGER NOT NULL, body BLOB NOT NULL, "
                                     "kept_at INTEGER NOT NULL, seq INTEGER NOT NULL, "
                                     "PRIMARY KEY (kind, sort, name, page))"))
            && q.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId))
            && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!ok)
            qCWarning(lcListing) << "the listing cache could not be made";
        return ok;
    }

    // The file never grows past the bound, whatever is written.
    static bool limitSize(QSqlDatabase& db)
    {
        // max_page_count is not stored in the file, so it is set again on each connection.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next())
            return false;
        // The lower limit of 512, SQLite's smallest page size, also keeps the division below from
        // dividing by zero.
        const qint64 pageSize = qMax<qint64>(512, q.value(0).toLongLong());
        return q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(ListingCache::kMaxFileBytes / pageSize));
    }

    // Everything happens in one transaction: the page's old copy is deleted, old queries are
    // evicted and the new row is inserted, or the file stays as it was.
    Outcome writeIn(QSqlDatabase& db, const Key& key, const QByteArray& body, qint64 keptAtMs)
    {
        QSqlQuery q(db);
        auto failed = [&](QSqlQuery& query) {
            // Taken before the ROLLBACK, which would overwrite the error when query is q itself,
            // as after a failed COMMIT.
            const QSqlError e = query.lastError();
            q.exec(QStringLiteral("ROLLBACK"));
            if (isTransient(e))
                return Outcome::GiveUp;
            qCWarning(lcListing) << "a page could not be kept: SQLite error" << e.nativeErrorCode();
            // A full database has reached its page limit but is sound, so it is kept and only this
            // page is dropped.
            return e.nativeErrorCode() == kFull ? Outcome::GiveUp : Outcome::Broken;
        };
        // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not
        // halfway through the changes.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return isTransient(q.lastError()) ? Outcome::GiveUp : Outcome::Broken;

        // Deleted before the sums are taken, so the old copy does not count against the budget,
        // and the INSERT does not collide with it on the primary key.
        QSqlQuery old(db);
        old.prepare(QStringLiteral("DELETE FROM page WHERE kind = ? AND sort = ? AND name = ? AND page = ?"));
        bindKey(old, key);
        if (!old.exec())
            return failed(old);

        // The queries held, answered longest ago first.
        QSqlQuery held(db);
        if (!held.exec(QStringLiteral("SELECT kind, sort, name, SUM(LENGTH(body)), MAX(seq) FROM page "
                                      "GROUP BY kind, sort, name ORDER BY MAX(seq)")))
            return failed(held);
        struct Held {
            Key key;
            qint64 bytes;
        };
        QList<Held> others;
        qint64 total = 0;
        qint64 seq = 0;
        while (held.next()) {
            const Key k{held.value(0).toString(), held.value(1).toString(), held.value(2).toString(), 0};
            const qint64 bytes = held.value(3).toLongLong();
            total += bytes;
            // The highest number in use, or 0 in an empty table. Age is judged by this counter and
            // not by kept_at, so a changed clock does not upset the order.
            seq = qMax(seq, held.value(4).toLongLong());
            // The query being written is not a candidate for eviction, though its other pages do
            // count in total.
            if (k.kind != key.kind || k.order != key.order || k.name != key.name)
                others.append({k, bytes});
        }
        held.finish();
        // Room for this query among the last kQueries and for its body.
        QSqlQuery evict(db);
        evict.prepare(QStringLiteral("DELETE FROM page WHERE kind = ? AND sort = ? AND name = ?"));
        // Evicts from the oldest on until one more query and the body fit. Were the budget 100,
        // with 90 held, 30 of it by the oldest, a body of 20 would make 110; without the oldest it
        // is 60 + 20 = 80, and the loop ends.
        while (!others.isEmpty() && (others.size() >= ListingCache::kQueries || total + body.size() > kBodyBudget)) {
            const Held oldest = others.takeFirst();
            evict.addBindValue(oldest.key.kind);
            evict.addBindValue(oldest.key.order);
            evict.addBindValue(oldest.key.name);
            if (!evict.exec())
                return failed(evict);
            total -= oldest.bytes;
        }
        // Reached when this query's own other pages leave no room. The rollback brings back the
        // evicted queries and the page's old copy.
        if (total + body.size() > kBodyBudget) {
            q.exec(QStringLiteral("ROLLBACK"));
            return Outcome::GiveUp;
        }

        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO page (kind, sort, name, page, body, kept_at, seq) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        bindKey(insert, key);
        insert.addBindValue(body);
        insert.addBindValue(keptAtMs);
        // Makes this query the newest. Reading does not change seq, so eviction goes by the last
        // write, not the last lookup.
        insert.addBindValue(seq + 1);
        if (!insert.exec())
            return failed(insert);
        if (!q.exec(QStringLiteral("COMMIT")))
            return failed(q);
        return Outcome::Done;
    }

    const QString m_path;
};

QString ListingCache::defaultPath()
{
    return Paths::cacheDirectory() + QStringLiteral("/listing.sqlite");
}

ListingCache::ListingCache(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
    // What is on its way is written before the program ends.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ListingCache::flush);
}

// The order matters: flush() lets the queued writes run, which quit() alone would not ensure, and
// wait() ends the thread before the worker that lives on it is deleted.
ListingCache::~ListingCache()
{
    if (!m_thread)
        return;
    flush();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

// Starts the thread on first use, so a cache never asked for anything has none. It also sets
// m_worker, so callers must call it before they use that pointer.
QThread* ListingCache::thread()
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("listing cache"));
        m_worker = new ListingCacheWorker(m_path);
        m_worker->moveToThread(m_thread);
        m_thread->start(QThread::LowPriority);
    }
    return m_thread;
}

bool ListingCache::isKeptPage(const QVariantMap& params)
{
    const int page = keyOf(params).page;
    return page >= 1 && page <= kPages;
}

// Compares the four key entries only; parameters that differ in anything else stand for the same
// page.
bool ListingCache::isSameKey(const QVariantMap& a, const QVariantMap& b)
{
    const Key ka = keyOf(a), kb = keyOf(b);
    return ka.kind == kb.kind && ka.order == kb.order && ka.name == kb.name && ka.page == kb.page;
}

void ListingCache::keep(const QVariantMap& params, const QVariantMap& answer, const QDateTime& at)
{
    if (!isKeptPage(params))
        return;
    thread();
    // A page read ahead is out of date once something is written.
    m_prefetched = {};
    const Key key = keyOf(params);
    const qint64 ms = at.toMSecsSinceEpoch();
    // The task gets the worker pointer and copies of its data, so it does not reach into this
    // object from the other thread.
    ListingCacheWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, key, answer, ms] { worker->write(key, answer, ms); }, Qt::QueuedConnection);
}

void ListingCache::prefetch(const QVariantMap& params)
{
    if (!isKeptPage(params))
        return;
    thread();
    const Key key = keyOf(params);
    // Shared because the promise must outlive this call, and a lambda holding a std::promise
    // itself could not be copied.
    auto promise = std::make_shared<std::promise<Found>>();
    m_prefetched = promise->get_future().share();
    m_prefetchedParams = params;
    ListingCacheWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, key, promise] { promise->set_value(worker->read(key)); }, Qt::QueuedConnection);
}

std::optional<ListingCache::Page> ListingCache::find(const QVariantMap& params)
{
    if (!isKeptPage(params))
        return std::nullopt;
    thread();
    const Key key = keyOf(params);
    Found found;
    // get() waits if the worker has not answered yet. A result serves one find() only; one read
    // for another page is dropped and the file is read directly.
    if (m_prefetched.valid() && isSameKey(m_prefetchedParams, params)) {
        // Read ahead; nothing was written for this page since.
        found = m_prefetched.get();
        m_prefetched = {};
    } else {
        m_prefetched = {};
        ListingCacheWorker* worker = m_worker;
        // The worker writes into the local variable by reference, which holds only because this
        // call blocks until the task is done. Called on the cache's own thread it would wait for
        // itself for ever.
        QMetaObject::invokeMethod(
            m_worker, [worker, key, &found] { found = worker->read(key); }, Qt::BlockingQueuedConnection);
    }
    if (!found)
        return std::nullopt;
    const QVariant answer = KavoRequest::parseJsonData(found->first);
    // A stored body that does not parse to a map counts as a miss, not as an empty page.
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return Page{answer.toMap(), QDateTime::fromMSecsSinceEpoch(found->second)};
}

// The number of days takes the place of the order, so 7 and 30 days of one name are two queries,
// each with its own place among the kQueries. Page 1 lets the key pass isKeptPage().
QVariantMap ListingCache::trendKey(const QString& name, int days)
{
    // No list call has this kind ("1" or "0"), so a trend never stands for a page.
    return {{QStringLiteral("type"), QStringLiteral("trend")},
            {QStringLiteral("order"), QString::number(days)},
            {QStringLiteral("name"), name},
            {QStringLiteral("page"), 1}};
}

void ListingCache::keepTrend(const QString& name, int days, const QVariantMap& answer, const QDateTime& at)
{
    keep(trendKey(name, days), answer, at);
}

std::optional<ListingCache::Page> ListingCache::findTrend(const QString& name, int days)
{
    return find(trendKey(name, days));
}

void ListingCache::flush()
{
    if (!m_worker)
        return;
    // The empty task queues behind the work already posted; once it has run, that work is done.
    // Like find(), this must not be called on the cache's thread.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
}
