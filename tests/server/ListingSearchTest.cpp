/*
 * Compares the server's listing with a second, deliberately simple implementation that works on a
 * copy of the posts held in memory. The helpers that add or remove posts change the database and
 * the copy together, and every comparison relies on the two staying equal. A comparison asks both
 * sides the same queries over names, types, orders and pages, while the harness clock stands
 * still. The tests alternate such comparisons with changes to posts or time, so that totals the
 * server kept from an earlier round would show if they had become stale.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>

#include "tests/server/ServerHarness.h"
#include "tests/support/Wait.h"

namespace {

// The listing against a plain reading of its rules over the same posts:
// valid at the server's clock, name a plain substring (case, LIKE and FTS
// syntax characters taken literally), both orders, every page, and the
// total, while posts are added, expire and are removed and the clock moves
// both ways.
class MarketSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.start()) << h.startError().toStdString(); }

    void addPosts(int n, QRandomGenerator& rng)
    {
        // Joined in ones to threes, the pieces also form matches across their seams: "ab" and
        // "Abc" give "abAbc", which contains "bA". The last piece is one character outside the
        // basic plane and takes two UTF-16 units in a QString.
        static const QStringList pieces = {
            QStringLiteral("当归"),   QStringLiteral("归"),  QStringLiteral("川芎"), QStringLiteral("芎"),
            QStringLiteral("金银花"), QStringLiteral("茶"),  QStringLiteral("片"),   QStringLiteral("ab"),
            QStringLiteral("AB"),     QStringLiteral("Abc"), QStringLiteral("%"),    QStringLiteral("_"),
            QStringLiteral("\\"),     QStringLiteral("\""),  QStringLiteral("*"),    QStringLiteral("NEAR"),
            QStringLiteral(" "),      QStringLiteral("x"),   QStringLiteral("𠀋"),
        };
        const qint64 now = h.clock->load();
        QList<PostRecord> batch;
        for (int i = 0; i < n; ++i) {
            PostRecord p;
            p.type = rng.bounded(3) == 0 ? 0 : 1;
            const int count = 1 + rng.bounded(3);
            for (int k = 0; k < count; ++k)
                p.name += pieces[rng.bounded(int(pieces.size()))];
            // The other text fields hold nothing that is searched for, so only the name can decide
            // a match.
            p.standard = p.origin = p.unit = p.price = p.province = p.contact = p.mobile = p.telephone = p.address
                = p.company = QStringLiteral("-");
            p.quantity = 1;
            p.deadline = 30;
            // Coarse times, so that ties in both orders are common.
            p.posttime = now - 60 * rng.bounded(40);
            // Runs from 10 minutes ago to 49 minutes ahead in whole minutes. Some posts are
            // therefore expired from the start, and others expire when a test moves the clock.
            p.expiresAt = now + 60 * (rng.bounded(60) - 10);
            batch << p;
        }
        ASSERT_TRUE(h.server()->store().posts().insertPosts(batch));
        // A fresh store gives ids in insert order from 1.
        for (PostRecord& p : batch)
            p.id = nextId++;
        all << batch;
    }

    // Removes every post whose id is a multiple of `every`, as moderation
    // and retention do (noting the removal).
    void removePosts(int every)
    {
        // Deletes the rows directly in the database, so the kept totals learn of it only through
        // noteRemoval below; without that call they would go on counting the removed posts.
        QSqlDatabase db = h.server()->store().connection();
        QList<PostRecord> kept;
        for (const PostRecord& p : all) {
            if (p.id % every != 0) {
                kept << p;
                continue;
            }
            QSqlQuery q(db);
            q.prepare(QStringLiteral("DELETE FROM posts WHERE id = ?"));
            q.addBindValue(p.id);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(PostTotals::noteRemoval(db));
        all = kept;
    }

    // Stores a post under the id given, as a transaction that took its id
    // before another's and commits after it would.
    void insertWithId(qint64 id, const QString& name)
    {
        // nextId does not move here, so the id given must keep clear of those addPosts has used.
        PostRecord p;
        p.id = id;
        p.name = name;
        p.standard = p.origin = p.unit = p.price = p.province = p.contact = p.mobile = p.telephone = p.address
            = p.company = QStringLiteral("-");
        p.posttime = h.clock->load();
        p.expiresAt = p.posttime + 3600;
        QSqlQuery q(h.server()->store().connection());
        q.prepare(QStringLiteral(
            "INSERT INTO posts (id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile,"
            " telephone, address, company, deadline, posttime, expires_at)"
            " VALUES (?, 1, ?, '-', '-', 1, '-', '-', '-', '-', '-', '-', '-', '-', 30, ?, ?)"));
        q.addBindValue(p.id);
        q.addBindValue(p.name);
        q.addBindValue(p.posttime);
        q.addBindValue(p.expiresAt);
        ASSERT_TRUE(q.exec());
        all << p;
    }

    // A total of -1 stands for a request that failed or an answer without a total. No expected
    // count can equal it, so such a case fails the comparison.
    struct Answer {
        qint64 total = -1;
        QList<qint64> ids;
    };

    Answer expected(int type, const QString& name, bool byTime, int page) const
    {
        const qint64 now = h.clock->load();
        QList<PostRecord> match;
        // A post that expires exactly now is already out. QString::contains respects case by
        // default and treats each character literally, and an empty name lets every post through.
        for (const PostRecord& p : all)
            if (p.type == type && p.expiresAt > now && (name.isEmpty() || p.name.contains(name)))
                match << p;
        // By time the newest comes first and ties go to the higher id; by urgency the soonest to
        // expire comes first and ties go to the lower id. std::sort is not stable, so without the
        // id the order of ties would be undefined.
        std::sort(match.begin(), match.end(), [&](const PostRecord& a, const PostRecord& b) {
            if (byTime)
                return a.posttime != b.posttime ? a.posttime > b.posttime : a.id > b.id;
            return a.expiresAt != b.expiresAt ? a.expiresAt < b.expiresAt : a.id < b.id;
        });
        Answer out;
        out.total = match.size();
        // Pages hold ten posts and count from 1, so page 2 covers indexes 10 to 19. A page past
        // the end gives no ids but keeps the total.
        for (qsizetype i = qsizetype(page - 1) * 10; i < match.size() && i < qsizetype(page) * 10; ++i)
            out.ids << match[i].id;
        return out;
    }

    Answer listed(int type, const QString& name, bool byTime, int page)
    {
        const auto r = h.postFields(ServerHarness::kList,
                                    {{"authkey", kKey},
                                     {"type", QString::number(type)},
                                     {"order", byTime ? "1" : "2"},
                                     {"name", name},
                                     {"page", QString::number(page)}});
        Answer out;
        if (r.status != 200)
            return out;
        const QJsonObject o = r.json();
        out.total = qint64(o.value("total").toDouble(-1));
        for (const auto& v : o.value("result").toArray())
            out.ids << qint64(v.toObject().value("id").toDouble());
        return out;
    }

    void expectAllQueriesAgree(const char* when)
    {
        // Several names are chosen for what they must not find. "abc" matches no post, though a
        // search that ignored case would find "Abc", and "%" or "_" may match only posts that
        // contain that very character.
        static const QStringList names = {
            QString(),
            QStringLiteral("归"),
            QStringLiteral("当归"),
            QStringLiteral("当归片"),
            QStringLiteral("芎"),
            QStringLiteral("芎芎"),
            QStringLiteral("川芎芎"),
            QStringLiteral("金银花茶"),
            QStringLiteral("银花"),
            QStringLiteral("ab"),
            QStringLiteral("abc"),
            QStringLiteral("Abc"),
            QStringLiteral("bA"),
            QStringLiteral("%"),
            QStringLiteral("_"),
            QStringLiteral("\\"),
            QStringLiteral("\""),
            QStringLiteral("\"*"),
            QStringLiteral("NEAR"),
            QStringLiteral("AB%"),
            QStringLiteral("b_"),
            QStringLiteral("归 "),
            QStringLiteral("x𠀋"),
            QStringLiteral("𠀋"),
            QStringLiteral("无此药材名"),
            QStringLiteral("归 当归"),
            QStringLiteral("\"NEAR"),
            QStringLiteral("%_\\"),
            QStringLiteral("𠀋𠀋x"),
            QStringLiteral("ab*"),
        };
        for (const QString& name : names)
            for (int type : {1, 0})
                for (bool byTime : {false, true}) {
                    const Answer first = expected(type, name, byTime, 1);
                    // Rounds up: 23 matches give page 3. No match would give 0, which is raised to
                    // 1. The page after the last is asked for too, and must be empty with the same
                    // total.
                    const int lastPage = int(std::max<qint64>(1, (first.total + 9) / 10));
                    for (int page : {1, 2, lastPage, lastPage + 1}) {
                        const Answer want = expected(type, name, byTime, page);
                        const Answer got = listed(type, name, byTime, page);
                        ASSERT_EQ(got.total, want.total)
                            << when << " name '" << name.toStdString() << "' type " << type << " page " << page;
                        ASSERT_EQ(got.ids, want.ids) << when << " name '" << name.toStdString() << "' type " << type
                                                     << (byTime ? " by time" : " by urgency") << " page " << page;
                    }
                }
    }

    ServerHarness h;
    // The copy of the posts in the store, expired ones included, since setting the clock back can
    // make them valid again.
    QList<PostRecord> all;
    qint64 nextId = 1;
};

TEST_F(MarketSearch, PagesAndTotalsAreThoseOfAPlainSubstringMatch)
{
    // A fixed seed gives the same posts in each run, so a failure can be repeated.
    QRandomGenerator rng(20261218);
    addPosts(400, rng);
    expectAllQueriesAgree("first");
    // Kept totals follow new posts ...
    addPosts(37, rng);
    expectAllQueriesAgree("after more posts");
    // ... posts whose validity ends ...
    h.clock->fetch_add(60 * 25);
    // The 25 minutes end the posts that had up to that long left, without any row changing; only
    // the clock tells the server that its totals are out of date.
    expectAllQueriesAgree("later");
    // ... and a clock set back.
    h.clock->fetch_sub(60 * 20);
    // The clock now stands 5 minutes after the start, so posts that expired between then and
    // minute 25 are valid again. The new posts take their times from this earlier clock.
    addPosts(5, rng);
    expectAllQueriesAgree("clock set back");
    // Removed posts leave the totals they were counted in, whether still
    // valid or expired since.
    removePosts(7);
    expectAllQueriesAgree("after removals");
    h.clock->fetch_add(60 * 15);
    // At minute 20 some of the posts removed here have expired since they were last counted, so a
    // total must not lose them twice.
    removePosts(5);
    addPosts(5, rng);
    expectAllQueriesAgree("after removals, later");
}

// On PostgreSQL a transaction can commit a post whose id is below one
// already counted; the kept totals take it in within their refresh.
TEST_F(MarketSearch, APostCommittedBelowTheHighestIdCountedIsCountedSoon)
{
    if (!h.isPostgres())
        GTEST_SKIP() << "SQLite gives out ids in commit order";
    QRandomGenerator rng(20270104);
    addPosts(30, rng);
    expectAllQueriesAgree("first");
    // After 30 posts nextId is 31, so this id is 131 and the next one 81: both above the ids in
    // use, the second below the first.
    insertWithId(nextId + 100, QStringLiteral("当归"));
    // Makes the server count with id 131 present, which is what puts the post added next below the
    // highest id counted.
    expectAllQueriesAgree("a higher id");
    insertWithId(nextId + 50, QStringLiteral("当归片"));
    // The total may lag for a refresh, so it is polled, once without a name and once with one. The
    // full comparison has no such patience and comes only after both have caught up.
    WAIT_EQ_MS(listed(1, QString(), false, 1).total, expected(1, QString(), false, 1).total,
               3 * PostTotals::totalRefreshMs + 5000);
    WAIT_EQ_MS(listed(1, QStringLiteral("当归"), false, 1).total, expected(1, QStringLiteral("当归"), false, 1).total,
               3 * PostTotals::totalRefreshMs + 5000);
    expectAllQueriesAgree("a lower id, later");
}

}  // namespace
