// The pages kept for the listing: which are kept and for how long, the
// file's bound, and files that are not a cache of ours.

#include "listing/ListingCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives ListingCache against a real file in a temporary directory. params builds the parameters
// of a query and answer a reply whose post ids start at a chosen number; keep stores the two
// together, find looks them up, and firstId turns what was found back into that number, which
// tells one kept answer from another. The tests use this to check what is kept, what is pushed out
// by count or by size, and what becomes of a file that was damaged or made by something else.
QVariantMap params(const QString& type, const QString& order, const QString& name, int page)
{
    QVariantMap p{{QStringLiteral("type"), type},
                  {QStringLiteral("t"), type},
                  {QStringLiteral("order"), order},
                  {QStringLiteral("page"), QString::number(page)},
                  {QStringLiteral("api"), QStringLiteral("供货")}};
    // A null name leaves the key out, while an empty one that is not null puts it in; the first
    // test keeps a page the one way and finds it the other.
    if (!name.isNull())
        p.insert(QStringLiteral("name"), name);
    return p;
}

// Posts get consecutive ids from firstId on, and padding sets the length of each address, which is
// how a test picks the size of a page: 10 posts with 30000 give 300000 characters. The total stays
// 25 whatever the number of posts.
QVariantMap answer(int firstId, int posts = 1, int padding = 0)
{
    QVariantList result;
    for (int i = 0; i < posts; ++i)
        result.append(QVariantMap{{QStringLiteral("id"), qint64(firstId + i)},
                                  {QStringLiteral("name"), QStringLiteral("当归")},
                                  {QStringLiteral("address"), QString(padding, u'x')},
                                  {QStringLiteral("company"), QVariant::fromValue(nullptr)}});
    return {{QStringLiteral("result"), result}, {QStringLiteral("total"), qint64(25)}};
}

// Gives -1 when no page was found. A page with no posts gives 0 instead, since value(0) of an
// empty list is an invalid variant that converts to zero.
qint64 firstId(const std::optional<ListingCache::Page>& page)
{
    return page ? page->answer.value(QStringLiteral("result"))
                      .toList()
                      .value(0)
                      .toMap()
                      .value(QStringLiteral("id"))
                      .toLongLong()
                : -1;
}

// The file's application id, or -1 when it cannot be read as a database.
qint64 applicationId(const QString& path)
{
    qint64 id = -1;
    {
        // The connection and its query live in this inner block so that both are destroyed before
        // removeDatabase, which Qt requires: a connection still in use at that point draws a
        // warning and leaves its queries unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA application_id")) && q.next())
                id = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return id;
}

class ListingCacheTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so each starts in an empty directory of its
    // own, deleted along with the fixture.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("listing.sqlite")); }
};

}  // namespace

TEST_F(ListingCacheTest, KeepsPagesOneToThreeOfTheLastTwentyQueriesAsTheyWere)
{
    ListingCache cache(path());
    // A fixed time, so that keptAt can be compared exactly further down.
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-04T05:06:00"), Qt::ISODate);
    // The ids are 100, 200, 300 and 400; page 4 is offered too, to see it turned away.
    for (int page = 1; page <= 4; ++page)
        cache.keep(params("1", "2", QString(), page), answer(page * 100), at);
    cache.flush();

    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), page))), page * 100) << page;
    EXPECT_FALSE(cache.find(params("1", "2", QString(), 4)));
    EXPECT_FALSE(ListingCache::isKeptPage(params("1", "2", QString(), 4)));

    // The answer comes back as the network's reader gives it: numbers as
    // integers, the JSON null as a value of its own; and when it was kept.
    const auto kept = cache.find(params("1", "2", QStringLiteral(""), 1));  // no name is the empty name
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->answer, answer(100));
    EXPECT_EQ(kept->keptAt, at);

    // The kind, the order and the name each make a query of their own.
    EXPECT_FALSE(cache.find(params("0", "2", QString(), 1)));
    EXPECT_FALSE(cache.find(params("1", "1", QString(), 1)));
    EXPECT_FALSE(cache.find(params("1", "2", QStringLiteral("当归"), 1)));

    // A page kept again replaces the one before.
    cache.keep(params("1", "2", QString(), 2), answer(777));
    cache.flush();
    EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), 2))), 777);

    // Twenty more queries: the one answered longest ago goes, whole.
    for (int q = 0; q < ListingCache::kQueries; ++q)
        cache.keep(params("0", "1", QStringLiteral("名%1").arg(q), 1), answer(1000 + q));
    cache.flush();
    // The limit counts queries, not pages, so the three pages of the oldest query leave together.
    for (int page = 1; page <= 3; ++page)
        EXPECT_FALSE(cache.find(params("1", "2", QString(), page))) << page;
    for (int q = 0; q < ListingCache::kQueries; ++q)
        EXPECT_EQ(firstId(cache.find(params("0", "1", QStringLiteral("名%1").arg(q), 1))), 1000 + q) << q;

    // A new answer for a query makes it the newest: another query goes first.
    cache.keep(params("0", "1", QStringLiteral("名0"), 2), answer(2000));
    // Keeping page 2 of 名0 has just made that query the newest, which leaves 名1 as the oldest.
    // This new query therefore pushes out 名1, while page 1 of 名0 is still found.
    cache.keep(params("1", "1", QStringLiteral("新"), 1), answer(3000));
    cache.flush();
    EXPECT_EQ(firstId(cache.find(params("0", "1", QStringLiteral("名0"), 1))), 1000);
    EXPECT_FALSE(cache.find(params("0", "1", QStringLiteral("名1"), 1)));
    EXPECT_EQ(firstId(cache.find(params("1", "1", QStringLiteral("新"), 1))), 3000);
}

