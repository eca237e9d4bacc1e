#include "server/store/PostTotals.h"

#include "server/store/NameMatch.h"

#include <QVariant>
#include <QVariantList>

#include <optional>

qint64 PostTotals::countMatching(int type, const QString& nameFilter, qint64 now)
{
    // The full count may start from the trigram index; the updates cover
    // short ranges of an index, where a name is best tested on each row.
    const NameMatch full = NameMatch::of(m_db.dialect(), nameFilter);
    const NameMatch update = NameMatch::of(m_db.dialect(), nameFilter, true);
    const NameMatch* current = &full;
    auto scalar = [&](const QString& sql, const QVariantList& head, const QVariantList& tail = {}) -> qint64 {
        const NameMatch& match = *current;
        QSqlQuery* q = m_db.prepared(sql);
        if (!q)
            return -1;
        int n = 0;
        for (const QVariant& v : head)
            q->bindValue(n++, v);
        for (const QString& v : match.values)
            q->bindValue(n++, v);
        for (const QVariant& v : tail)
            q->bindValue(n++, v);
        qint64 value = -1;
        if (q->exec() && q->next())
            value = q->value(0).toLongLong();
        else
            m_db.reportFailure("post count", q->lastError());
        q->finish();
        return value;
    };
    qint64 maxId = -1;
    if (QSqlQuery* top = m_db.prepared(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM posts"))) {
        if (top->exec() && top->next())
            maxId = top->value(0).toLongLong();
        else
            m_db.reportFailure("post count", top->lastError());
        top->finish();
    }
    if (maxId < 0)
        return -1;

    const QString key = QString::number(type) + QLatin1Char('/') + nameFilter;
    std::optional<KeptTotal> kept;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_totals.constFind(key);
        if (it != m_totals.constEnd() && !it->expires.hasExpired() && it->asOf <= now && it->maxId <= maxId)
            kept = *it;
    }
    KeptTotal fresh;
    fresh.asOf = now;
    fresh.maxId = maxId;
    if (kept) {
        current = &update;
        // The kept total, less its posts that have expired since, plus the
        // posts added since that are still valid.
        fresh.expires = kept->expires;
        fresh.total = kept->total;
        if (now > kept->asOf) {
            const qint64 expired = scalar(
                QStringLiteral("SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ? AND expires_at <= ?")
                    + update.where + QStringLiteral(" AND id <= ?"),
                {type, kept->asOf, now}, {kept->maxId});
            if (expired < 0)
                return -1;
            fresh.total -= expired;
        }
        if (maxId > kept->maxId) {
            const qint64 added = scalar(
                QStringLiteral("SELECT COUNT(*) FROM posts WHERE id > ? AND id <= ? AND kind = ? AND expires_at > ?")
                    + update.where,
                {kept->maxId, maxId, type, now});
            if (added < 0)
                return -1;
            fresh.total += added;
        }
    } else {
        fresh.expires = QDeadlineTimer(totalLifetimeMs);
        fresh.total = scalar(
            QStringLiteral("SELECT COUNT(*) FROM posts WHERE ") + full.kindTest()
                + (full.fromCandidates ? QStringLiteral(" AND +expires_at > ?") : QStringLiteral(" AND expires_at > ?"))
                + full.where + QStringLiteral(" AND id <= ?"),
            {type, now}, {maxId});
        if (fresh.total < 0)
            return -1;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_totals.size() >= maxKeptTotals && !m_totals.contains(key))
            m_totals.clear();
        m_totals.insert(key, fresh);
    }
    return fresh.total;
}
