#pragma once

#include "server/store/StoreDatabase.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <optional>

// The listing's totals: the number of valid posts of a type (and name
// filter), counted once per query and kept, then brought up to date on
// every request from the posts added and expired (either way of the clock)
// since, so no request but a query's first counts the store. Removals (a
// post withheld or deleted, or one put back under its old id) make every
// kept total count afresh once (noteRemoval).
//
// Exact where ids are given out in commit order (SQLite: one writer at a
// time). On PostgreSQL a transaction can commit a lower id after a higher
// one, which the update by id misses: one thread counts the totals used
// lately afresh every totalRefreshMs, so such a post is missing from a
// total for about that long at most.
class PostTotals {
public:
    explicit PostTotals(StoreDatabase& database)
        : m_db(database)
    {
    }
    ~PostTotals();
    PostTotals(const PostTotals&) = delete;
    PostTotals& operator=(const PostTotals&) = delete;

    // The number of posts of `type` matching `nameFilter` valid at `now`,
    // inside the caller's transaction; -1 on failure.
    qint64 countMatching(int type, const QString& nameFilter, qint64 now);

    struct KeptTotal {
        qint64 asOf = 0;  // the `now` it was counted at
        qint64 maxId = 0;  // the highest post id it has seen
        qint64 removals = 0;  // post_removals when it was counted
        qint64 total = 0;
        quint64 used = 0;  // when it was last used (a count of uses)
    };
    // The total kept for a query, if any (marked as used).
    std::optional<KeptTotal> kept(int type, const QString& nameFilter);
    // Keeps a query's total; the one used longest ago gives way when
    // maxKeptTotals are kept.
    void keep(int type, const QString& nameFilter, const KeptTotal& total);

    // Notes, inside the caller's transaction on `db`, that posts left the
    // posts table or came back to it under their old ids: every process's
    // kept totals are then counted afresh. Whoever deletes from posts calls
    // it in the same transaction.
    static bool noteRemoval(QSqlDatabase& db);

    // Starts the thread that counts the totals afresh (PostgreSQL).
    void startRefresh();

    static constexpr int maxKeptTotals = 4096;
    static constexpr int totalRefreshMs = 2000;

private:
    // Counts a query's total in full, in one statement (one snapshot).
    std::optional<KeptTotal> countAfresh(int type, const QString& nameFilter, qint64 now);
    void refreshLoop();

    StoreDatabase& m_db;
    QMutex m_mutex;
    QHash<QString, KeptTotal> m_totals;
    quint64 m_uses = 0;
    QThread* m_refresher = nullptr;
    QMutex m_refreshMutex;
    QWaitCondition m_refreshWake;
    bool m_stopRefresh = false;
};
