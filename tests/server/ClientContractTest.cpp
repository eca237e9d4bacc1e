// The client's own service calls against the reference server: the bags the
// screens fill, sent by DSTevrin as the client sends them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/KavoRequestDelegate.h"
#include "service/PellParam.h"
#include "service/ServiceConfig.h"
#include "tests/server/ServerHarness.h"

namespace {

// Waits for one call's answer, the way the account screens read it (raw
// body) or the market screens (decoded JSON).
class Answer : public KavoRequestDelegate {
public:
    // takeRaw picks the callback that ends the wait: with true it is the raw body, with false the
    // decoded result.
    explicit Answer(bool takeRaw)
        : m_takeRaw(takeRaw)
    {
    }
    // Keeps the bytes in both modes. With takeRaw false it leaves done unset and returns false, so
    // wait() goes on until requestDidLoad() brings the decoded value.
    bool requestDidLoadRawResponse(KavoRequest*, const QByteArray& data) override
    {
        raw = data;
        if (m_takeRaw)
            done = true;
        return m_takeRaw;
    }
    void requestDidLoad(KavoRequest*, const QVariant& result) override
    {
        loaded = result;
        done = true;
    }
    // A refusal the server sends with an error status, read as the screens
    // read one (the account reply code, or the market's JSON object).
    bool requestDidLoadErrorAnswer(KavoRequest*, int, const QByteArray& data) override
    {
        raw = data;
        // Decoded whatever the mode, so a refusal can be read by account() from raw and by
        // market() from loaded.
        loaded = KavoRequest::parseJsonData(data);
        done = true;
        return true;
    }
    // Sets done as well, so that wait() stops at once instead of running to its deadline; failed
    // then turns its result to false.
    void requestDidFailWithError(KavoRequest*, const KavoError&) override
    {
        failed = true;
        done = true;
    }
    // Runs the event loop on the calling thread, since the callbacks can only arrive while events
    // are processed. Returns false after a failure or when 30 s pass without an answer.
    bool wait()
    {
        QDeadlineTimer deadline(30000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return done && !failed;
    }
    QByteArray raw;
    QVariant loaded;
    bool done = false;
    bool failed = false;

private:
    bool m_takeRaw;
};

// Each test gets its own server, and the client is pointed at it through the static ServiceConfig.
// The next SetUp() overwrites that configuration with the address of its own server.
class ClientContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before baseUrl() is read below. A fatal failure here also keeps gtest from
        // running the test body.
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        ServiceConfig c = ServiceConfig::current();
        c.accountServer = h.baseUrl();
        // The path is appended as it stands, so baseUrl() has to end in a slash.
        c.marketServer = h.baseUrl() + QStringLiteral("AjaxServices/");
        c.accessKey = kKey;
        ServiceConfig::setCurrent(c);
    }
    // Sends the bag and returns the reply code as raw bytes. The delegate lives on this stack
    // frame, so the call has to be waited for before returning. EXPECT is used because gtest's
    // ASSERT macros need a function returning void.
    QByteArray account(void (*call)(const QVariantMap&, KavoRequestDelegate*), const PellParam& bag)
    {
        Answer a(true);
        call(bag.param(), &a);
        EXPECT_TRUE(a.wait());
        return a.raw;
    }
    QVariantMap market(void (*call)(const QVariantMap&, KavoRequestDelegate*), const PellParam& bag)
    {
        Answer a(false);
        call(bag.param(), &a);
        EXPECT_TRUE(a.wait());
        // An answer that is no JSON object gives an empty map, in which a missing errno reads as
        // 0.
        return a.loaded.toMap();
    }
    ServerHarness h;
};

TEST_F(ClientContract, AccountsThroughTheClientsCalls)
{
    // A first registration on a fresh installation: number and password only.
    PellParam reg;
    reg.setString(QStringLiteral("13912345678"), QStringLiteral("mobile"));
    reg.setString(QStringLiteral("密码abc"), QStringLiteral("passwd"));
    EXPECT_EQ(account(&DSTevrin::userRegister, reg), "0");
    EXPECT_EQ(account(&DSTevrin::userRegister, reg), "3");
    // After a logout the same bag also carries platform and the key.
    reg.setString(QStringLiteral("2"), QStringLiteral("platform"));
    reg.setAuthkey(DSTevrin::accessKey());
    // A new number is needed for "0": the bag still held 13912345678, which is registered by now.
    reg.setString(QStringLiteral("18612345678"), QStringLiteral("mobile"));
    EXPECT_EQ(account(&DSTevrin::userRegister, reg), "0");

    PellParam login;
    login.setString(QStringLiteral("2"), QStringLiteral("platform"));
    login.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    login.setString(QStringLiteral("13912345678"), QStringLiteral("mobile"));
    login.setString(QStringLiteral("密码abc"), QStringLiteral("passwd"));
    login.setApi(QStringLiteral("登录"));
    EXPECT_EQ(account(&DSTevrin::userLogin, login), "0");
    login.setString(QStringLiteral("wrong"), QStringLiteral("passwd"));
    EXPECT_EQ(account(&DSTevrin::userLogin, login), "3");
    // The password in the bag is still "wrong", yet the code is "2" and not "3": the number's
    // format is judged before the password.
    login.setString(QStringLiteral("1391234567"), QStringLiteral("mobile"));
    EXPECT_EQ(account(&DSTevrin::userLogin, login), "2");
    // Now the number is too short and the password empty; "1" shows that empty fields are reported
    // ahead of a malformed number.
    login.setString(QString(""), QStringLiteral("passwd"));
    EXPECT_EQ(account(&DSTevrin::userLogin, login), "1");

    PellParam passwd;
    passwd.setString(QStringLiteral("2"), QStringLiteral("platform"));
    passwd.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    passwd.setString(QStringLiteral("13912345678"), QStringLiteral("mobile"));
    passwd.setString(QStringLiteral("密码abc"), QStringLiteral("passwd"));
    passwd.setString(QStringLiteral("new-one"), QStringLiteral("newpasswd"));
    EXPECT_EQ(account(&DSTevrin::userPasswd, passwd), "0");
    // The same bag again: its old password was replaced by "new-one" in the call before, so it no
    // longer matches.
    EXPECT_EQ(account(&DSTevrin::userPasswd, passwd), "3");
}

