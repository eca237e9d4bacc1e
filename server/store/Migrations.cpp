/*
 * Brings the store's tables up to the current schema version inside one transaction. migrate()
 * takes a lock, reads the highest recorded version through storedVersion(), runs each later list
 * that steps() returns and records its number, then commits. A failing step rolls everything back,
 * so the store stays at the version it had. The place of a list in steps() is its version less
 * one, so new lists go at the end and the order must not change.
 */
#include "server/store/Migrations.h"

#include <QSqlQuery>
#include <QVariant>

// Gives -1 when the query fails and 0 for an empty table: MAX over no rows still returns one row,
// holding NULL, which toInt() reads as 0. The two must stay apart, since 0 makes migrate() run
// every step. The table has to exist before the call.
int Migrations::storedVersion(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
        return -1;
    return q.next() ? q.value(0).toInt() : 0;
}

// On false, `*error` holds the reason, so `error` must not be null; on success it is left
// untouched. The connection must have no transaction open, as this method begins and ends its own.
bool Migrations::migrate(StoreDatabase& database, QSqlDatabase& db, QString* error)
{
    const bool pg = database.dialect() == StoreDatabase::Dialect::PostgreSQL;
    auto exec = &StoreDatabase::exec;
    // One process at a time creates or migrates the schema.
    if (pg) {
        // Every process has to use the same lock number. The lock belongs to the transaction, so
        // commit or rollback frees it and no unlock is needed. A second process waits here, then
        // reads the version the first one recorded and skips those steps. On SQLite, BEGIN
        // IMMEDIATE does the same by taking the write lock at once; a plain BEGIN would take it
        // only at the first write, after the version had been read.
        if (!db.transaction() || !exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7436187390)"))) {
            *error = QStringLiteral("cannot lock the schema");
            return false;
        }
    } else if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = QStringLiteral("cannot lock the schema");
        return false;
    }
    // Ends the transaction the way it was begun: through the Qt driver on PostgreSQL, as SQL text
    // on SQLite.
    auto rollback = [&] {
        if (pg)
            db.rollback();
        else
            exec(db, QStringLiteral("ROLLBACK"));
    };
    // A new store gets the table empty and so counts as version 0. Table creation is part of the
    // transaction in both databases, so a rollback removes it again.
    if (!exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
        rollback();
        *error = QStringLiteral("cannot create the schema");
        return false;
    }
    const int version = storedVersion(db);
    if (version < 0) {
        rollback();
        *error = QStringLiteral("cannot read the schema version");
        return false;
    }
    // Without this check the loop below would find nothing to do, and the server would go on with
    // tables it does not know.
    if (version > schemaVersion) {
        rollback();
        *error = QStringLiteral("the store has schema version %1, newer than this server's %2")
                     .arg(version)
                     .arg(schemaVersion);
        return false;
    }
    const QList<QStringList> migrations = steps(database.dialect());
    // A store at version 5 runs the lists at 5 and 6, recorded as versions 6 and 7. A store at 7
    // runs none and goes straight to the commit.
    for (int v = version; v < int(migrations.size()); ++v) {
        for (const QString& step : migrations[v]) {
            if (!exec(db, step)) {
                rollback();
                *error = QStringLiteral("cannot migrate the schema to version %1").arg(v + 1);
                return false;
            }
        }
        // Each version adds a row and older rows stay, which is why the stored version is read
        // with MAX. The row is written in the same transaction as its steps, so a version is never
        // recorded without them.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(v + 1);
        if (!q.exec()) {
            rollback();
            *error = QStringLiteral("cannot record the schema version");
            return false;
        }
    }
    const bool committed = pg ? db.commit() : exec(db, QStringLiteral("COMMIT"));
    if (!committed) {
        *error = QStringLiteral("cannot commit the schema");
        return false;
    }
    return true;
}

