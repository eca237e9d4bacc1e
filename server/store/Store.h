#pragma once

#include <QSqlError>

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <QHash>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <optional>

// A market post as stored.
struct PostRecord {
    qint64 id = 0;
    int type = 1;  // 1 supply, 0 purchase
    QString name, standard, origin;
    double quantity = 0;
    QString unit, price, province, contact, mobile, telephone, address, company;
    int deadline = 30;  // validity in days
    qint64 posttime = 0;  // seconds since the epoch
    qint64 expiresAt = 0;  // posttime + deadline days
};

struct AccountRecord {
    QString mobile;
    QByteArray pwhash;
    bool allowed = true;
};

// The server's persistent state behind QtSql, with bound parameters only.
// Thread-safe: every thread works on a connection of its own, opened on
// first use and closed when the thread ends (or by releaseThreadConnection).
class Store {
public:
    enum class Dialect { SQLite, PostgreSQL };
    enum class Order { Urgency, Time };
    enum class Insert { Inserted, Exists, Failed };

    explicit Store(const QString& databaseUrl);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the store and creates or migrates the schema. The message never
    // carries the database password.
    bool open(QString* error);
    static constexpr int schemaVersion = 4;

    // Accounts.
    Insert insertAccount(const QString& mobile, const QByteArray& pwhash, const QString& platform, qint64 now);
    // nullopt with *ok false on a storage failure, nullopt with *ok true
    // when there is no such account.
    std::optional<AccountRecord> account(const QString& mobile, bool* ok);
    bool updatePassword(const QString& mobile, const QByteArray& pwhash, qint64 now);
    // Wrong-password bookkeeping for the guessing limit. The misses of a
    // number after `since` (only those up to the row `upTo`, when given),
    // from one client address or (address null) from all; -1 on failure.
    int failuresSince(const QString& mobile, qint64 since, qint64 upTo = -1, const QString& address = QString());
    // Notes a miss from a client address (forgetting those at or before
    // `forgetBefore`); its row id, or -1 on failure.
    qint64 recordFailure(const QString& mobile, const QString& address, qint64 now, qint64 forgetBefore);
    bool dropFailure(qint64 id);
    // Forgets the misses of a number from one client address.
    bool clearFailures(const QString& mobile, const QString& address);

    // Posts.
    std::optional<qint64> insertPost(const PostRecord& post);
    bool insertPosts(const QList<PostRecord>& posts);
    struct Page {
        bool ok = false;
        qint64 total = 0;
        // The page's posts in order, by id.
        QList<qint64> ids;
        // The rows of the ids that were asked for, in page order.
        QList<PostRecord> posts;
    };
    // Given the page's ids, the ids whose rows are to be read.
    using RowsWanted = std::function<QList<qint64>(const QList<qint64>& ids)>;
    // Posts of one type whose validity has not ended at `now`, optionally
    // only those whose name contains `nameFilter`. The total is kept per
    // query, counted once and then brought up to date from the posts added,
    // expired and removed since (see countMatching), so no page counts the
    // whole store but the first of its query. The
    // page's ids come from an index alone; then the rows `wanted` asks for
    // (all without it) are read, in the same snapshot.
    Page listPosts(int type, const QString& nameFilter, Order order, qint64 offset, int limit, qint64 now,
                   const RowsWanted& wanted = {});
    // Posts still valid at `now`, of either type.
    qint64 countCurrentPosts(qint64 now, bool* ok = nullptr);

    // The account server's copy of a published post, kept as JSON text.
    bool insertMirror(const QByteArray& fieldsJson, qint64 now);

    // Closes this thread's connection to this store now.
    void releaseThreadConnection();

    // This thread's connection (opened on first use); invalid on failure.
    QSqlDatabase connection();

    // Kept totals: one per query (category and name), at most this many;
    // the one used longest ago gives way to a new one.
    static constexpr int maxKeptTotals = 4096;
    // On PostgreSQL a transaction can commit a lower id after a higher one,
    // which the per-request update (by id) misses: one thread of the store
    // counts the totals used lately afresh this often, so such a post is
    // missing from a total for at most about this long.
    static constexpr int totalRefreshMs = 2000;

private:
    struct KeptTotal {
        qint64 asOf = 0;  // the `now` it was counted at
        qint64 maxId = 0;  // the highest post id it has seen
        qint64 removalSeq = 0;  // the last removal it has taken out
        qint64 total = 0;
        quint64 used = 0;  // when it was last used (m_uses)
    };
    // The name condition and its bound values for a filter.
    struct NameMatch {
        QString where;
        QStringList values;
        // The candidates come from a name index (trigrams, or the short
        // pieces of names): the query starts from them (the category and
        // validity are then tested on each, not looked up in an index) and
        // sorts the few that remain.
        bool fromCandidates = false;
        QString kindTest() const { return fromCandidates ? QStringLiteral("+kind = ?") : QStringLiteral("kind = ?"); }
    };
    // `alongIndex`: on SQLite, test the names along the ordering index
    // instead of starting from a name index.
    NameMatch nameMatch(const QString& nameFilter, bool alongIndex = false) const;
    // A statement of this thread's open connection, prepared on first use
    // and kept with the connection; reset it (finish) after use. Null when
    // it cannot be prepared.
    QSqlQuery* prepared(const QString& sql);
    // A read-only transaction of this thread's connection: one snapshot
    // for the statements between the two.
    bool beginRead(QSqlDatabase& db);
    void endRead(QSqlDatabase& db);
    // Appends the rows of `ids`, in their order, inside the caller's
    // transaction; false on failure or when one is missing.
    bool readRows(const QList<qint64>& ids, QList<PostRecord>* rows);
    // The number of posts of `type` matching `nameFilter` valid at `now`,
    // inside the caller's transaction; -1 on failure. Exact where ids are
    // given out in commit order (SQLite, which has one writer at a time);
    // on PostgreSQL see totalRefreshMs.
    qint64 countMatching(QSqlDatabase& db, int type, const QString& nameFilter, qint64 now);
    // Counts a query's total in full, in one statement (one snapshot).
    std::optional<KeptTotal> countAfresh(int type, const QString& nameFilter, qint64 now);
    void keepTotal(const QString& key, const KeptTotal& total);
    // PostgreSQL, a query whose total is kept: the listing in one
    // statement; nullopt for a query asked for the first time.
    std::optional<Page> listInOneStatement(int type, const QString& nameFilter, Order order, qint64 offset, int limit,
                                           qint64 now, const RowsWanted& wanted);
    // PostgreSQL: the thread that counts the kept totals afresh.
    void refreshTotals();

    // Logs a failed statement without its values and, on PostgreSQL, marks
    // this thread's connection for reopening when it turns out to be dead.
    void reportFailure(const char* what, const QSqlError& error);
    bool configure(QSqlDatabase& db);
    bool migrate(QSqlDatabase& db, QString* error);

    quint64 m_id;
    Dialect m_dialect = Dialect::SQLite;
    QString m_driver, m_path, m_host, m_user, m_password, m_dbName;
    int m_port = -1;
    QMutex m_totalsMutex;
    QHash<QString, KeptTotal> m_totals;
    quint64 m_uses = 0;
    QThread* m_refresher = nullptr;
    QMutex m_refreshMutex;
    QWaitCondition m_refreshWake;
    bool m_stopRefresh = false;
    static std::atomic<quint64> s_nextId;
};
