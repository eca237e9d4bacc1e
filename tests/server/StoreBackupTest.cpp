// tevrin-server backup and restore on a SQLite store that is being written.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/server/ServerCommand.h"
#include "tests/server/ServerHarness.h"
#include "tests/support/TestHome.h"

namespace {

// The ids of the posts in a SQLite file, read through a connection of its own.
QSet<qint64> postIds(const QString& path)
{
    QSet<qint64> ids;
    {
        // The inner block destroys the query and the database handle before removeDatabase(),
        // which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup-check"));
        db.setDatabaseName(path);
        // A file that can't be opened or queried gives an empty set, so it shows up in the
        // callers' size and content checks.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT id FROM posts")))
                while (q.next())
                    ids.insert(q.value(0).toLongLong());
        }
    }
    // The connection name is fixed, so it has to be freed for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("backup-check"));
    return ids;
}

// The writers are driven from the test's own thread: collect() takes in finished replies and sends
// a new post for each. The backup runs as a separate process meanwhile, and its copy is then
// restored to another file and compared by id.
TEST(StoreBackup, CopyUnderEightWritersHoldsEveryAcknowledgedPost)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    if (h.isPostgres())
        GTEST_SKIP() << "pg_dump copies a PostgreSQL store";
    const QString copy = TestHome::path() + QStringLiteral("/under-writers.backup");
    // The backup refuses a destination that exists, as the last check here shows, so one left by
    // an earlier run has to go.
    QFile::remove(copy);

    // Eight posts always in flight; each acknowledged id is noted.
    QSet<qint64> acknowledged, beforeBackup;
    int failures = 0;
    int sent = 0;
    bool sending = true;
    QList<QNetworkReply*> inFlight;
    auto send = [&] {
        inFlight << h.postFieldsAsync(ServerHarness::kInsert,
                                      clientPost("1", QStringLiteral("当归%1").arg(sent++), "A", "B"));
    };
    auto collect = [&] {
        // Going down keeps the indexes still to be visited valid: takeAt(i) shifts only later
        // entries, and send() appends at the end.
        for (qsizetype i = inFlight.size() - 1; i >= 0; --i) {
            if (!inFlight[i]->isFinished())
                continue;
            const ServerHarness::Response r = h.finish(inFlight.takeAt(i));
            const QJsonObject o = r.json();
            if (r.status == 200 && o.value("errno").toInt(-1) == 0)
                acknowledged.insert(o.value("id").toInteger());
            else
                ++failures;
            // One post out, one in, after a failure too, so the number in flight stays at eight
            // until sending is cleared.
            if (sending)
                send();
        }
    };
    for (int i = 0; i < 8; ++i)
        send();
    WAIT_UNTIL_MS((collect(), acknowledged.size() >= 300), 60000);

    QProcess backup;
    // Taken before the process starts, so each of these ids was stored before the copy could
    // begin. Later ones may or may not be in it.
    beforeBackup = acknowledged;
    backup.start(QStringLiteral(TEVRIN_SERVER_BINARY), {"--database", h.config.database, "backup", copy});
    ASSERT_TRUE(backup.waitForStarted(30000));
    const qsizetype atStart = acknowledged.size();
    // Polling has to go through collect(), because finished posts are replaced only there; a plain
    // waitForFinished() would let the writers run dry.
    WAIT_UNTIL_MS((collect(), backup.state() == QProcess::NotRunning), 60000);
    // The writers went on while the copy was made.
    WAIT_UNTIL_MS((collect(), acknowledged.size() >= atStart + 50), 60000);
    // With no refills, the next wait drains inFlight to nothing, so the failure count below covers
    // every post sent.
    sending = false;
    WAIT_UNTIL_MS((collect(), inFlight.isEmpty()), 60000);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(backup.readAllStandardOutput()).contains("backed up"));
    EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Restored in place of a stopped store of its own, the copy holds
    // every post acknowledged before the backup began.
    const QString restored = TestHome::path() + QStringLiteral("/restored.db");
    QFile::remove(restored);
    const ServerCommandResult r
        = runServerCommand({"--database", "sqlite:" + restored, "--audit-log", restored + ".audit", "restore", copy});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QSet<qint64> inCopy = postIds(restored);
    // More is fine: posts stored while the backup ran can be in the copy as well.
    EXPECT_GE(inCopy.size(), beforeBackup.size());
    for (qint64 id : beforeBackup)
        ASSERT_TRUE(inCopy.contains(id)) << "post " << id << " missing from the copy";
    // A copy is never overwritten.
    EXPECT_EQ(runServerCommand({"--database", h.config.database, "backup", copy}).status, 1);
}

// The copy is made after the first post and before the second, so the number of posts tells which
// store is in place: one is the copy, two the live store. Restore is tried on the running server,
// with a newer copy, and at last for real.
TEST(StoreBackup, RestoreWaitsForTheServerAndRefusesANewerSchema)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    if (h.isPostgres())
        GTEST_SKIP() << "pg_restore restores a PostgreSQL store";
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, clientPost("1", QStringLiteral("黄芪"), "A", "B")).status, 200);
    const QString copy = TestHome::path() + QStringLiteral("/one-post.backup");
    QFile::remove(copy);
    ASSERT_EQ(runServerCommand({"--database", h.config.database, "backup", copy}).status, 0);
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, clientPost("1", QStringLiteral("党参"), "A", "B")).status, 200);
    const QString audit = TestHome::path() + QStringLiteral("/restore.audit");
    // The lines are counted at the end, so the log has to start empty.
    QFile::remove(audit);
    const QStringList restore = {"--database", h.config.database, "--audit-log", audit, "restore", copy};

    // The running server holds the store: nothing is replaced.
    ServerCommandResult r = runServerCommand(restore);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("stop it first")) << r.err.toStdString();
    // Still two posts; a replaced store would show one.
    EXPECT_EQ(postIds(h.sqlitePath()).size(), 2);

    // A copy of a newer schema than this server's is refused.
    const QString newer = TestHome::path() + QStringLiteral("/newer.backup");
    QFile::remove(newer);
    ASSERT_TRUE(QFile::copy(copy, newer));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(newer);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The row is the only difference from the good copy, so a refusal can come only from the
        // version.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (99)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    // Stopped before the newer copy is tried, or the refusal could be the one for a running
    // server.
    h.stop();
    r = runServerCommand({"--database", h.config.database, "--audit-log", audit, "restore", newer});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("newer")) << r.err.toStdString();

    // Stopped, the store takes the copy; the one it replaced is kept.
    r = runServerCommand(restore);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(postIds(h.sqlitePath()).size(), 1);
    // Two posts, so the store set aside includes the one made after the backup.
    EXPECT_EQ(postIds(h.sqlitePath() + ".before-restore").size(), 2);
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    EXPECT_EQ(h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}}).json().value("total").toInt(), 1);
    QFile log(audit);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Three restore runs were given this log: refused for the running server, refused for the
    // schema, and done. A refusal is expected to leave a line too; the backup run was not given
    // the path.
    EXPECT_EQ(log.readAll().count('\n'), 3);
}

}  // namespace
