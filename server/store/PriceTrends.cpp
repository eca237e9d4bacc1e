/*
 * Stores one dated price point for each recorded post and turns such points into per-day price
 * figures. Writing also deletes points that have grown too old, at most once for each new latest
 * day. Reading folds a name's points into rows of day, kind and unit, which the statistics step
 * takes without touching the database. Days are whole numbers throughout, so date ranges and array
 * positions come from plain subtraction.
 */
#include "server/store/PriceTrends.h"

#include "server/store/Posts.h"
#include "server/store/PriceReader.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// Takes the calendar date in the machine's local time zone, so a post shortly after local midnight
// belongs to the new day. Julian day numbers rise by one per date, which compute relies on.
qint64 PriceTrends::dayOf(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).date().toJulianDay();
}

bool PriceTrends::record(QSqlDatabase& db, qint64 id, const PostRecord& post)
{
    const std::optional<PricePoint> point = PriceReader::read(post.price, post.unit);
    const qint64 day = dayOf(post.posttime);
    QSqlQuery* q = m_db.prepared(
        QStringLiteral("INSERT INTO price_points (post_id, name, day, kind, unit, yuan) VALUES (?, ?, ?, ?, ?, ?)"));
    if (!q)
        return false;
    q->bindValue(0, id);
    q->bindValue(1, StoreDatabase::text(post.name));
    q->bindValue(2, day);
    q->bindValue(3, post.type);
    q->bindValue(4, point ? point->unit : QStringLiteral(""));
    // A post whose price text gives no price still gets a row, with a NULL yuan, so that rows can
    // count the post without a price.
    q->bindValue(5, point ? QVariant(point->yuan) : QVariant(QMetaType(QMetaType::Double)));
    const bool ok = q->exec();
    if (!ok)
        m_db.reportFailure("price point", q->lastError());
    q->finish();
    return ok && prune(db, day);
}

bool PriceTrends::prune(QSqlDatabase& db, qint64 today)
{
    // Days only move on; a post of an earlier day (a seeded one) prunes
    // nothing new.
    if (m_prunedOn.load() >= today)
        return true;
    // The boundary day itself stays: only days strictly before it are deleted.
    const qint64 before = today - kKeptDays;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM price_points WHERE day < ?"));
    q.addBindValue(before);
    if (!q.exec()) {
        m_db.reportFailure("trend pruning", q.lastError());
        return false;
    }
    // Set only after the delete succeeded, so a failed one is tried again at the next record.
    m_prunedOn.store(today);
    return true;
}

std::optional<QList<PriceTrends::DayRow>> PriceTrends::rows(const QString& name, qint64 firstDay, qint64 lastDay)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery* q = m_db.prepared(QStringLiteral("SELECT day, kind, unit, yuan FROM price_points"
                                                " WHERE name = ? AND day >= ? AND day <= ? ORDER BY day, kind, unit"));
    if (!q)
        return std::nullopt;
    q->setForwardOnly(true);
    q->bindValue(0, StoreDatabase::text(name));
    q->bindValue(1, firstDay);
    q->bindValue(2, lastDay);
    if (!q->exec()) {
        m_db.reportFailure("trend rows", q->lastError());
        q->finish();
        return std::nullopt;
    }
    // One row a day, kind and unit, from the points in that order.
    QList<DayRow> out;
    while (q->next()) {
        const qint64 day = q->value(0).toLongLong();
        const int kind = q->value(1).toInt();
        const QString unit = q->value(2).toString();
        // Comparing with the last row is enough because ORDER BY puts equal keys side by side.
        if (out.isEmpty() || out.back().day != day || out.back().kind != kind || out.back().unit != unit) {
            DayRow r;
            r.day = day;
            r.kind = kind;
            r.unit = unit;
            out.append(std::move(r));
        }
        DayRow& r = out.back();
        ++r.posts;
        const QVariant yuan = q->value(3);
        if (!yuan.isNull())
            r.prices.append(yuan.toDouble());
    }
    // next() returns false at the end and on an error alike; the error has to be read before
    // finish() clears it.
    const bool failed = q->lastError().isValid();
    q->finish();
    if (failed)
        return std::nullopt;
    return out;
}

// Interpolates linearly between neighbours; `sorted` must ascend and p lie in 0 to 1. For 10, 20,
// 30, 40 and p = 0.9, h is 2.7, giving 30 + 0.7 * 10 = 37.
double PriceTrends::percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    const double h = (sorted.size() - 1) * p;
    const qsizetype lo = qsizetype(h);
    const qsizetype hi = std::min<qsizetype>(lo + 1, sorted.size() - 1);
    return sorted[lo] + (h - double(lo)) * (sorted[hi] - sorted[lo]);
}

// A kind other than 0 or 1 selects both. Every day of the range gets an entry, even without posts;
// a reversed range gives none.
PriceTrends::Window PriceTrends::compute(const QList<DayRow>& rows, qint64 firstDay, qint64 lastDay, int kind)
{
    const auto wanted = [kind](int k) { return (kind != 0 && kind != 1) || k == kind; };
    Window w;
    const qsizetype n = std::max<qint64>(0, lastDay - firstDay + 1);
    w.days.resize(n);
    for (qsizetype i = 0; i < n; ++i)
        w.days[i].day = firstDay + i;

    // The unit of most priced posts.
    QHash<QString, qsizetype> perUnit;
    for (const DayRow& r : rows)
        if (wanted(r.kind) && r.day >= firstDay && r.day <= lastDay && !r.prices.isEmpty())
            perUnit[r.unit] += r.prices.size();
    qsizetype most = 0;
    for (auto it = perUnit.cbegin(); it != perUnit.cend(); ++it) {
        // Ties go to the weight unit, then to the smaller string, so the choice doesn't depend on
        // the hash's iteration order.
        const bool better = it.value() > most
            || (it.value() == most
                && (it.key() == PriceReader::kWeightUnit || (w.unit != PriceReader::kWeightUnit && it.key() < w.unit)));
        if (better) {
            most = it.value();
            w.unit = it.key();
        }
    }

    QList<QList<double>> byDay[2];
    byDay[0].resize(n);
    byDay[1].resize(n);
    QList<double> all[2];
    for (const DayRow& r : rows) {
        if (!wanted(r.kind) || r.kind < 0 || r.kind > 1 || r.day < firstDay || r.day > lastDay)
            continue;
        const qsizetype i = r.day - firstDay;
        // Posts count whatever their unit, but only prices in the chosen unit are comparable and
        // go on.
        w.days[i].posts[r.kind] += r.posts;
        if (!w.unit.isEmpty() && r.unit == w.unit) {
            byDay[r.kind][i] += r.prices;
            all[r.kind] += r.prices;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (all[k].isEmpty())
            continue;
        std::sort(all[k].begin(), all[k].end());
        // The median spans the whole window, so a day's lone outlier can't vouch for itself. With
        // a median of 30, prices from 6 to 150 are kept.
        const double median = percentile(all[k], 0.5);
        for (qsizetype i = 0; i < n; ++i) {
            QList<double> kept;
            for (double p : std::as_const(byDay[k][i]))
                if (p <= median * 5 && p * 5 >= median)
                    kept.append(p);
            if (kept.isEmpty())
                continue;
            std::sort(kept.begin(), kept.end());
            Price& price = w.days[i].price[k];
            price.low = percentile(kept, 0.1);
            price.median = percentile(kept, 0.5);
            price.high = percentile(kept, 0.9);
            price.priced = int(kept.size());
        }
    }
    return w;
}
