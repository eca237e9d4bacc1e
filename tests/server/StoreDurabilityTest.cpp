#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSqlQuery>

#include "ServerHarness.h"

namespace {

PostRecord post(int i, qint64 now)
{
    PostRecord p;
    p.name = QStringLiteral("黄芪%1").arg(i);
    p.standard = p.origin = p.unit = p.price = p.province = p.contact = p.mobile = QStringLiteral("-");
    p.posttime = now;
    p.expiresAt = now + 30 * 86400;
    return p;
}

// An insert-only load, each post its own transaction as the insert call
// makes it (INSERT ... RETURNING): SQLite's automatic checkpoint keeps the
// write-ahead log near 1,000 pages.
TEST(StoreDurability, WriteAheadLogStaysNearTheCheckpointSize)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    if (h.isPostgres())
        GTEST_SKIP() << "SQLite's write-ahead log";
    Store& store = h.server()->store();
    const qint64 now = h.clock->load();
    qint64 largest = 0;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(store.insertPost(post(i, now)));
        if (i % 100 == 99)
            largest = std::max(largest, QFileInfo(h.sqlitePath() + QStringLiteral("-wal")).size());
    }
    QSqlQuery q(store.connection());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
    const qint64 checkpointBytes = 1000 * q.value(0).toLongLong();
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, 2 * checkpointBytes) << "log of " << largest << " bytes";
    store.releaseThreadConnection();
}

// A commit is acknowledged only once it is on disk.
TEST(StoreDurability, CommitsAreSynchronousInFull)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    if (h.isPostgres())
        GTEST_SKIP() << "SQLite's synchronous setting";
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);  // FULL
}

}  // namespace
