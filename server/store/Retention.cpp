#include "server/store/Retention.h"

#include "server/store/PostTotals.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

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
    // Through SQLite itself: the driver steps a statement that yields no
    // rows only once, and the vacuum frees one page per step.
    sqlite3* handle = nullptr;
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3* const*>(v.data());
    if (!handle)
        return false;
    bool good = true;
    const QByteArray vacuum = "PRAGMA incremental_vacuum(" + QByteArray::number(pages) + ")";
    char* message = nullptr;
    if (sqlite3_exec(handle, vacuum.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        qCWarning(lcStore) << "incremental vacuum failed:" << (message ? message : "");
        good = false;
    }
    sqlite3_free(message);
    // Passive: writers are not held up; what it cannot copy now waits for
    // the next run (or SQLite's own checkpoints).
    const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        qCWarning(lcStore) << "checkpoint failed:" << sqlite3_errstr(rc);
        good = false;
    }
    return good;
}

qint64 Retention::freePages()
{
    if (!m_db.isSQLite())
        return 0;
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    if (!db.isValid() || !q.exec(QStringLiteral("PRAGMA freelist_count")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}
