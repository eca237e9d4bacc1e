#pragma once

#include "server/store/StoreDatabase.h"

// What the store lets go of: posts (listed or withheld) whose validity
// ended before a point in time, and the account server's mirror rows
// received before it, deleted in small batches, each its own short
// transaction, so writers wait for none of them long. On SQLite the freed
// pages are given back to the file system (incremental vacuum, on stores
// made with it) and the write-ahead log checkpointed.
//
// Only its own tables are touched: posts, withheld_posts, mirrored_posts.
class Retention {
public:
    explicit Retention(StoreDatabase& database)
        : m_db(database)
    {
    }

    struct Swept {
        bool ok = false;
        int posts = 0;
        int withheld = 0;
        int mirror = 0;
        int total() const { return posts + withheld + mirror; }
    };
    // One batch of at most `batch` rows of each kind: posts and withheld
    // posts that expired before `before`, mirror rows received before it.
    Swept sweepBatch(qint64 before, int batch = defaultBatch);
    // SQLite: returns up to `pages` free pages to the file system and runs
    // a passive checkpoint. Nothing to do on PostgreSQL (autovacuum).
    bool compact(int pages = 4096);
    // SQLite: the store's free pages (0 on PostgreSQL), -1 on failure.
    qint64 freePages();

    static constexpr int defaultBatch = 200;

private:
    // Deletes the oldest `batch` rows of `table` whose `column` is before
    // `before` (of one kind, when `kind` is 0 or 1); -1 on failure.
    int deleteOlder(QSqlDatabase& db, const char* table, const char* column, qint64 before, int batch, int kind = -1);

    StoreDatabase& m_db;
};
