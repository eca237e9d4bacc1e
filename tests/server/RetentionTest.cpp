// Old posts and mirror rows are deleted off the request path, in batches,
// with the listing's totals right and the SQLite file bounded.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonObject>
#include <QSqlQuery>

#include "server/store/Seeder.h"
#include "tests/server/ServerHarness.h"

namespace {

constexpr qint64 kDay = 86400;

qint64 count(ServerHarness& h, const QString& sql)
{
    QSqlQuery q(h.server()->store().connection());
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// `n` posts published at `at`, valid for one day.
QList<PostRecord> postsAt(int n, qint64 at, quint32 seed)
{
    QList<PostRecord> posts = Seeder::makePosts(n, at, 1, seed);
    for (PostRecord& p : posts) {
        p.type = 1;
        p.posttime = at;
        p.deadline = 1;
        p.expiresAt = at + kDay;
    }
    return posts;
}

TEST(Retention, SweepsInBatchesOnlyWhatIsOlderThanTheLimit)
{
    ServerHarness h;
    h.config.retentionDays = 0;  // no job: the batches are driven here
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    Store& store = h.server()->store();
    const qint64 now = h.clock->load();
    ASSERT_TRUE(store.posts().insertPosts(postsAt(250, now - 100 * kDay, 1)));
    ASSERT_TRUE(store.posts().insertPosts(postsAt(7, now - 80 * kDay, 2)));
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(store.mirror().insertMirror("{}", now - (i < 100 ? 95 : 10) * kDay));
    const qint64 before = now - 90 * kDay;
    struct Step {
        int posts, mirror;
    };
    for (const Step& step : {Step{100, 100}, Step{100, 0}, Step{50, 0}, Step{0, 0}}) {
        const Retention::Swept s = store.retention().sweepBatch(before, 100);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.posts, step.posts);
        EXPECT_EQ(s.mirror, step.mirror);
    }
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM posts"), 7);
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM mirrored_posts"), 20);
    store.releaseThreadConnection();
}

TEST(Retention, TheJobDeletesOldRowsAndTheTotalsStayRight)
{
    ServerHarness h;
    h.config.retentionIntervalMs = 50;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    ASSERT_NE(h.server()->retention(), nullptr);
    Store& store = h.server()->store();
    const qint64 t0 = h.clock->load();
    ASSERT_TRUE(store.posts().insertPosts(postsAt(1200, t0, 3)));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(store.mirror().insertMirror("{}", t0));
    auto total = [&] {
        return h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}}).json().value("total").toInt();
    };
    ASSERT_EQ(total(), 1200);

    // 60 days on: expired, but within the 90 days kept.
    h.clock->store(t0 + 60 * kDay);
    ASSERT_TRUE(store.posts().insertPosts(postsAt(40, t0 + 60 * kDay, 4)));
    const int runs = h.server()->retention()->runs();
    WAIT_UNTIL(h.server()->retention()->runs() >= runs + 2);
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM posts"), 1240);
    EXPECT_EQ(total(), 40);

    // 92 days on: the first posts and the mirror rows go, in batches.
    h.clock->store(t0 + 92 * kDay);
    WAIT_EQ_MS(count(h, "SELECT COUNT(*) FROM posts"), 40, 30000);
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM mirrored_posts"), 0);
    EXPECT_EQ(h.server()->retention()->deleted(), 1230);
    if (!h.isPostgres()) {
        // The name pieces of the posts gone went with them.
        EXPECT_EQ(count(h, "SELECT COUNT(*) FROM post_pieces WHERE post_id NOT IN (SELECT id FROM posts)"), 0);
    }
    h.clock->store(t0 + 60 * kDay + 3600);
    EXPECT_EQ(total(), 40);
    store.releaseThreadConnection();
}

TEST(Retention, TheSqliteFileDoesNotGrowWithoutEnd)
{
    ServerHarness h;
    h.config.retentionIntervalMs = 50;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    if (h.isPostgres())
        GTEST_SKIP() << "PostgreSQL's autovacuum keeps its files";
    ASSERT_NE(h.server()->retention(), nullptr);
    Store& store = h.server()->store();
    const qint64 t0 = h.clock->load();
    auto fileSize = [&] { return QFileInfo(h.sqlitePath()).size(); };
    QList<qint64> full, swept;
    for (int round = 0; round < 3; ++round) {
        const qint64 at = t0 + round * 100 * kDay;
        h.clock->store(at);
        ASSERT_TRUE(store.posts().insertPosts(postsAt(4000, at, 10 + round)));
        // A passive checkpoint brings the log into the file.
        QSqlQuery(store.connection()).exec("PRAGMA wal_checkpoint(PASSIVE)");
        full << fileSize();
        const qint64 runs = h.server()->retention()->runs();
        h.clock->store(at + 95 * kDay);
        WAIT_EQ_MS(count(h, "SELECT COUNT(*) FROM posts"), 0, 30000);
        WAIT_UNTIL(h.server()->retention()->runs() >= runs + 2);
        swept << fileSize();
    }
    // The pages freed are given back, and a round costs what the first did.
    for (int round = 0; round < 3; ++round)
        EXPECT_LT(swept[round] * 2, full[round]) << "round " << round << ": " << swept[round] << " of " << full[round];
    EXPECT_LT(full[2], full[0] * 5 / 4) << full[0] << " then " << full[2];
    store.releaseThreadConnection();
}

}  // namespace
