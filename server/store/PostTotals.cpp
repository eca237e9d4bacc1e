#include "server/store/PostTotals.h"

#include "server/store/NameMatch.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QVariantList>

#include <algorithm>

namespace {

// Binds the values in order and reads one row of integers; false on
// failure.
bool scalars(QSqlQuery* q, const QVariantList& values, QList<qint64>* out)
{
    if (!q)
        return false;
    int n = 0;
    for (const QVariant& v : values)
        q->bindValue(n++, v);
    const bool good = q->exec() && q->next();
    if (good) {
        const int columns = q->record().count();
        for (int i = 0; i < columns; ++i)
            out->append(q->value(i).toLongLong());
    }
    return good;
}

QString totalKey(int type, const QString& nameFilter)
{
    return QString::number(type) + QLatin1Char('/') + nameFilter;
}

}  // namespace

PostTotals::~PostTotals()
{
    if (!m_refresher)
        return;
    {
        QMutexLocker lock(&m_refreshMutex);
        m_stopRefresh = true;
        m_refreshWake.wakeAll();
    }
    m_refresher->wait();
    delete m_refresher;
}

std::optional<PostTotals::KeptTotal> PostTotals::kept(int type, const QString& nameFilter)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_totals.find(totalKey(type, nameFilter));
    if (it == m_totals.end())
        return std::nullopt;
    it->used = ++m_uses;
    return *it;
}

void PostTotals::keep(int type, const QString& nameFilter, const KeptTotal& total)
{
    const QString key = totalKey(type, nameFilter);
    QMutexLocker lock(&m_mutex);
    KeptTotal kept = total;
    kept.used = ++m_uses;
    if (m_totals.size() >= maxKeptTotals && !m_totals.contains(key)) {
        auto oldest = m_totals.begin();
        for (auto it = m_totals.begin(); it != m_totals.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_totals.erase(oldest);
    }
    m_totals.insert(key, kept);
}

std::optional<PostTotals::KeptTotal> PostTotals::countAfresh(int type, const QString& nameFilter, qint64 now)
{
    if (!m_db.connection().isValid())
        return std::nullopt;
    const NameMatch full = NameMatch::of(m_db.dialect(), nameFilter);
    // The highest id, the count of removals and the count in one statement, so
    // that the three agree on PostgreSQL too (where each statement of a
    // transaction has a snapshot of its own).
    QSqlQuery* q = m_db.prepared(
        QStringLiteral("SELECT m.id, m.seq, (SELECT COUNT(*) FROM posts WHERE ") + full.kindTest()
        + (full.fromCandidates ? QStringLiteral(" AND +expires_at > ?") : QStringLiteral(" AND expires_at > ?"))
        + full.where
        + QStringLiteral(" AND id <= m.id) FROM (SELECT COALESCE(MAX(id), 0) AS id,"
                         " (SELECT COALESCE(MAX(removals), 0) FROM post_removals WHERE id = 1) AS seq FROM posts) m"));
    QVariantList values{type, now};
    for (const QString& v : full.values)
        values << v;
    QList<qint64> row;
    const bool good = scalars(q, values, &row);
    if (!good)
        m_db.reportFailure("post count", q ? q->lastError() : QSqlError());
    if (q)
        q->finish();
    if (!good || row.size() != 3)
        return std::nullopt;
    KeptTotal t;
    t.asOf = now;
    t.maxId = row[0];
    t.removals = row[1];
    t.total = row[2];
    return t;
}

qint64 PostTotals::countMatching(int type, const QString& nameFilter, qint64 now)
{
    std::optional<KeptTotal> old = kept(type, nameFilter);
    if (!old) {
        // The first time this query is asked: its one full count.
        const std::optional<KeptTotal> fresh = countAfresh(type, nameFilter, now);
        if (!fresh)
            return -1;
        keep(type, nameFilter, *fresh);
        return fresh->total;
    }
    // The updates cover short ranges of an index (and of the removals'
    // log), where a name is best tested on each row.
    const NameMatch update = NameMatch::of(m_db.dialect(), nameFilter, true);
    auto scalar = [&](const QString& sql, const QVariantList& head, const QVariantList& tail = {}) -> qint64 {
        QSqlQuery* q = m_db.prepared(sql);
        QVariantList values = head;
        for (const QString& v : update.values)
            values << v;
        values << tail;
        QList<qint64> row;
        const bool good = scalars(q, values, &row);
        if (!good)
            m_db.reportFailure("post count", q ? q->lastError() : QSqlError());
        if (q)
            q->finish();
        return good && !row.isEmpty() ? row[0] : -1;
    };
    QList<qint64> top;
    QSqlQuery* q = m_db.prepared(QStringLiteral("SELECT COALESCE(MAX(id), 0),"
                                                " (SELECT COALESCE(MAX(removals), 0) FROM post_removals WHERE id = 1)"
                                                " FROM posts"));
    const bool good = scalars(q, {}, &top);
    if (!good)
        m_db.reportFailure("post count", q ? q->lastError() : QSqlError());
    if (q)
        q->finish();
    if (!good || top.size() != 2)
        return -1;
    const qint64 maxId = top[0], removals = top[1];
    if (removals > old->removals) {
        // Posts left the table (or came back under their old ids): this
        // query is counted afresh, once.
        const std::optional<KeptTotal> fresh = countAfresh(type, nameFilter, now);
        if (!fresh)
            return -1;
        keep(type, nameFilter, *fresh);
        return fresh->total;
    }
    if (old->maxId > maxId || old->removals > removals) {
        // Counted in a later snapshot than this one (another thread's):
        // what this snapshot lacks cannot be taken out here; the later
        // total stands.
        return old->total;
    }
    // The kept total, less its posts whose validity ended since (or plus
    // those valid again, with the clock set back), plus the posts added
    // since that are valid.
    KeptTotal fresh;
    fresh.asOf = now;
    fresh.maxId = maxId;
    fresh.removals = removals;
    fresh.total = old->total;
    if (now != old->asOf) {
        const qint64 changed
            = scalar(QStringLiteral("SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ? AND expires_at <= ?")
                         + update.where + QStringLiteral(" AND id <= ?"),
                     {type, std::min(now, old->asOf), std::max(now, old->asOf)}, {old->maxId});
        if (changed < 0)
            return -1;
        fresh.total += now > old->asOf ? -changed : changed;
    }
    if (maxId > old->maxId) {
        const qint64 added = scalar(
            QStringLiteral("SELECT COUNT(*) FROM posts WHERE id > ? AND id <= ? AND kind = ? AND expires_at > ?")
                + update.where,
            {old->maxId, maxId, type, now});
        if (added < 0)
            return -1;
        fresh.total += added;
    }
    keep(type, nameFilter, fresh);
    return fresh.total;
}

bool PostTotals::noteRemoval(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("UPDATE post_removals SET removals = removals + 1 WHERE id = 1"));
}

