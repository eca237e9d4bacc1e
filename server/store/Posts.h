#pragma once

#include "server/store/PostTotals.h"
#include "server/store/StoreDatabase.h"

#include <QList>
#include <QSqlQuery>
#include <QString>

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

// The market's posts: inserting them and listing the valid ones page by
// page with their total.
class Posts {
public:
    enum class Order { Urgency, Time };

    explicit Posts(StoreDatabase& database)
        : m_db(database)
        , m_totals(database)
    {
    }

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
    // only those whose name contains `nameFilter`. The total comes from
    // PostTotals. The page's ids come from an index alone; then the rows
    // `wanted` asks for (all without it) are read, in the same snapshot.
    // On PostgreSQL a query whose total is kept is one statement: the
    // total's update and the page's ids (then the rows not kept, if any).
    Page listPosts(int type, const QString& nameFilter, Order order, qint64 offset, int limit, qint64 now,
                   const RowsWanted& wanted = {});
    PostTotals& totals() { return m_totals; }
    // Posts still valid at `now`, of either type.
    qint64 countCurrentPosts(qint64 now, bool* ok = nullptr);

    // The columns of a post, in the order readPost takes them.
    static const char* const kColumns;
    static PostRecord readPost(const QSqlQuery& q);

private:
    // PostgreSQL, a query whose total is kept: the listing in one
    // statement; nullopt for a query asked for the first time.
    std::optional<Page> listInOneStatement(int type, const QString& nameFilter, Order order, qint64 offset, int limit,
                                           qint64 now, const RowsWanted& wanted);
    // Appends the rows of `ids`, in their order, inside the caller's
    // transaction; false on failure or when one is missing.
    bool readRows(const QList<qint64>& ids, QList<PostRecord>* rows);

    StoreDatabase& m_db;
    PostTotals m_totals;
};