// Only builds the SQL texts; migrate() runs them. A store past a version never runs its list
// again, so a change to the tables needs a new list at the end, not an edit to an old one.
QList<QStringList> Migrations::steps(StoreDatabase::Dialect dialect)
{
    const bool pg = dialect == StoreDatabase::Dialect::PostgreSQL;
    // Neither form hands out the id of a deleted row again in normal use. This matters for posts:
    // withheld_posts and price_points keep a post's id after its row has left posts, and a reused
    // id would clash with theirs.
    const QString autoId
        = pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // Each version's steps, applied in order to bring an older store up.
    QList<QStringList> migrations;
    // Version 1 creates its tables without IF NOT EXISTS, so it fails on a store that has them but
    // no recorded version. The price is text because it need not be a number, while the quantity
    // is one.
    migrations.append({
        QStringLiteral("CREATE TABLE accounts ("
                       " mobile TEXT PRIMARY KEY,"
                       " pwhash TEXT NOT NULL,"
                       " platform TEXT NOT NULL DEFAULT '',"
                       " allowed INTEGER NOT NULL DEFAULT 1,"
                       " created_at BIGINT NOT NULL,"
                       " updated_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE login_failures (id %1, mobile TEXT NOT NULL, at BIGINT NOT NULL)").arg(autoId),
        QStringLiteral("CREATE INDEX login_failures_mobile_at ON login_failures (mobile, at)"),
        QStringLiteral("CREATE INDEX login_failures_at ON login_failures (at)"),
        QStringLiteral("CREATE TABLE posts ("
                       " id %1,"
                       " kind INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " standard TEXT NOT NULL,"
                       " origin TEXT NOT NULL,"
                       " quantity DOUBLE PRECISION NOT NULL,"
                       " unit TEXT NOT NULL,"
                       " price TEXT NOT NULL,"
                       " province TEXT NOT NULL,"
                       " contact TEXT NOT NULL,"
                       " mobile TEXT NOT NULL,"
                       " telephone TEXT NOT NULL,"
                       " address TEXT NOT NULL,"
                       " company TEXT NOT NULL,"
                       " deadline INTEGER NOT NULL,"
                       " posttime BIGINT NOT NULL,"
                       " expires_at BIGINT NOT NULL)")
            .arg(autoId),
        QStringLiteral("CREATE INDEX posts_kind_expires ON posts (kind, expires_at, id)"),
        QStringLiteral("CREATE INDEX posts_kind_posttime ON posts (kind, posttime, id)"),
        QStringLiteral("CREATE TABLE mirrored_posts (id %1, received_at BIGINT NOT NULL, fields TEXT NOT NULL)")
            .arg(autoId),
    });
    // 2: indexes that answer the listing's count and both orders from the
    // index alone (name included, for the name filter).
    migrations.append({
        QStringLiteral("DROP INDEX IF EXISTS posts_kind_expires"),
        QStringLiteral("DROP INDEX IF EXISTS posts_kind_posttime"),
        QStringLiteral("CREATE INDEX posts_kind_expires ON posts (kind, expires_at, id, name)"),
        QStringLiteral("CREATE INDEX posts_kind_posttime ON posts (kind, posttime, id, expires_at, name)"),
    });
    // 3: misses of the guessing limit by number and client address (the
    // misses of the last minutes are let go); the name search's index:
    // FTS5 trigrams on SQLite, pg_trgm on PostgreSQL. Every step may run on
    // a store that has it already.
    QStringList v3 = {
        QStringLiteral("DROP TABLE IF EXISTS login_failures"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS login_misses (id %1, mobile TEXT NOT NULL,"
                       " address TEXT NOT NULL, at BIGINT NOT NULL)")
            .arg(autoId),
        QStringLiteral("CREATE INDEX IF NOT EXISTS login_misses_mobile_at ON login_misses (mobile, at)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS login_misses_mobile_address_at ON login_misses (mobile, address, at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS login_misses_at ON login_misses (at)"),
    };
    // PostgreSQL keeps its name index current by itself; the extension comes first because it
    // supplies gin_trgm_ops. On SQLite, posts_name holds only the index and takes the names from
    // posts, so 'rebuild' fills it from the existing rows and triggers follow later changes. FTS5
    // cannot look up a name that has changed or gone, so its 'delete' command must be given the
    // old text exactly as it was indexed.
    if (pg) {
        v3 << QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm")
           << QStringLiteral("CREATE INDEX IF NOT EXISTS posts_name_trgm ON posts USING gin (name gin_trgm_ops)");
    } else {
        // name_positions must be filled before post_pieces, whose inserts join on it to cut each
        // name. "abc" gives a, b and c from positions 1 to 3, then ab and bc from positions 1 and
        // 2, since the pair needs n below the length. A one-character name gives just itself. "aa"
        // yields the piece a twice, and OR IGNORE drops the second against the primary key.
        v3 << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS posts_name USING fts5(name, content='posts',"
                             " content_rowid='id', tokenize='trigram case_sensitive 1')")
           << QStringLiteral("INSERT INTO posts_name (posts_name) VALUES ('rebuild')")
           // The one- and two-character pieces of every name, for names too
           // short for trigrams. Names are at most 32 characters (the insert
           // refuses longer ones); the pieces cover the first 1,024.
           << QStringLiteral("CREATE TABLE IF NOT EXISTS name_positions (n INTEGER PRIMARY KEY)")
           << QStringLiteral("INSERT OR IGNORE INTO name_positions (n) WITH RECURSIVE c(n) AS"
                             " (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1024) SELECT n FROM c")
           << QStringLiteral("CREATE TABLE IF NOT EXISTS post_pieces (piece TEXT NOT NULL, post_id INTEGER NOT NULL,"
                             " PRIMARY KEY (piece, post_id)) WITHOUT ROWID")
           << QStringLiteral("INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(p.name, c.n, 1), p.id"
                             " FROM posts p JOIN name_positions c ON c.n <= length(p.name)")
           << QStringLiteral("INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(p.name, c.n, 2), p.id"
                             " FROM posts p JOIN name_positions c ON c.n < length(p.name)")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_insert AFTER INSERT ON posts BEGIN"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 1), new.id"
                             " FROM name_positions WHERE n <= length(new.name);"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 2), new.id"
                             " FROM name_positions WHERE n < length(new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_delete AFTER DELETE ON posts BEGIN"
                             " DELETE FROM post_pieces WHERE post_id = old.id; END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS post_pieces_update AFTER UPDATE OF name ON posts BEGIN"
                             " DELETE FROM post_pieces WHERE post_id = old.id;"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 1), new.id"
                             " FROM name_positions WHERE n <= length(new.name);"
                             " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 2), new.id"
                             " FROM name_positions WHERE n < length(new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_insert AFTER INSERT ON posts BEGIN"
                             " INSERT INTO posts_name (rowid, name) VALUES (new.id, new.name); END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_delete AFTER DELETE ON posts BEGIN"
                             " INSERT INTO posts_name (posts_name, rowid, name) VALUES ('delete', old.id, old.name);"
                             " END")
           << QStringLiteral("CREATE TRIGGER IF NOT EXISTS posts_name_update AFTER UPDATE OF name ON posts BEGIN"
                             " INSERT INTO posts_name (posts_name, rowid, name) VALUES ('delete', old.id, old.name);"
                             " INSERT INTO posts_name (rowid, name) VALUES (new.id, new.name); END");
    }
    // The way pieces are cut is repeated in the first fill and in the insert and update triggers.
    // All of them have to agree, or a search would find old posts and new ones by different
    // pieces.
    migrations.append(v3);
    // 4: moderation and retention. Posts taken out of the listing (their
    // number blocked) wait in withheld_posts with their ids; the numbers
    // that may not publish; a count of removals from posts, which tells the
    // kept totals of every process that posts have left. Every step may run
    // on a store that has it already.
    QStringList v4 = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS withheld_posts ("
                       " id BIGINT PRIMARY KEY,"
                       " kind INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " standard TEXT NOT NULL,"
                       " origin TEXT NOT NULL,"
                       " quantity DOUBLE PRECISION NOT NULL,"
                       " unit TEXT NOT NULL,"
                       " price TEXT NOT NULL,"
                       " province TEXT NOT NULL,"
                       " contact TEXT NOT NULL,"
                       " mobile TEXT NOT NULL,"
                       " telephone TEXT NOT NULL,"
                       " address TEXT NOT NULL,"
                       " company TEXT NOT NULL,"
                       " deadline INTEGER NOT NULL,"
                       " posttime BIGINT NOT NULL,"
                       " expires_at BIGINT NOT NULL,"
                       " withheld_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS withheld_posts_expires ON withheld_posts (expires_at)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS blocked_numbers (mobile TEXT PRIMARY KEY, blocked_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS post_removals (id INTEGER PRIMARY KEY, removals BIGINT NOT NULL)"),
        QStringLiteral("INSERT INTO post_removals (id, removals) VALUES (1, 0) ON CONFLICT (id) DO NOTHING"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS mirrored_posts_received ON mirrored_posts (received_at)"),
    };
    if (!pg) {
        // A post's pieces are found by their key (piece, post id) when it
        // goes, not by a scan of every piece: deleting in batches costs what
        // the batch holds.
        const QString pieces
            = QStringLiteral(" DELETE FROM post_pieces WHERE post_id = old.id AND piece IN ("
                             "SELECT substr(old.name, n, 1) FROM name_positions WHERE n <= length(old.name) UNION ALL "
                             "SELECT substr(old.name, n, 2) FROM name_positions WHERE n < length(old.name));");
        // The triggers of version 3 have the same names, so they are dropped first; CREATE with IF
        // NOT EXISTS would keep their old bodies. In the update trigger the old pieces must go
        // before the new ones come. Renaming "ab" to "bc" deletes a, b and ab, then adds b, c and
        // bc; in the other order the shared b would be lost.
        v4 << QStringLiteral("DROP TRIGGER IF EXISTS post_pieces_delete")
           << QStringLiteral("CREATE TRIGGER post_pieces_delete AFTER DELETE ON posts BEGIN") + pieces
                + QStringLiteral(" END")
           << QStringLiteral("DROP TRIGGER IF EXISTS post_pieces_update")
           << QStringLiteral("CREATE TRIGGER post_pieces_update AFTER UPDATE OF name ON posts BEGIN") + pieces
                + QStringLiteral(" INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 1),"
                                 " new.id FROM name_positions WHERE n <= length(new.name);"
                                 " INSERT OR IGNORE INTO post_pieces (piece, post_id) SELECT substr(new.name, n, 2),"
                                 " new.id FROM name_positions WHERE n < length(new.name); END");
    }
    // withheld_posts repeats the columns of posts and adds withheld_at. Its id does not number
    // itself, because a post brings its own. post_removals holds its count in the row with id 1,
    // and DO NOTHING keeps a count that is already there.
    migrations.append(v4);
    // 5: sessions, kept by the hash of their token, and the client addresses
    // each number has logged in from.
    migrations.append({
        QStringLiteral("CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, mobile TEXT NOT NULL,"
                       " expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_mobile ON sessions (mobile, expires_at)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS login_addresses (mobile TEXT NOT NULL, address TEXT NOT NULL,"
                       " last_at BIGINT NOT NULL, PRIMARY KEY (mobile, address))"),
    });
    // 6: the price trends. Every post's price point (its price read
    // as yuan per unit, none for "协商"), kept after the post is gone; a
    // trend reads one material's days from the covering index alone.
    migrations.append({
        QStringLiteral("CREATE TABLE IF NOT EXISTS price_points (post_id BIGINT PRIMARY KEY, name TEXT NOT NULL,"
                       " day INTEGER NOT NULL, kind INTEGER NOT NULL, unit TEXT NOT NULL, yuan DOUBLE PRECISION)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS price_points_name_day ON price_points (name, day, kind, unit, yuan)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS price_points_day ON price_points (day)"),
    });
    // 7: the outcomes of calls sent with an Idempotency-Key, kept a day so
    // that a repeat gets the first answer (status 0: still running).
    migrations.append({
        QStringLiteral("CREATE TABLE IF NOT EXISTS idempotency_keys (idem_key TEXT PRIMARY KEY, digest TEXT NOT NULL,"
                       " status INTEGER NOT NULL, content_type TEXT NOT NULL, body TEXT NOT NULL,"
                       " at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idempotency_keys_at ON idempotency_keys (at)"),
    });
    // Stops the build when schemaVersion is changed without a visit to this function. The constant
    // and the number of lists must grow together: with an eighth list and the constant still 7,
    // migrate() would record version 8 and refuse that store at the next start.
    static_assert(schemaVersion == 7);
    // No step of version 6 fills price_points from posts already stored. The table has no foreign
    // key to posts, so deleting a post leaves its point in place, and yuan is the one column that
    // may be null.
    return migrations;
}
