#include "server/store/Retention.h"

#include "server/store/PostTotals.h"

#include <QSqlQuery>
#include <QVariant>

int Retention::deleteOlder(QSqlDatabase& db, const char* table, const char* column, qint64 before, int batch, int kind)
{
    // The oldest first along an index ((kind, expires_at, ...) for posts).
    const QString t = QLatin1String(table), c = QLatin1String(column);
    const QString kindTest = kind >= 0 ? QStringLiteral("kind = ? AND ") : QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 WHERE %3%2 < ? ORDER BY %2 LIMIT ?)")
                  .arg(t, c, kindTest));
    if (kind >= 0)
        q.addBindValue(kind);
    q.addBindValue(before);
    q.addBindValue(batch);
    if (!q.exec()) {
        m_db.reportFailure("retention", q.lastError());
        return -1;
    }
    return q.numRowsAffected();
}

Retention::Swept Retention::sweepBatch(qint64 before, int batch)
{
    Swept swept;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid() || !m_db.beginWrite(db))
        return swept;
    const int supply = deleteOlder(db, "posts", "expires_at", before, batch, 1);
    const int purchase = supply < 0 ? -1 : deleteOlder(db, "posts", "expires_at", before, batch, 0);
    const int withheld = purchase < 0 ? -1 : deleteOlder(db, "withheld_posts", "expires_at", before, batch);
    const int mirror = withheld < 0 ? -1 : deleteOlder(db, "mirrored_posts", "received_at", before, batch);
    // Posts that expired long ago count in no total, but a kept total
    // brought forward over the same span would miss them.
    const bool good = mirror >= 0 && (supply + purchase == 0 || PostTotals::noteRemoval(db));
    if (!m_db.endWrite(db, good) || !good)
        return Swept{};
    swept.ok = true;
    swept.posts = supply + purchase;
    swept.withheld = withheld;
    swept.mirror = mirror;
    return swept;
}

bool Retention::compact(int pages)
{
    if (!m_db.isSQLite())
        return true;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid())
        return false;
    QSqlQuery vacuum(db);
    bool good = vacuum.exec(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(pages));
    while (good && vacuum.next()) {}
    if (!good)
        m_db.reportFailure("incremental vacuum", vacuum.lastError());
    vacuum.finish();
    QSqlQuery checkpoint(db);
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"))) {
        m_db.reportFailure("checkpoint", checkpoint.lastError());
        good = false;
    }
    return good;
}