void PostTotals::startRefresh()
{
    if (m_refresher)
        return;
    m_refresher = QThread::create([this] { refreshLoop(); });
    m_refresher->start();
}

void PostTotals::refreshLoop()
{
    // Totals not used since the round before are left as they are (they
    // are brought up to date when next asked for).
    quint64 lastRound = 0;
    for (;;) {
        {
            QMutexLocker lock(&m_refreshMutex);
            if (!m_stopRefresh)
                m_refreshWake.wait(&m_refreshMutex, totalRefreshMs);
            if (m_stopRefresh)
                break;
        }
        // The totals used since the last round, counted afresh as of the
        // time each was last brought up to date.
        QList<std::pair<QString, qint64>> due;
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_totals.cbegin(); it != m_totals.cend(); ++it)
                if (it->used > lastRound)
                    due.append({it.key(), it->asOf});
            lastRound = m_uses;
        }
        for (const auto& [key, asOf] : due) {
            {
                QMutexLocker lock(&m_refreshMutex);
                if (m_stopRefresh)
                    break;
            }
            const qsizetype slash = key.indexOf(QLatin1Char('/'));
            const std::optional<KeptTotal> fresh = countAfresh(key.left(slash).toInt(), key.mid(slash + 1), asOf);
            if (!fresh)
                continue;
            QMutexLocker lock(&m_mutex);
            const auto it = m_totals.find(key);
            if (it == m_totals.end())
                continue;
            const quint64 used = it->used;
            *it = *fresh;
            it->used = used;
        }
    }
    m_db.releaseThreadConnection();
}
