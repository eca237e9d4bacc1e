#include "server/store/Store.h"

Store::Store(const QString& databaseUrl)
    : m_database(databaseUrl)
    , m_accounts(m_database)
    , m_loginMisses(m_database)
    , m_posts(m_database)
    , m_mirror(m_database)
    , m_idempotencyKeys(m_database)
{
}

bool Store::open(QString* error)
{
    if (!m_database.open(error))
        return false;
    QSqlDatabase db = m_database.connection();
    return Migrations::migrate(m_database, db, error);
}
