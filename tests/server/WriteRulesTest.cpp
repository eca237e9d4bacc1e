// Who may write, and how often: posts and their mirrors by the owner of a
// session among the post's numbers, and the limits per account and per
// client address.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSqlQuery>

#include "tests/server/ServerHarness.h"

namespace {

const QString kOwner = QStringLiteral("13912345678");
const QString kOther = QStringLiteral("18612345678");

// Replaces the first field with this key in place, or appends one if there is none. The list is a
// copy, so calls can be nested and the caller's form stays as it was.
FieldList with(FieldList f, const QString& key, const QString& value)
{
    for (auto& kv : f)
        if (kv.first == key) {
            kv.second = value;
            return f;
        }
    f.append({key, value});
    return f;
}

// The mobile field may hold several numbers separated by a space, which the ownership cases below
// make use of.
FieldList postBy(const QString& mobile, const QString& name = QStringLiteral("当归"))
{
    return with(clientPost("1", name), "mobile", mobile);
}

// The mirror call takes the post's own fields plus operate and code, so both calls can be tested
// with the same post.
FieldList mirrorOf(const FieldList& post)
{
    return with(with(post, "operate", "1"), "code", "1");
}

class WritesByOwner : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before start(), so the server runs under the owner rule from its first request.
        h.config.writes = ServerConfig::Writes::Owner;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
    }
    // Registration sends no authkey while login does. Both default to the same password, so reg()
    // followed by login() works without naming it.
    ServerHarness::Response reg(const QString& mobile, const QString& password = QStringLiteral("pw-1"))
    {
        return h.postFields(ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", password}});
    }
    ServerHarness::Response login(const QString& mobile, const QString& password = QStringLiteral("pw-1"))
    {
        return h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", mobile}, {"passwd", password}});
    }
    ServerHarness h;
};

TEST_F(WritesByOwner, LoginAndRegistrationGiveASessionBesideTheUnchangedAnswer)
{
    const auto r = reg(kOwner);
    EXPECT_EQ(r.text(), "0");
    EXPECT_EQ(r.session.size(), 43) << r.session.toStdString();
    const auto l = login(kOwner);
    EXPECT_EQ(l.text(), "0");
    EXPECT_EQ(l.session.size(), 43);
    // A login makes a new session instead of handing back the one from registration.
    EXPECT_NE(l.session, r.session);
    // Refusals carry none.
    EXPECT_TRUE(login(kOwner, QStringLiteral("wrong")).session.isEmpty());
    // The number is already registered, so this second attempt is refused.
    EXPECT_TRUE(reg(kOwner).session.isEmpty());
    // The store keeps the token's hash only.
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT token_hash FROM sessions")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        EXPECT_NE(q.value(0).toByteArray(), l.session);
        EXPECT_NE(q.value(0).toByteArray(), r.session);
    }
    // One row from registration and one from login; the two refusals add none. The count also
    // keeps the loop above from passing on an empty table.
    EXPECT_EQ(rows, 2);
}

TEST_F(WritesByOwner, APostNeedsTheSessionOfOneOfItsNumbers)
{
    const QByteArray session = reg(kOwner).session;
    ASSERT_FALSE(session.isEmpty());
    struct Case {
        const char* what;
        FieldList post;
        QByteArray session;
        int status;
        // Not called errno, because that is a macro in the C library. Zero stands for an accepted
        // post.
        int errnum;
    };
    // The two refusals differ: 401 when no valid session comes with the post, 403 when the session
    // is valid but its number is not in the post. The owner's number may stand anywhere in the
    // list.
    const QList<Case> cases = {
        {"no session", postBy(kOwner), {}, 401, 401},
        {"a token that is none", postBy(kOwner), QByteArray(43, 'A'), 401, 401},
        {"someone else's numbers", postBy(kOther), session, 403, 403},
        {"the owner's number first", postBy(kOwner + " " + kOther), session, 200, 0},
        {"the owner's number among others", postBy(kOther + " " + kOwner), session, 200, 0},
    };
    for (const Case& c : cases) {
        const auto r = h.postFields(ServerHarness::kInsert, c.post, c.session);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.json().value("errno").toInt(-1), c.errnum) << c.what << " " << r.text().toStdString();
        if (c.errnum != 0) {
            EXPECT_FALSE(r.json().value("error").toString().isEmpty()) << c.what;
        }
    }
    // The mirror in its own form.
    EXPECT_EQ(h.postFields(ServerHarness::kMirror, mirrorOf(postBy(kOwner))).text(),
              QStringLiteral("请先登录后再发布"));
    // The mirror answers in plain text: a sentence when refused, "0" when taken.
    EXPECT_EQ(h.postFields(ServerHarness::kMirror, mirrorOf(postBy(kOwner)), session).text(), "0");
}

TEST_F(WritesByOwner, APasswordChangeEndsTheOtherSessions)
{
    const QByteArray first = reg(kOwner).session;
    const QByteArray second = login(kOwner).session;
    // Shows that the first session works before the change; otherwise the 401 below would prove
    // nothing.
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), first).status, 200);
    const auto changed
        = h.postFields(ServerHarness::kPasswd,
                       {{"authkey", kKey}, {"mobile", kOwner}, {"passwd", "pw-1"}, {"newpasswd", "pw-2"}}, second);
    ASSERT_EQ(changed.text(), "0");
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), first).status, 401);
    // Even the session that made the change ends with it. The client must go on with the new one
    // from the answer.
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), second).status, 401);
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), changed.session).status, 200);
}

