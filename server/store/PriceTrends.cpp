#include "server/store/PriceTrends.h"

#include "server/store/Posts.h"
#include "server/store/PriceReader.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// A price as kept in a day's list: enough digits for every price a post
// can carry, a separator after each.
QString priceText(double yuan)
{
    return QString::number(yuan, 'g', 12) + QLatin1Char(';');
}

}  // namespace

qint64 PriceTrends::dayOf(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).date().toJulianDay();
}

bool PriceTrends::record(QSqlDatabase& db, qint64 id, const PostRecord& post)
{
    const std::optional<PricePoint> point = PriceReader::read(post.price, post.unit);
    const qint64 day = dayOf(post.posttime);
    const QString unit = point ? point->unit : QStringLiteral("");
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO price_points (post_id, name, day, kind, unit, yuan) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(StoreDatabase::text(post.name));
    q.addBindValue(day);
    q.addBindValue(post.type);
    q.addBindValue(unit);
    q.addBindValue(point ? QVariant(point->yuan) : QVariant(QMetaType(QMetaType::Double)));
    if (!q.exec()) {
        m_db.reportFailure("price point", q.lastError());
        return false;
    }
    QSqlQuery d(db);
    d.prepare(QStringLiteral("INSERT INTO trend_days (name, day, kind, unit, posts, prices) VALUES (?, ?, ?, ?, 1, ?)"
                             " ON CONFLICT (name, day, kind, unit) DO UPDATE SET posts = trend_days.posts + 1,"
                             " prices = trend_days.prices || excluded.prices"));
    d.addBindValue(StoreDatabase::text(post.name));
    d.addBindValue(day);
    d.addBindValue(post.type);
    d.addBindValue(unit);
    d.addBindValue(point ? priceText(point->yuan) : QStringLiteral(""));
    if (!d.exec()) {
        m_db.reportFailure("trend day", d.lastError());
        return false;
    }
    return prune(db, day);
}

bool PriceTrends::prune(QSqlDatabase& db, qint64 today)
{
    // Days only move on; a post of an earlier day (a seeded one) prunes
    // nothing new.
    if (m_prunedOn.load() >= today)
        return true;
    const qint64 before = today - kKeptDays;
    for (const char* sql : {"DELETE FROM price_points WHERE day < ?", "DELETE FROM trend_days WHERE day < ?"}) {
        QSqlQuery q(db);
        q.prepare(QString::fromLatin1(sql));
        q.addBindValue(before);
        if (!q.exec()) {
            m_db.reportFailure("trend pruning", q.lastError());
            return false;
        }
    }
    m_prunedOn.store(today);
    return true;
}

std::optional<QList<PriceTrends::DayRow>> PriceTrends::rows(const QString& name, qint64 firstDay, qint64 lastDay)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery* q = m_db.prepared(QStringLiteral(
        "SELECT day, kind, unit, posts, prices FROM trend_days WHERE name = ? AND day >= ? AND day <= ?"));
    if (!q)
        return std::nullopt;
    q->bindValue(0, StoreDatabase::text(name));
    q->bindValue(1, firstDay);
    q->bindValue(2, lastDay);
    if (!q->exec()) {
        m_db.reportFailure("trend rows", q->lastError());
        q->finish();
        return std::nullopt;
    }
    QList<DayRow> out;
    while (q->next()) {
        DayRow r;
        r.day = q->value(0).toLongLong();
        r.kind = q->value(1).toInt();
        r.unit = q->value(2).toString();
        r.posts = q->value(3).toInt();
        const QString prices = q->value(4).toString();
        for (QStringView piece : QStringView(prices).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            r.prices.append(piece.toDouble());
        out.append(std::move(r));
    }
    const bool failed = q->lastError().isValid();
    q->finish();
    if (failed)
        return std::nullopt;
    return out;
}

double PriceTrends::percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    const double h = (sorted.size() - 1) * p;
    const qsizetype lo = qsizetype(h);
    const qsizetype hi = std::min<qsizetype>(lo + 1, sorted.size() - 1);
    return sorted[lo] + (h - double(lo)) * (sorted[hi] - sorted[lo]);
}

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
