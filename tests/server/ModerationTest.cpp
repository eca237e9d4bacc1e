// tevrin-server admin: blocking a number, removing a post, listing a
// number's posts, against the running server on the same store.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "tests/server/ServerCommand.h"
#include "tests/server/ServerHarness.h"
#include "tests/support/TestHome.h"

namespace {

const QString kSpammer = QStringLiteral("13912345678");
const QString kOther = QStringLiteral("18612345678");

// The server keeps running while admin commands work on the same database, so a test sees whether
// a change made by the command takes effect without a restart.
class Moderation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        // The counter gives a test its own file within one run; removing the file clears what an
        // earlier run left, which would spoil the line counts.
        audit = TestHome::path() + QStringLiteral("/moderation-%1.audit").arg(++count);
        QFile::remove(audit);
    }
    // Both options stand before the word admin, and the words after it are the command itself.
    ServerCommandResult admin(const QStringList& words)
    {
        return runServerCommand(QStringList{"--database", h.config.database, "--audit-log", audit, "admin"} + words);
    }
    // Publishes a post whose numbers are `mobile`; its errno.
    int publish(const QString& name, const QString& mobile)
    {
        // The digest made by clientPost does not cover the numbers, so mobile can be replaced
        // afterwards.
        FieldList f = clientPost("1", name, "A", "B");
        for (auto& [key, value] : f)
            if (key == "mobile")
                value = mobile;
        const QJsonObject o = h.postFields(ServerHarness::kInsert, f).json();
        return o.value("errno").toInt(-1);
    }
    QJsonObject list(const QString& name = QString())
    {
        return h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}, {"name", name}}).json();
    }
    QString login(const QString& mobile)
    {
        return h
            .postFields(ServerHarness::kLogin,
                        {{"platform", "2"}, {"authkey", kKey}, {"mobile", mobile}, {"passwd", "secret-1"}})
            .text();
    }
    // Counts line ends; a file that does not exist yet counts as 0 lines.
    int auditLines()
    {
        QFile f(audit);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    ServerHarness h;
    QString audit;
    static inline int count = 0;
};

TEST_F(Moderation, ABlockedNumberCannotLogInOrPublishAndItsPostsLeaveTheListing)
{
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kSpammer}, {"passwd", "secret-1"}}).text(), "0");
    ASSERT_EQ(login(kSpammer), "0");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(publish(QStringLiteral("当归%1").arg(i), kSpammer), 0);
    // Its number second in the list of another poster's numbers.
    ASSERT_EQ(publish(QStringLiteral("当归甲"), kOther + " " + kSpammer), 0);
    ASSERT_EQ(publish(QStringLiteral("当归乙"), kOther), 0);
    // Both totals are read before the block. If the server went on using a total from here, the
    // counts below would still be 5.
    ASSERT_EQ(list().value("total").toInt(), 5);
    ASSERT_EQ(list(QStringLiteral("当归")).value("total").toInt(), 5);

    ServerCommandResult r = admin({"block", kSpammer});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The three posts of its own and the one where it is the second number; only "当归乙" stays.
    EXPECT_TRUE(r.out.contains("4 posts withheld")) << r.out.toStdString();
    EXPECT_EQ(login(kSpammer), "4");
    EXPECT_EQ(publish(QStringLiteral("黄芪"), kSpammer), 8);
    // One blocked number among several is enough to refuse the post.
    EXPECT_EQ(publish(QStringLiteral("黄芪"), kOther + " " + kSpammer), 8);
    EXPECT_EQ(publish(QStringLiteral("当归丙"), kOther), 0);
    // Two posts remain, "当归乙" and "当归丙", with the name filter and without it. Rows and total are
    // checked separately, as they must agree.
    for (const QString& name : {QString(), QStringLiteral("当归")}) {
        const QJsonObject page = list(name);
        EXPECT_EQ(page.value("total").toInt(), 2) << name.toStdString();
        const QJsonArray rows = page.value("result").toArray();
        ASSERT_EQ(rows.size(), 2);
        for (const QJsonValue& row : rows)
            EXPECT_FALSE(row.toObject().value("mobile").toString().contains(kSpammer));
    }
    // The command still shows withheld posts, so blocking hides them and does not delete them.
    r = admin({"posts", kSpammer});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.count("withheld"), 4) << r.out.toStdString();
    // Registering the number again makes no account that may log in.
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kSpammer}, {"passwd", "x"}}).text(), "3");

    r = admin({"unblock", kSpammer});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(login(kSpammer), "0");
    EXPECT_EQ(publish(QStringLiteral("黄芪"), kSpammer), 0);
    // The 4 withheld posts return and join "当归乙", "当归丙" and the "黄芪" just published. The two "黄芪"
    // posts refused during the block were not kept. Without "黄芪" the filter finds 6.
    EXPECT_EQ(list().value("total").toInt(), 7);
    EXPECT_EQ(list(QStringLiteral("当归")).value("total").toInt(), 6);
    // One line for each of the three commands: block, posts and unblock. Looking up a number's
    // posts is recorded too.
    EXPECT_EQ(auditLines(), 3);
}