TEST_F(ClientContract, PublishAndListThroughTheClientsCalls)
{
    // The publishing form's bag for a supply post.
    const QString name = QStringLiteral("当归"), standard = QStringLiteral("统货"), origin = QStringLiteral("较广");
    PellParam post;
    post.setApi(QStringLiteral("供货"));
    post.setString(QStringLiteral("1"), QStringLiteral("type"));
    // A post carries a digest of its own name, standard and origin, joined in this order without
    // separators, where the listing below sends the access key.
    post.setAuthkey(md5Hex(name + standard + origin));
    post.setName(name);
    post.setString(standard, QStringLiteral("standard"));
    post.setString(origin, QStringLiteral("origin"));
    post.setString(QStringLiteral("0"), QStringLiteral("quantity"));
    post.setString(QStringLiteral("公斤"), QStringLiteral("unit"));
    post.setString(QStringLiteral("协商"), QStringLiteral("price"));
    post.setString(QStringLiteral("甘肃"), QStringLiteral("province"));
    post.setString(QStringLiteral("王先生"), QStringLiteral("contact"));
    post.setString(QStringLiteral(""), QStringLiteral("telephone"));
    post.setString(QStringLiteral("13912345678 18612345678"), QStringLiteral("mobile"));
    post.setString(QStringLiteral(""), QStringLiteral("address"));
    post.setString(QStringLiteral(""), QStringLiteral("company"));
    post.setOperate(QStringLiteral("0"));
    QVariantMap answer = market(&DSTevrin::post, post);
    EXPECT_EQ(answer.value("errno").toInt(), 0);
    // Qt compares a null and an empty QString as equal, so a missing error text passes like an
    // empty one.
    EXPECT_EQ(answer.value("error").toString(), QString());
    // The mirror to the account server, with operate and code now "1".
    post.setOperate(QStringLiteral("1"));
    EXPECT_EQ(account(&DSTevrin::posttoKavo, post), "0");
    // A changed origin no longer matches the digest.
    post.setOperate(QStringLiteral("0"));
    // The authkey is left as computed from the old origin, which is what makes the post fail with
    // 3.
    post.setString(QStringLiteral("岷县"), QStringLiteral("origin"));
    answer = market(&DSTevrin::post, post);
    EXPECT_EQ(answer.value("errno").toInt(), 3);
    EXPECT_FALSE(answer.value("error").toString().isEmpty());

    // The listing screen's first query, then a search by name.
    PellParam list;
    list.setAuthkey(DSTevrin::accessKey());
    list.setType(QStringLiteral("1"));
    list.setOrder(QStringLiteral("2"));
    list.setApi(QStringLiteral("供货"));
    list.setPage(QStringLiteral("1"));
    QVariantMap page = market(&DSTevrin::list, list);
    // One record after three calls: neither the mirrored copy nor the refused post shows up in the
    // listing.
    EXPECT_EQ(page.value("total").toInt(), 1);
    const QVariantList result = page.value("result").toList();
    ASSERT_EQ(result.size(), 1);
    const QVariantMap rec = result.first().toMap();
    EXPECT_EQ(rec.value("name").toString(), name);
    // Sent as "0", the quantity comes back as text with one decimal.
    EXPECT_EQ(rec.value("quantity").toString(), "0.0");
    EXPECT_EQ(rec.value("price").toString(), QStringLiteral("协商"));
    EXPECT_GT(rec.value("id").toInt(), 0);
    list.setName(QStringLiteral("黄芪"));
    EXPECT_EQ(market(&DSTevrin::list, list).value("total").toInt(), 0);
    list.setType(QStringLiteral("0"));
    // Clears the search name, so that the zero total below is due to type "0" alone and not to the
    // earlier search.
    list.setName(QString(""));
    EXPECT_EQ(market(&DSTevrin::list, list).value("total").toInt(), 0);

    // An empty bag: one boundary line, no key; refused in JSON.
    PellParam empty;
    const QVariantMap refused = market(&DSTevrin::list, empty);
    // The exact code is left open, but it must be present, since a missing errno would read as 0
    // and fail here.
    EXPECT_NE(refused.value("errno").toInt(), 0);
    EXPECT_TRUE(refused.value("result").toList().isEmpty());
}

}  // namespace
