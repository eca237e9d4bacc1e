#pragma once

#include "server/store/StoreDatabase.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

struct PostRecord;

// The price trends of the materials: each post's price point, written in
// the transaction that stores the post, and read back per material, day,
// kind and unit. Kept for kKeptDays after the day, whether or not the posts
// are still stored.
class PriceTrends {
public:
    static constexpr int kKeptDays = 730;

    explicit PriceTrends(StoreDatabase& database)
        : m_db(database)
    {
    }

    // Inside the caller's transaction: the price point of a post just
    // stored under `id`. False on failure.
    bool record(QSqlDatabase& db, qint64 id, const PostRecord& post);

    // One material's day, kind and unit: its posts and their prices.
    struct DayRow {
        qint64 day = 0;  // Julian day, the server's local date
        int kind = 1;  // 1 supply, 0 purchase
        QString unit;  // "" for posts without a price
        int posts = 0;
        QList<double> prices;
    };
    // The rows of `name` from firstDay to lastDay; none on failure.
    std::optional<QList<DayRow>> rows(const QString& name, qint64 firstDay, qint64 lastDay);

    // The figures of a window of days, from its rows.
    struct Price {
        double low = 0, median = 0, high = 0;
        int priced = 0;
    };
    struct Day {
        qint64 day = 0;
        int posts[2] = {0, 0};  // by kind
        Price price[2];  // by kind; priced 0: none that day
    };
    struct Window {
        QString unit;  // the unit most priced posts use; "" when none
        QList<Day> days;  // firstDay to lastDay, every day
    };
    // Counts of the kinds asked for (both when `kind` is neither 0 nor 1);
    // prices in the unit most of their priced posts use (ties: 千克, then
    // the first in code-point order), with prices more than five times
    // above or below the kind's median over the window left out; low,
    // median and high are the 10th, 50th and 90th percentiles (linear
    // between the nearest ranks).
    static Window compute(const QList<DayRow>& rows, qint64 firstDay, qint64 lastDay, int kind);
    static double percentile(const QList<double>& sorted, double p);

    // The local day of a time in seconds since the epoch.
    static qint64 dayOf(qint64 secs);

private:
    // Drops what is older than kKeptDays before `today`, at most once a day.
    bool prune(QSqlDatabase& db, qint64 today);

    StoreDatabase& m_db;
    std::atomic<qint64> m_prunedOn{0};
};