// The block belongs to the number and not to an account: registering succeeds afterwards, but the
// login answers 4.
TEST_F(Moderation, ANumberBlockedBeforeItRegistersMayNotLogIn)
{
    ASSERT_EQ(admin({"block", kSpammer}).status, 0);
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kSpammer}, {"passwd", "secret-1"}}).text(), "0");
    EXPECT_EQ(login(kSpammer), "4");
}

TEST_F(Moderation, RemovingAPostTakesItFromTheListingAndItsTotal)
{
    ASSERT_EQ(publish(QStringLiteral("当归"), kOther), 0);
    ASSERT_EQ(publish(QStringLiteral("党参"), kOther), 0);
    // The kept total is fresh when the post goes.
    const QJsonObject before = list();
    ASSERT_EQ(before.value("total").toInt(), 2);
    const qint64 id = before.value("result").toArray().at(0).toObject().value("id").toVariant().toLongLong();
    // A missing id would have been read as 0 and must not reach removePost.
    ASSERT_GT(id, 0);
    // Called directly on the running server's store and not through the command, so it adds
    // nothing to the audit file counted at the end.
    ASSERT_TRUE(h.server()->store().moderation().removePost(id).changed);
    const QJsonObject after = list();
    EXPECT_EQ(after.value("total").toInt(), 1);
    EXPECT_EQ(after.value("result").toArray().size(), 1);

    // The post is already gone, so the command fails with status 1. Status 2 further down is for
    // arguments that are malformed.
    ServerCommandResult r = admin({"remove-post", QString::number(id)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("no such post") || r.err.contains("there is no post")) << r.err.toStdString();
    const qint64 other = after.value("result").toArray().at(0).toObject().value("id").toVariant().toLongLong();
    r = admin({"remove-post", QString::number(other)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(list().value("total").toInt(), 0);
    EXPECT_EQ(admin({"remove-post", "x1"}).status, 2);
    EXPECT_EQ(admin({"block", "12345"}).status, 2);
    // Opening a missing SQLite file normally creates it. A mistyped path must give an error and
    // leave no empty database behind, where the block would have no effect on the real one.
    if (!h.isPostgres()) {
        const QString nowhere = h.sqlitePath() + QStringLiteral(".typo");
        const ServerCommandResult typo
            = runServerCommand({"--database", "sqlite:" + nowhere, "--audit-log", audit, "admin", "block", kOther});
        EXPECT_EQ(typo.status, 1);
        EXPECT_FALSE(QFileInfo::exists(nowhere));
    }
    // Misused commands change nothing and write no line.
    EXPECT_EQ(auditLines(), 2);
}

}  // namespace
