#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>

#include <sys/stat.h>

#include "tests/server/ServerHarness.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestHome.h"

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
        ASSERT_TRUE(store.posts().insertPost(post(i, now)));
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

// The store holds password hashes: its folder, its file and SQLite's files
// beside it are the owner's alone, whatever the umask the server starts
// with; a store left by a server that made it open to all is closed up.
TEST(StoreDurability, StoreFilesAreTheOwnersAloneWhateverTheUmask)
{
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const QString root = TestHome::path() + QStringLiteral("/private");
    const QString fresh = root + QStringLiteral("/state/tevrin-server/store.db");
    const QString open = root + QStringLiteral("/open.db");
    ASSERT_TRUE(QDir().mkpath(root));
    const mode_t before = ::umask(0);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile f(open + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::Permissions(0x6666));  // rw for everyone
    }
    ASSERT_EQ(mode(open), 0666);
    for (const QString& path : {fresh, open}) {
        ServerProcess server;
        const bool started = server.start(
            {QStringLiteral("--access-key"), kKey, QStringLiteral("--database"), QStringLiteral("sqlite:") + path});
        EXPECT_TRUE(started) << server.log().toStdString();
        if (!started)
            continue;
        // A call opens a connection of a worker, which keeps SQLite's
        // files beside the store while it is open.
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(server.marketUrl() + QStringLiteral("DuzuVavGetInformation.ashx")));
        req.setRawHeader("Content-Type", clientContentType());
        QNetworkReply* reply = nam.post(req, clientMultipart({{"authkey", kKey}, {"type", "1"}}));
        QSignalSpy(reply, &QNetworkReply::finished).wait(30000);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
        EXPECT_EQ(mode(path), 0600) << path.toStdString();
        EXPECT_EQ(mode(path + QStringLiteral("-wal")), 0600) << path.toStdString();
        EXPECT_EQ(mode(path + QStringLiteral("-shm")), 0600) << path.toStdString();
    }
    ::umask(before);
    // The folders it made; the one that was there is left as it was.
    EXPECT_EQ(mode(root + QStringLiteral("/state")), 0700);
    EXPECT_EQ(mode(root + QStringLiteral("/state/tevrin-server")), 0700);
    EXPECT_EQ(mode(root), 0777 & ~int(before));
}

}  // namespace
