// Calls that change something, sent with an Idempotency-Key: a repeat of the
// same call gets the first answer and changes nothing, across restarts; the
// key with another call is refused; calls without the header are as before.
#include <gtest/gtest.h>

#include "server/http/Routes.h"
#include "tests/server/ServerHarness.h"

namespace {

using Headers = ServerHarness::HeaderList;

Headers keyed(const QByteArray& key)
{
    return {{"Idempotency-Key", key}};
}

class Idempotency : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.start()) << h.startError().toStdString(); }
    int supplyPosts()
    {
        return h
            .postFields(ServerHarness::kList,
                        {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"api", "供货"}, {"page", "1"}})
            .json()
            .value(QStringLiteral("total"))
            .toInt(-1);
    }
    ServerHarness h;
};

TEST_F(Idempotency, ARepeatedInsertGetsTheFirstAnswerAndStoresOneRow)
{
    const FieldList post = clientPost("1", QStringLiteral("当归"));
    const ServerHarness::Response first = h.postFields(ServerHarness::kInsert, post, keyed("k-1"));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json().value("errno").toInt(-1), 0);
    const ServerHarness::Response again = h.postFields(ServerHarness::kInsert, post, keyed("k-1"));
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.contentType, first.contentType);
    EXPECT_EQ(supplyPosts(), 1);

    // Kept in the store: a restarted server answers the same.
    ASSERT_TRUE(h.restart());
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, keyed("k-1")).body, first.body);
    EXPECT_EQ(supplyPosts(), 1);

    // Another key is another call; so is a call without the header.
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, keyed("k-2")).status, 200);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post).status, 200);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post).status, 200);
    EXPECT_EQ(supplyPosts(), 4);

    // A day later the key is forgotten.
    h.clock->fetch_add(Routes::kKeepKeysSeconds + 1);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, keyed("k-1")).status, 200);
    EXPECT_EQ(supplyPosts(), 5);
}

TEST_F(Idempotency, TheKeyWithAnotherCallIsRefused)
{
    const FieldList post = clientPost("1", QStringLiteral("当归"));
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, post, keyed("k-1")).status, 200);
    const ServerHarness::Response other
        = h.postFields(ServerHarness::kInsert, clientPost("1", QStringLiteral("黄芪")), keyed("k-1"));
    EXPECT_EQ(other.status, 422);
    EXPECT_NE(other.json().value("errno").toInt(0), 0);
    // On another route too.
    const ServerHarness::Response reg
        = h.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "secret1"}}, keyed("k-1"));
    EXPECT_EQ(reg.status, 422);
    EXPECT_EQ(supplyPosts(), 1);
}

// A registration whose answer was lost: the repeat finds "0", not
// "already registered"; a password change the same.
TEST_F(Idempotency, ARepeatedAccountCallFindsTheFirstOutcome)
{
    const FieldList reg = {{"mobile", "13912345678"}, {"passwd", "secret1"}};
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, reg, keyed("r-1")).text(), "0");
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, reg, keyed("r-1")).text(), "0");
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, reg).text(), "3");

    const FieldList change = {{"platform", "2"},
                              {"authkey", kKey},
                              {"mobile", "13912345678"},
                              {"passwd", "secret1"},
                              {"newpasswd", "secret2"}};
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd, change, keyed("p-1")).text(), "0");
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd, change, keyed("p-1")).text(), "0");
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd, change).text(), "3");
}

TEST_F(Idempotency, AMalformedKeyIsRefused)
{
    for (const QByteArray& key : {QByteArray(129, 'k'), QByteArray("a b"), QByteArray("ключ")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(h.postFields(ServerHarness::kInsert, clientPost("1", QStringLiteral("当归")), keyed(key)).status,
                  400);
    }
    EXPECT_EQ(supplyPosts(), 0);
}

// Writes by their owner: who may write is checked before the key, so a
// repeat without a valid session is refused; the limits per client are
// counted after it, so a repeat with the session gets the first answer and
// is not counted again. A repeated registration brings a session of its own.
TEST_F(Idempotency, AnOwnersRepeatNeedsItsSessionAndIsCountedOnce)
{
    h.config.writes = ServerConfig::Writes::Owner;
    h.config.postsPerAddressHour = 2;
    h.config.postsPerAccountHour = 2;
    ASSERT_TRUE(h.restart());
    const FieldList reg = {{"mobile", "13912345678"}, {"passwd", "secret1"}};
    const ServerHarness::Response registered = h.postFields(ServerHarness::kRegister, reg, keyed("r-1"));
    ASSERT_EQ(registered.text(), "0");
    const ServerHarness::Response again = h.postFields(ServerHarness::kRegister, reg, keyed("r-1"));
    EXPECT_EQ(again.text(), "0");
    EXPECT_EQ(again.session.size(), 43);
    EXPECT_NE(again.session, registered.session);
    const QByteArray session = registered.session;

    FieldList post = clientPost("1", QStringLiteral("当归"));
    for (auto& field : post)
        if (field.first == "mobile")
            field.second = QStringLiteral("13912345678");
    const ServerHarness::Response first = h.postFields(ServerHarness::kInsert, post, session, keyed("k-1"));
    ASSERT_EQ(first.status, 200) << first.text().toStdString();
    for (const QByteArray& none : {QByteArray(), QByteArray(43, 'A')})
        EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, none, keyed("k-1")).status, 401);
    for (int i = 0; i < 3; ++i) {
        const ServerHarness::Response repeat = h.postFields(ServerHarness::kInsert, post, again.session, keyed("k-1"));
        EXPECT_EQ(repeat.status, 200);
        EXPECT_EQ(repeat.body, first.body);
    }
    EXPECT_EQ(supplyPosts(), 1);
    // The repeats took no place within the limits: one more call goes, the
    // next is refused, and its key is not kept.
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, session, keyed("k-2")).status, 200);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, session, keyed("k-3")).status, 429);
    EXPECT_EQ(supplyPosts(), 2);
    h.clock->fetch_add(3601);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, post, session, keyed("k-3")).status, 200);
    EXPECT_EQ(supplyPosts(), 3);
}

}  // namespace
