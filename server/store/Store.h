#pragma once

#include "server/store/Accounts.h"
#include "server/store/IdempotencyKeys.h"
#include "server/store/LoginMisses.h"
#include "server/store/Migrations.h"
#include "server/store/Mirror.h"
#include "server/store/Moderation.h"
#include "server/store/Posts.h"
#include "server/store/Retention.h"
#include "server/store/Sessions.h"
#include "server/store/StoreDatabase.h"

#include <QSqlDatabase>
#include <QString>

// The server's persistent state behind QtSql, with bound parameters only:
// opens the database, brings its schema up to date and hands out its
// parts, each of which keeps one kind of record. Thread-safe: every thread
// works on a connection of its own (see StoreDatabase).
//
// A new part is a class over the StoreDatabase, a member here with an
// accessor, and, when it needs tables, the next version in Migrations. A
// part that deletes from posts tells PostTotals (noteRemoval) in the same
// transaction.
class Store {
public:
    explicit Store(const QString& databaseUrl);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the store and creates or migrates the schema. The message never
    // carries the database password.
    bool open(QString* error);
    static constexpr int schemaVersion = Migrations::schemaVersion;

    StoreDatabase& database() { return m_database; }
    Accounts& accounts() { return m_accounts; }
    LoginMisses& loginMisses() { return m_loginMisses; }
    Posts& posts() { return m_posts; }
    PriceTrends& trends() { return m_posts.trends(); }
    Mirror& mirror() { return m_mirror; }
    IdempotencyKeys& idempotencyKeys() { return m_idempotencyKeys; }
    Moderation& moderation() { return m_moderation; }
    Retention& retention() { return m_retention; }
    Sessions& sessions() { return m_sessions; }

    // This thread's connection (opened on first use); invalid on failure.
    QSqlDatabase connection() { return m_database.connection(); }
    // Closes this thread's connection to this store now.
    void releaseThreadConnection() { m_database.releaseThreadConnection(); }

private:
    // Declared first: the parts work on it, and it closes this thread's
    // connection when the store goes.
    StoreDatabase m_database;
    Accounts m_accounts;
    LoginMisses m_loginMisses;
    Posts m_posts;
    Mirror m_mirror;
    IdempotencyKeys m_idempotencyKeys;
    Moderation m_moderation;
    Retention m_retention;
    Sessions m_sessions;
};
