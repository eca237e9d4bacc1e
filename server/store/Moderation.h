#pragma once

#include "server/store/Posts.h"
#include "server/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What an operator does about abuse: numbers blocked from logging in and
// publishing, whose posts leave the listing (kept aside in withheld_posts
// and put back when the number is unblocked), and posts removed by id.
// Every change that takes posts out of the listing (or puts them back)
// tells the kept totals (PostTotals::noteRemoval) in the same transaction.
class Moderation {
public:
    explicit Moderation(StoreDatabase& database)
        : m_db(database)
    {
    }

    // Whether a post's "mobile" field carries the number; the caller knows
    // how numbers are written there.
    using Carries = std::function<bool(const QString& mobileField, const QString& number)>;

    struct Outcome {
        bool ok = false;  // false: the store failed, nothing changed
        bool changed = false;  // false: it was so already (or no such post)
        int posts = 0;  // posts taken out of the listing or put back
        bool account = false;  // an account of the number exists
    };
    // Blocks a number (in its account form): its account may not log in,
    // it may not publish, and the posts carrying it are withheld.
    Outcome block(const QString& number, qint64 now, const Carries& carries);
    // Lifts the block; the withheld posts carrying the number come back,
    // save those that carry another blocked number.
    Outcome unblock(const QString& number, const Carries& carries);
    // Deletes one post, listed or withheld; *removed gets its row.
    Outcome removePost(qint64 id, PostRecord* removed = nullptr);

    struct Entry {
        PostRecord post;
        bool withheld = false;
    };
    // Every post carrying the number, listed and withheld, by id; nullopt
    // on a store failure.
    std::optional<QList<Entry>> postsOf(const QString& number, const Carries& carries);
    // Whether any of the numbers is blocked; nullopt on a store failure.
    std::optional<bool> anyBlocked(const QStringList& numbers);

private:
    // The ids of the rows of `table` carrying the number.
    std::optional<QList<qint64>> idsCarrying(QSqlDatabase& db, const char* table, const QString& number,
                                             const Carries& carries);
    // Moves rows between posts and withheld_posts.
    bool move(QSqlDatabase& db, const QList<qint64>& ids, bool withhold, qint64 now);

    StoreDatabase& m_db;
};