TEST_F(WritesByOwner, ASessionEndsAfterThirtyDays)
{
    // The session's age counts from here. The post on day 29 does not prolong it: on day 31 it is
    // refused, though it was used two days earlier.
    const QByteArray session = reg(kOwner).session;
    *h.clock += 29 * 86400;
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), session).status, 200);
    *h.clock += 2 * 86400;
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), session).status, 401);
}

TEST(WritesOpen, TheOpenProtocolTakesAPostWithoutASession)
{
    ServerHarness h;
    // The test relies on open writes being the harness default and stops here if that changes,
    // rather than testing another mode.
    ASSERT_EQ(h.config.writes, ServerConfig::Writes::Open);
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOther)).json().value("errno").toInt(-1), 0);
}

TEST(ClientLimits, PostsPerAccountAndPerAddressAndRegistrationsPerAddress)
{
    ServerHarness h;
    h.config.writes = ServerConfig::Writes::Owner;
    // The limits differ so that each is reached at its own point: the account's after three posts,
    // the address's after five attempts, registrations after two.
    h.config.postsPerAccountHour = 3;
    h.config.postsPerAddressHour = 5;
    h.config.registrationsPerAddressHour = 2;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    auto reg = [&](const QString& mobile) {
        return h.postFields(ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", "pw"}});
    };
    // These two registrations use up the address's allowance for the hour, and their sessions
    // serve the posts below.
    const QByteArray a = reg(kOwner).session;
    const QByteArray b = reg(kOther).session;
    // The third registration from the address is refused at once.
    const auto third = reg(QStringLiteral("13512345678"));
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.text(), QStringLiteral("注册过于频繁，请稍后再试"));
    // The wait is given in seconds and cannot exceed the hour the limit covers.
    EXPECT_GT(third.retryAfter.toInt(), 0);
    EXPECT_LE(third.retryAfter.toInt(), 3600);

    // Three posts for one account, the fourth refused.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), a).status, 200) << i;
    const auto fourth = h.postFields(ServerHarness::kInsert, postBy(kOwner), a);
    EXPECT_EQ(fourth.status, 429);
    EXPECT_EQ(fourth.json().value("errno").toInt(), 429);
    EXPECT_EQ(fourth.json().value("error").toString(), QStringLiteral("发布过于频繁，请稍后再试"));
    EXPECT_GT(fourth.retryAfter.toInt(), 0);
    // Another account from the same address, until the address's five
    // (every attempt from it counts, the refused fourth too).
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOther), b).status, 200);
    // The sixth attempt from the address: four by the first account and two by this one. The
    // account itself is still under its three, so it is the address limit that refuses.
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOther), b).status, 429);
    // Each refusal is counted by the call it held back.
    const QString numbers = h.get(QStringLiteral("metrics")).text();
    // The two are the first account's fourth post and the second account's second one.
    EXPECT_TRUE(numbers.contains(QStringLiteral("tevrin_limits_hit_total{kind=\"insert\"} 2\n")))
        << numbers.toStdString();
    EXPECT_TRUE(numbers.contains(QStringLiteral("tevrin_limits_hit_total{kind=\"user_reg\"} 1\n")))
        << numbers.toStdString();
    // An hour later, all of them again.
    *h.clock += 3601;
    // One second past the hour frees the account and the address alike, and the 30-day session is
    // still valid.
    EXPECT_EQ(h.postFields(ServerHarness::kInsert, postBy(kOwner), a).status, 200);
    // The number refused before registers now, so the refusal had left no account behind.
    EXPECT_EQ(reg(QStringLiteral("13512345678")).text(), "0");
}

TEST(ClientLimits, BehindATrustedProxyTheForwardedAddressCounts)
{
    ServerHarness h;
    h.config.registrationsPerAddressHour = 1;
    // The 32 is the prefix length, so just the one loopback address counts as a proxy.
    h.config.trustedProxies << QPair<QHostAddress, int>(QHostAddress::LocalHost, 32);
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    auto regFrom = [&](const QByteArray& address, const QString& mobile) {
        // The request is written by hand because it needs an X-Forwarded-For header.
        // Content-Length must be the exact size of this body.
        const QByteArray body = clientMultipart({{"mobile", mobile}, {"passwd", "pw"}});
        return h.rawExchange("POST /" + ServerHarness::kRegister.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                 + clientContentType() + "\r\nX-Forwarded-For: " + address
                                 + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
                                 + "\r\n\r\n" + body,
                             5000);
    };
    // The blank line that ends the headers, then a body of just "0", which means registered.
    EXPECT_TRUE(regFrom("203.0.113.1", kOwner).endsWith("\r\n\r\n0"));
    EXPECT_TRUE(regFrom("203.0.113.1", kOther).startsWith("HTTP/1.1 429 "));
    // The number just refused succeeds from another forwarded address, so the limit is kept per
    // forwarded address, although each connection comes from the same proxy.
    EXPECT_TRUE(regFrom("203.0.113.2", kOther).endsWith("\r\n\r\n0"));
}

}  // namespace
