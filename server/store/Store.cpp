#include "server/store/Store.h"

Store::Store(const QString& databaseUrl)
    : m_database(databaseUrl)
    , m_accounts(m_database)
    , m_loginMisses(m_database)
    , m_posts(m_database)
    , m_mirror(m_database)
    , m_idempotencyKeys(m_database)
    , m_moderation(m_database)
    , m_retention(m_database)
    , m_sessions(m_database)
{
}

bool Store::open(QString* error)
{
    if (!m_database.open(error))
        return false;
    QSqlDatabase db = m_database.connection();
    if (!Migrations::migrate(m_database, db, error))
        return false;
    // Where ids may commit out of order, one thread keeps the listing's
    // totals exact within a bound (see PostTotals).
    if (!m_database.isSQLite())
        m_posts.totals().startRefresh();
    return true;
}
