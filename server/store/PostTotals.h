#pragma once

#include "server/store/StoreDatabase.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QString>

// The listing's totals: the number of valid posts of a type (and name
// filter), kept per query and brought up to date from the posts added and
// expired since, so a page does not count the whole store.
class PostTotals {
public:
    explicit PostTotals(StoreDatabase& database)
        : m_db(database)
    {
    }

    // The number of posts of `type` matching `nameFilter` valid at `now`,
    // inside the caller's transaction; -1 on failure.
    qint64 countMatching(int type, const QString& nameFilter, qint64 now);

    // How long a kept total is trusted before it is counted afresh. Posts
    // added since are counted in by id, which is exact when ids are given
    // out in commit order (SQLite); on PostgreSQL a transaction can commit
    // a lower id after a higher one, and this bounds how long such a post
    // can be missing from the total.
    static constexpr int totalLifetimeMs = 2000;
    static constexpr int maxKeptTotals = 4096;

private:
    struct KeptTotal {
        qint64 asOf = 0;  // the `now` it was counted at
        qint64 maxId = 0;  // the highest post id it has seen
        qint64 total = 0;
        QDeadlineTimer expires;
    };

    StoreDatabase& m_db;
    QMutex m_mutex;
    QHash<QString, KeptTotal> m_totals;
};
