#pragma once

#include "server/store/StoreDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>

// The store's schema and how an older store is brought up to it: one list
// of steps per version, applied in order under a lock (one process at a
// time), each version recorded in schema_version. A store of a newer
// version than this server's is refused.
//
// A part of the store that needs tables of its own adds them as the next
// version in steps() (and raises schemaVersion); the steps of a version may
// differ by dialect.
class Migrations {
public:
    static constexpr int schemaVersion = 7;

    // Creates or migrates the schema on `db`, this thread's connection.
    static bool migrate(StoreDatabase& database, QSqlDatabase& db, QString* error);
    // The version recorded in the store's schema_version table (0 when it
    // holds none), -1 when it cannot be read.
    static int storedVersion(QSqlDatabase& db);

private:
    // The steps of every version, in order: element v brings a store from
    // version v to v + 1.
    static QList<QStringList> steps(StoreDatabase::Dialect dialect);
};
