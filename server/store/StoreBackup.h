#pragma once

#include <QString>

// Copies of a SQLite store: a backup taken while servers write to it, and
// a restore that puts one in place of a store no server is using. (A
// PostgreSQL store is copied with pg_dump and pg_restore.)
namespace StoreBackup {

struct Copy {
    qint64 bytes = 0;  // the copy's size
    qint64 posts = 0;  // listed posts in it
    int schemaVersion = 0;
    qint64 milliseconds = 0;  // how long it took
};

// Writes a consistent copy of the store at `databaseUrl` to `file` (which
// must not exist; readable by its owner only), one snapshot of the
// store taken while others go on writing (VACUUM INTO), checked before it
// is given its name. The store itself is not migrated.
bool backup(const QString& databaseUrl, const QString& file, Copy* copy, QString* error);

// Puts the copy `file` in place of the store at `databaseUrl`, refusing
// while a server (or an admin command) has the store open, and refusing a
// copy that is not a sound store of a schema this server knows. The store
// it replaces is kept beside it as PATH.before-restore.
bool restore(const QString& file, const QString& databaseUrl, Copy* copy, QString* error);

}  // namespace StoreBackup