TEST_F(ListingCacheTest, TheFileStaysWithinItsBoundTheOldestGoingFirst)
{
    ListingCache cache(path());
    // Pages of about 300 KB: the bound holds about a dozen.
    for (int q = 0; q < 18; ++q) {
        // Eighteen queries stay under the limit of twenty, so whatever goes here goes because of
        // the file's size. The size is checked after each flush, as the bound has to hold all
        // along and not just at the end.
        cache.keep(params("1", "2", QStringLiteral("名%1").arg(q), 1), answer(q, 10, 30000));
        cache.flush();
        EXPECT_LE(QFileInfo(path()).size(), ListingCache::kMaxFileBytes) << q;
    }
    EXPECT_EQ(firstId(cache.find(params("1", "2", QStringLiteral("名17"), 1))), 17);
    EXPECT_FALSE(cache.find(params("1", "2", QStringLiteral("名0"), 1)));
    int kept = 0;
    for (int q = 0; q < 18; ++q)
        kept += cache.find(params("1", "2", QStringLiteral("名%1").arg(q), 1)) ? 1 : 0;
    // A range rather than an exact number, as the file also holds more than the padding; fewer
    // than 18 proves that pages were dropped.
    EXPECT_GE(kept, 8);
    EXPECT_LT(kept, 18);

    // An answer larger than the bound is not kept, and takes nothing with it.
    cache.keep(params("1", "2", QStringLiteral("巨"), 1), answer(1, 1, int(ListingCache::kMaxFileBytes)));
    cache.flush();
    EXPECT_FALSE(cache.find(params("1", "2", QStringLiteral("巨"), 1)));
    EXPECT_EQ(firstId(cache.find(params("1", "2", QStringLiteral("名17"), 1))), 17);
    EXPECT_LE(QFileInfo(path()).size(), ListingCache::kMaxFileBytes);
}

TEST_F(ListingCacheTest, AFileThatIsNotOurCacheIsReplacedNeverTrusted)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"not a database",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Bytes that do not begin with SQLite's header, so the file cannot be opened as a
             // database.
             f.write(QByteArray(8192, '\x5a'));
         }},
        {"another program's database",
         [](const QString& p) {
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
                 db.setDatabaseName(p);
                 ASSERT_TRUE(db.open());
                 QSqlQuery q(db);
                 // A valid database whose application id was never set, which SQLite reads as 0.
                 ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE page (x TEXT)")));
                 ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO page VALUES ('theirs')")));
                 db.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
         }},
        {"past the bound",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte more than the bound allows.
             f.resize(ListingCache::kMaxFileBytes + 1);
         }},
        {"ours, damaged past its header",
         [](const QString& p) {
             {
                 ListingCache cache(p);
                 for (int q = 0; q < 5; ++q)
                     cache.keep(params("1", "2", QStringLiteral("名%1").arg(q), 1), answer(q, 10, 2000));
             }
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // The cache above has gone out of scope by now, and its pages must have reached the
             // file, or there would be too little left to overwrite.
             ASSERT_GT(f.size(), 8192);
             // The first 4096 bytes stay as they were, and with them SQLite's header and the
             // application id in it. A look at the header alone would accept this file; the damage
             // shows only in what follows.
             f.seek(4096);
             f.write(QByteArray(f.size() - 4096, '\xff'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file of the case before, so that each make starts from nothing.
        QFile::remove(path());
        c.make(path());
        ListingCache cache(path());
        // 名1 is among the five queries kept in the damaged file, so there the miss shows that its
        // old rows are not served.
        EXPECT_FALSE(cache.find(params("1", "2", QStringLiteral("名1"), 1)));
        cache.keep(params("1", "2", QString(), 1), answer(42));
        cache.flush();
        // Beyond refusing the old content, the cache has to work again at the same path within the
        // same run.
        EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), 1))), 42);
        // Read from the file itself over a second connection. For the other program's database,
        // this shows that the id is no longer the default 0.
        EXPECT_EQ(applicationId(path()), 0x54564c43);
        EXPECT_LE(QFileInfo(path()).size(), ListingCache::kMaxFileBytes);
    }
}

TEST_F(ListingCacheTest, APageReadAheadIsTheOneFoundUnlessAnotherWasKeptSince)
{
    ListingCache cache(path());
    cache.keep(params("1", "2", QString(), 1), answer(1));
    cache.flush();
    cache.prefetch(params("1", "2", QString(), 1));
    EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), 1))), 1);

    cache.prefetch(params("1", "2", QString(), 1));
    // There is no flush here on purpose of the check: the page read ahead holds id 1, and find
    // must already prefer the newer 2.
    cache.keep(params("1", "2", QString(), 1), answer(2));
    EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), 1))), 2);

    // Read ahead for one query, asked for another.
    cache.prefetch(params("1", "2", QString(), 1));
    // The two queries differ in their type alone, and the page read ahead must not be handed out
    // for the wrong one.
    EXPECT_FALSE(cache.find(params("0", "2", QString(), 1)));
    EXPECT_EQ(firstId(cache.find(params("1", "2", QString(), 1))), 2);
}
