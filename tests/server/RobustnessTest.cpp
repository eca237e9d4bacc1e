/*
 * Runs a real server through ServerHarness and checks how it behaves under bad input, load,
 * restarts, lost store sessions, shutdown, limited cores, shared stores and TLS. The Robustness
 * fixture starts a server with the harness's settings before each of its tests, and
 * expectServing() then shows that it still answers a normal listing. Tests that change a setting
 * build their own harness, since the configuration has to be filled in before start(). Several
 * tests wait for the server's received() count or its stopped signal, so that they act at a known
 * moment.
 */
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>

#include "tests/server/ServerHarness.h"

#include <sched.h>

namespace {

// Unqualified, kList is this set of form fields; ServerHarness::kList is the path they are posted
// to.
const FieldList kList = {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"page", "1"}};

// The bytes of a whole HTTP request posting `body` as the client's form.
QByteArray rawPost(const QString& path, const QByteArray& body)
{
    // Content-Length is taken from the body, and there is no Connection header, so under HTTP/1.1
    // the connection stays open and several of these requests can be written back to back.
    return "POST /" + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + clientContentType()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Each test gets a fresh fixture object, and so its own harness and server.
class Robustness : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can rely
    // on a started server.
    void SetUp() override { ASSERT_TRUE(h.start()) << h.startError().toStdString(); }
    // Called after hostile input: a refusal alone would not show that the server can still do
    // ordinary work afterwards.
    void expectServing()
    {
        const auto r = h.postFields(ServerHarness::kList, kList);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.json().contains("result"));
    }
    ServerHarness h;
};

TEST_F(Robustness, OversizedBodiesAreRefused)
{
    // Just over 1 MiB: read whole, then refused in each family's own form.
    const QByteArray big = clientMultipart({{"authkey", kKey}, {"pad", QString(1024 * 1024, 'x')}});
    // The same body goes to one path of each family, because the refusal differs: JSON with an
    // errno for the market, plain text for accounts.
    auto market = h.post(ServerHarness::kList, big, clientContentType());
    EXPECT_EQ(market.status, 413);
    EXPECT_EQ(market.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(market.json().value("errno").toInt(), 413);
    auto account = h.post(ServerHarness::kLogin, big, clientContentType());
    EXPECT_EQ(account.status, 413);
    EXPECT_EQ(account.contentType, "text/plain; charset=utf-8");
    EXPECT_FALSE(account.body.isEmpty());
    expectServing();

    // Just under the limit, in fields within their own limit: read and answered.
    FieldList near = kList;
    // Sixteen fields of 60 KiB make 960 KiB, which leaves 64 KiB below the 1 MiB limit for the
    // field headers and boundaries.
    for (int i = 0; i < 16; ++i)
        near.append({QStringLiteral("pad%1").arg(i), QString(60 * 1024, 'z')});
    const QByteArray nearBody = clientMultipart(near);
    // Guards the test's own input: if the form framing grew past the limit, the 200 expected next
    // would no longer be the right answer.
    ASSERT_LT(nearBody.size(), 1024 * 1024);
    EXPECT_EQ(h.post(ServerHarness::kList, nearBody, clientContentType()).status, 200);

    // Far over: the connection is answered and closed without reading on.
    const QByteArray huge = clientMultipart({{"pad", QString(8 * 1024 * 1024, 'y')}});
    const QByteArray answer = h.rawExchange(rawPost(ServerHarness::kList, huge), 20000);
    // An empty answer counts too. When a server closes a connection with unread data, TCP may send
    // a reset, and the client can then lose a response that was already sent.
    EXPECT_TRUE(answer.isEmpty() || answer.startsWith("HTTP/1.1 413")) << answer.left(80).toStdString();
    expectServing();
}

TEST_F(Robustness, MalformedBodiesAreRefused)
{
    const QByteArray good = clientMultipart(kList);
    // Each pair is a content type and a body that do not fit together or do not parse: a form cut
    // in half, bytes with no boundary, a missing or different boundary, and a broken percent
    // escape.
    const QList<QPair<QByteArray, QByteArray>> bodies = {
        {clientContentType(), good.left(good.size() / 2)}, {clientContentType(), "garbage"},
        {clientContentType(), QByteArray(5000, '\0')},     {"multipart/form-data", good},
        {"multipart/form-data; boundary=other", good},     {"application/x-www-form-urlencoded", "a=%GG"},
    };
    for (const QString& path : {ServerHarness::kList, ServerHarness::kInsert, ServerHarness::kLogin,
                                ServerHarness::kRegister, ServerHarness::kMirror}) {
        // The path prefix decides which form of refusal to expect, JSON or plain text.
        const bool market = path.startsWith("Ajax");
        for (const auto& [type, body] : bodies) {
            const auto r = h.post(path, body, type);
            EXPECT_EQ(r.status, 400) << path.toStdString() << " " << type.toStdString();
            if (market) {
                EXPECT_EQ(r.json().value("errno").toInt(), 400);
            } else {
                // Fatal, because at(0) in the next check needs at least one character.
                ASSERT_FALSE(r.text().isEmpty());
                EXPECT_FALSE(r.text().at(0).isDigit()) << "an account refusal must not read as a reply code";
            }
        }
    }
    // A content type that is no form at all is told apart from a form that fails to parse: 415
    // instead of 400.
    EXPECT_EQ(h.post(ServerHarness::kList, "{}", "application/json").status, 415);
    expectServing();
}

TEST_F(Robustness, RandomBytesNeverStopTheServer)
{
    // The fixed seed makes each run send the same bytes, so a failure can be repeated.
    QRandomGenerator rng(99);
    const QByteArray good = clientMultipart(kList);
    for (int i = 0; i < 60; ++i) {
        // bounded() excludes its upper limit, so the prefix is at least one byte short of the good
        // form and may be empty.
        QByteArray b = good.left(int(rng.bounded(quint32(good.size()))));
        for (int k = 0; k < 5; ++k)
            b.insert(int(rng.bounded(quint32(b.size() + 1))), char(rng.bounded(256u)));
        // Odd rounds go to the listing and even ones to the login, 30 each.
        const auto r = h.post(i % 2 ? ServerHarness::kList : ServerHarness::kLogin, b, clientContentType());
        // A damaged form may still parse, so 200 and 403 are accepted beside 400. What must not
        // appear is a server error or the status of a request that got no answer.
        EXPECT_TRUE(r.status == 400 || r.status == 200 || r.status == 403) << r.status;
    }
    expectServing();
}

TEST(ServerConnections, GarbageAndIdleConnectionsAreClosed)
{
    ServerHarness h;
    // Short enough that the silent connection below is dropped quickly.
    h.config.idleTimeoutMs = 300;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    // Not even HTTP: the server drops the connection (rawExchange returns
    // when the server closes it, long before its own 20 s limit).
    QElapsedTimer t;
    t.start();
    h.rawExchange(QByteArray(3000, '\x7f'), 20000);
    // Sends nothing at all, so this exchange ends early only through the idle timeout.
    h.rawExchange(QByteArray(), 20000);
    // If either exchange ran to its 20 s limit, the total would exceed 15 s, so this bound proves
    // that the server closed both.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(h.get("healthz").text(), "ok\n");
}

TEST_F(Robustness, FormBodiesAndTheClientsGb18030Encoding)
{
    // "name" = 当归 in the client's form encoding.
    const QByteArray body = "authkey=" + kKey.toLatin1() + "&type=1&name=%B5%B1%B9%E9&page=1";
    // The name is percent-encoded GB18030, two bytes for each character. Read as UTF-8 those bytes
    // would be invalid.
    const auto r = h.post(ServerHarness::kList, body, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.status, 200) << r.text().toStdString();
    // The default of -1 keeps a missing total from passing as the expected 0.
    EXPECT_EQ(r.json().value("total").toInt(-1), 0);
    // And the well-formed multipart with the closing delimiter.
    QByteArray closed = clientMultipart(kList);
    // Takes off the last two bytes and puts them back behind two hyphens, because in multipart the
    // final boundary is marked by "--" after it.
    closed.chop(2);
    closed += "--\r\n";
    EXPECT_EQ(h.post(ServerHarness::kList, closed, clientContentType()).status, 200);
}

TEST_F(Robustness, UnknownPathsAndMethods)
{
    const auto missing = h.get("no/such/path");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty());
    EXPECT_EQ(h.get("tevrin/api/user.php?action=delete").status, 404);
    // The path exists but takes posts, so a GET is answered 405 and not 404.
    EXPECT_EQ(h.get(ServerHarness::kList).status, 405);
    EXPECT_EQ(h.get("healthz").text(), "ok\n");
}

TEST_F(Robustness, PipelinedAnswersKeepRequestOrder)
{
    // A login (hashing, on the account workers) then a listing (fast) on
    // one connection: the answers come back in the order asked.
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "pw"}}).text(), "0");
    // All three requests are written as one block, so the later ones can reach the server while
    // the login is still being hashed.
    QByteArray bytes = rawPost(ServerHarness::kLogin,
                               clientMultipart({{"authkey", kKey}, {"mobile", "13912345678"}, {"passwd", "pw"}}))
        + rawPost(ServerHarness::kList, clientMultipart(kList));
    // Connection: close on the last request makes the server end the connection after it, which is
    // what lets rawExchange return.
    bytes += "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const QByteArray answer = h.rawExchange(bytes);
    // The blank line that ends the headers, followed by the login's reply "0". Searching for the
    // digit alone would hit the headers first.
    const qsizetype login = answer.indexOf("\r\n\r\n0");
    const qsizetype listing = answer.indexOf("{\"result\"");
    const qsizetype health = answer.indexOf("ok\n");
    ASSERT_GE(login, 0) << answer.toStdString();
    // A missing answer fails here as well, since indexOf then returns -1, which is not greater
    // than the position before it.
    ASSERT_GT(listing, login);
    ASSERT_GT(health, listing);
}

TEST_F(Robustness, DataKeptAcrossARestart)
{
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "pw"}}).text(), "0");
    const QString name = QStringLiteral("党参");
    // The authkey of a post is the MD5 of its name, standard and origin joined, here 党参统货较广. It
    // has to match the fields sent below.
    const QString d = md5Hex(name + QStringLiteral("统货较广"));
    const FieldList post = {{"type", "1"},
                            {"authkey", d},
                            {"name", name},
                            {"standard", QStringLiteral("统货")},
                            {"origin", QStringLiteral("较广")},
                            {"quantity", "3"},
                            {"contact", QStringLiteral("李")},
                            {"mobile", "13912345678"}};
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, post).json().value("errno").toInt(-1), 0);
    ASSERT_TRUE(h.restart()) << h.startError().toStdString();
    // The login shows that the account survived the restart, and the listing after it shows the
    // same for the post.
    EXPECT_EQ(
        h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", "13912345678"}, {"passwd", "pw"}}).text(),
        "0");
    const auto list = h.postFields(ServerHarness::kList, kList).json();
    ASSERT_EQ(list.value("total").toInt(), 1);
    EXPECT_EQ(list.value("result").toArray().at(0).toObject().value("name").toString(), name);
}

TEST_F(Robustness, ConcurrentInsertsAreAllKept)
{
    // The requests are started without waiting for one another, so that the inserts overlap in the
    // server.
    QList<QNetworkReply*> replies;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        // Distinct names give distinct posts and distinct authkeys. With no standard or origin
        // sent, the key is the MD5 of the name alone.
        const QString name = QStringLiteral("枸杞%1").arg(i);
        replies << h.postFieldsAsync(ServerHarness::kInsert,
                                     {{"type", "1"},
                                      {"authkey", md5Hex(name)},
                                      {"name", name},
                                      {"quantity", "1"},
                                      {"contact", "c"},
                                      {"mobile", "18612345678"}});
    }
    int ok = 0;
    for (QNetworkReply* r : replies)
        ok += h.finish(r).body.contains("\"errno\":0");
    EXPECT_EQ(ok, n);
    // The replies could all report success while a row was lost, so the store's own total is
    // compared as well.
    EXPECT_EQ(h.postFields(ServerHarness::kList, kList).json().value("total").toInt(), n);
}

TEST(ServerConnections, LostStoreSessionsAreOpenedAgain)
{
    ServerHarness h;
    // Checked before start(), so nothing is started for a test that will be skipped.
    if (!h.isPostgres())
        GTEST_SKIP() << "needs a PostgreSQL store (scripts/pg-test.sh runs this suite on one)";
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    // Uses the store before the sessions are dropped, so that workers hold open sessions to lose.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(h.postFields(ServerHarness::kList, kList).status, 200);

    ASSERT_TRUE(h.dropServerSessions());

    // A worker notices the loss on its next statement and answers that call
    // with a refusal; from then on it works on a fresh session.
    int refused = 0;
    for (int i = 0; i < 12; ++i)
        if (h.postFields(ServerHarness::kList, kList).status != 200)
            ++refused;
    // Each market worker may lose one session and refuse one call, so with two workers, for
    // example, at most two of the twelve calls may fail.
    EXPECT_LE(refused, h.config.marketWorkers);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(h.postFields(ServerHarness::kList, kList).status, 200) << "call " << i;
}

TEST(ServerShutdown, FinishesWorkInFlight)
{
    ServerHarness h;
    h.config.hashCost = ServerConfig::HashCost::Interactive;
    // One worker makes the three registrations queue, so that shutdown() can meet work still
    // waiting as well as work being done.
    h.config.accountWorkers = 1;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(h.baseUrl() + ServerHarness::kRegister));
    req.setRawHeader("Content-Type", clientContentType());
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 3; ++i)
        replies << nam.post(req,
                            clientMultipart({{"mobile", QStringLiteral("1391234567%1").arg(i)}, {"passwd", "pw"}}));
    // Wait until the server has all three, then ask it to stop.
    WAIT_EQ_MS(h.server()->received(), quint64(3), 20000);
    // The spy is set up before shutdown(), otherwise the signal could be emitted before anything
    // listened for it.
    QSignalSpy stopped(h.server(), &TevrinServer::stopped);
    h.server()->shutdown();
    for (QNetworkReply* r : replies) {
        // The wait is entered only for an unfinished reply: finished() is not emitted twice, so
        // waiting for it afterwards would use up the whole 30 s.
        if (!r->isFinished())
            QSignalSpy(r, &QNetworkReply::finished).wait(30000);
        // "0" is the reply of a successful registration, so the queued work was carried out and
        // not just cut off.
        EXPECT_EQ(r->readAll(), "0");
        r->deleteLater();
    }
    WAIT_EQ_MS(stopped.size(), 1, 20000);
    // Nothing is listening any more.
    const auto after = h.get("healthz");
    EXPECT_NE(after.error, QNetworkReply::NoError);
}

// A stop seen from connections open before it: the idle ones close at once,
// a request on its way is answered (not refused) with Connection: close, and
// the stop completes once it is out.
TEST(ServerShutdown, IdleConnectionsCloseAtOnceAndRequestsOnTheirWayAreAnswered)
{
    ServerHarness h;
    // With a 60 s idle timeout, a connection that closes within the 3 s allowed below was closed
    // by the stop and not by the timeout.
    h.config.idleTimeoutMs = 60000;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QTcpSocket kept;
    kept.connectToHost(QHostAddress::LocalHost, h.port());
    ASSERT_TRUE(kept.waitForConnected(5000));
    kept.write("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    // The answer is awaited and read, so this connection is idle, with no request pending, when
    // the stop comes.
    WAIT_UNTIL_MS(kept.bytesAvailable() > 0, 5000);
    kept.readAll();

    const QByteArray body = clientMultipart(kList);
    // Built like rawPost, but with the head apart from the body, so that the body can be sent in
    // two parts.
    const QByteArray head = "POST /" + ServerHarness::kList.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Type: "
        + clientContentType() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    QTcpSocket onItsWay;
    onItsWay.connectToHost(QHostAddress::LocalHost, h.port());
    ASSERT_TRUE(onItsWay.waitForConnected(5000));
    // The Content-Length counts the whole body, so after these ten bytes the server still has to
    // wait for the rest.
    onItsWay.write(head + body.left(10));
    // Gives the server time to read the first part, so that it knows of the request before it is
    // asked to stop.
    QTest::qWait(300);

    QSignalSpy stopped(h.server(), &TevrinServer::stopped);
    h.server()->shutdown();
    WAIT_UNTIL_MS(kept.state() == QAbstractSocket::UnconnectedState, 3000);
    QTest::qWait(300);
    // The idle connection is gone by now, so the unfinished request is what holds the stop back.
    EXPECT_EQ(stopped.size(), 0) << "stopped with a request on its way";

    onItsWay.write(body.mid(10));
    QByteArray got;
    // Each poll appends what has arrived, so an answer split over several reads is still found.
    WAIT_UNTIL_MS((got += onItsWay.readAll()).contains("\"total\""), 5000);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << got.left(80).toStdString();
    EXPECT_TRUE(got.contains("Connection: close")) << got.left(300).toStdString();
    WAIT_UNTIL_MS(onItsWay.state() == QAbstractSocket::UnconnectedState, 3000);
    WAIT_EQ_MS(stopped.size(), 1, 5000);
}

TEST(ServerShutdown, ARequestThatNeverCompletesHoldsTheStopForTheGracePeriodOnly)
{
    ServerHarness h;
    // Set well below the 8 s allowed at the end, so the stop has to come from the grace period
    // running out.
    h.config.stopGraceMs = 1000;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QTcpSocket stuck;
    stuck.connectToHost(QHostAddress::LocalHost, h.port());
    ASSERT_TRUE(stuck.waitForConnected(5000));
    // Announces 100 bytes of body and sends three, which leaves the request incomplete for good.
    stuck.write("POST /" + ServerHarness::kList.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
    QTest::qWait(300);
    QSignalSpy stopped(h.server(), &TevrinServer::stopped);
    h.server()->shutdown();
    WAIT_EQ_MS(stopped.size(), 1, 8000);
}

// A server started where it may use one core (taskset, a cpuset) runs one
// HTTP thread by default, not one per core of the machine.
TEST(ServerThreads, ByDefaultOneHttpThreadPerCoreItMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    // The process id 0 means the calling thread. The mask is kept so that it can be put back
    // afterwards.
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    // Core 0 may be outside the allowed set. With cores 2 and 3 allowed, for example, the loop
    // stops at 2, and pinning to core 0 would fail.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The affinity of this thread, which the server's threads inherit.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    ServerHarness h;
    // The result is stored, not asserted at once: a fatal failure here would leave the function
    // before the affinity is restored, and later tests would stay on one core.
    const bool started = h.start();
    ::sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(started) << h.startError().toStdString();
    EXPECT_EQ(h.server()->threads(), 1);
    EXPECT_EQ(h.postFields(ServerHarness::kList, kList).status, 200);
}

TEST(ServerThreads, HashingDoesNotStallTheListing)
{
    ServerHarness h;
    h.config.hashCost = ServerConfig::HashCost::Interactive;
    // The hashes have to share a single worker so that they are still queued when the listing is
    // asked for.
    h.config.accountWorkers = 1;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QList<QNetworkReply*> logins;
    // Despite the name of the list these are registrations, which hash a password too.
    for (int i = 0; i < 4; ++i)
        logins << h.postFieldsAsync(ServerHarness::kRegister,
                                    {{"mobile", QStringLiteral("1861234567%1").arg(i)}, {"passwd", "pw"}});
    // Without this wait the listing could reach the server before the registrations, and
    // overtaking them would prove nothing.
    WAIT_EQ_MS(h.server()->received(), quint64(4), 20000);
    // Four hashes queue on one account worker; the listing overtakes them.
    const auto list = h.postFields(ServerHarness::kList, kList);
    EXPECT_EQ(list.status, 200);
    int done = 0;
    for (QNetworkReply* r : logins)
        done += r->isFinished();
    // At least one registration must still be open when the listing is back. The count is taken
    // before finish(), which waits for the replies.
    EXPECT_LT(done, 4);
    for (QNetworkReply* r : logins)
        EXPECT_EQ(h.finish(r).body, "0");
}

}  // namespace

namespace {

TEST(StoreSchema, MigratesAnOlderStoreAndRefusesANewerOne)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    // Gives -1 when the query fails, which cannot be mistaken for a stored version.
    auto version = [&] {
        QSqlQuery q(h.server()->store().connection());
        return q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() ? q.value(0).toInt() : -1;
    };
    EXPECT_EQ(version(), Store::schemaVersion);
    {
        // Back to version 1, as a store from before the listing indexes.
        QSqlQuery q(h.server()->store().connection());
        // Both the version rows and the index have to go: a store that says version 1 but still
        // has the later index would not look like an old one.
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM schema_version WHERE version > 1")));
        ASSERT_TRUE(q.exec(QStringLiteral("DROP INDEX posts_kind_posttime")));
    }
    ASSERT_TRUE(h.restart()) << h.startError().toStdString();
    // The restart has to bring the store up again from version 1, and the listing after it has to
    // work on the migrated tables.
    EXPECT_EQ(version(), Store::schemaVersion);
    EXPECT_EQ(h.postFields(ServerHarness::kList, kList).status, 200);
    {
        // The block ends the query's life before stop(), because a QSqlQuery should not outlive
        // the connection it uses.
        QSqlQuery q(h.server()->store().connection());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (99)")));
    }
    h.stop();
    // The refusal must also say why, so the error text is checked for "newer".
    EXPECT_FALSE(h.start());
    EXPECT_TRUE(h.startError().contains(QStringLiteral("newer"))) << h.startError().toStdString();
}

}  // namespace

#include "server/services/PhoneNumberRules.h"

namespace {

// Adds the totals of both post types. The total covers the whole listing and not just one page, so
// a single request per type is enough.
int listed(ServerHarness& h)
{
    int n = 0;
    for (const char* type : {"1", "0"})
        n += h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", type}}).json().value("total").toInt();
    return n;
}

TEST(Seeding, DemoPostsOnlyForAStoreThatListsNone)
{
    ServerHarness h;
    h.config.seed = 25;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    EXPECT_EQ(listed(h), 25);
    // The pickers' lists of the publishing form: a demo post carries only
    // values a client's post can carry.
    const QStringList units = {"吨", "公斤", "克", "条", "株", "只", "个", "箱"};
    const QStringList provinces
        = {"不限", "安徽",   "河北", "四川", "广西", "广东", "河南", "湖南", "江西", "陕西", "云南", "山东",
           "湖北", "黑龙江", "重庆", "甘肃", "贵州", "西藏", "青海", "宁夏", "新疆", "香港", "澳门", "台湾",
           "海南", "北京",   "天津", "山西", "内蒙", "辽宁", "吉林", "上海", "江苏", "浙江", "福建"};
    // Where the named producing towns lie.
    const QHash<QString, QString> townProvince
        = {{"岷县", "甘肃"}, {"陇西", "甘肃"}, {"文山", "云南"}, {"都江堰", "四川"}, {"三台", "四川"}, {"中江", "四川"},
           {"石柱", "重庆"}, {"中宁", "宁夏"}, {"封丘", "河南"}, {"武陟", "河南"},   {"平邑", "山东"}, {"亳州", "安徽"},
           {"安国", "河北"}, {"浑源", "山西"}, {"安泽", "山西"}, {"固阳", "内蒙"},   {"抚松", "吉林"}, {"罗田", "湖北"},
           {"利川", "湖北"}, {"大方", "贵州"}, {"裕民", "新疆"}, {"磐安", "浙江"}};
    QList<QJsonObject> posts;
    for (const char* type : {"1", "0"})
        for (int page = 1; page <= 3; ++page)
            for (const auto& v : h.postFields(ServerHarness::kList,
                                              {{"authkey", kKey}, {"type", type}, {"page", QString::number(page)}})
                                     .json()
                                     .value("result")
                                     .toArray())
                posts << v.toObject();
    ASSERT_EQ(posts.size(), 25);
    for (const QJsonObject& r : posts) {
        const QString province = r.value("province").toString();
        const QString origin = r.value("origin").toString();
        EXPECT_TRUE(provinces.contains(province)) << province.toStdString();
        EXPECT_TRUE(units.contains(r.value("unit").toString())) << r.value("unit").toString().toStdString();
        EXPECT_TRUE(r.value("address").toString().startsWith(province)) << r.value("address").toString().toStdString();
        // These three values stand for no particular town, so there is no province to compare them
        // with.
        if (origin != "0" && origin != QStringLiteral("较广") && origin != QStringLiteral("不限")) {
            // value() gives an empty string for a town not in the table, so an unlisted origin
            // fails here too.
            EXPECT_EQ(townProvince.value(origin).toStdString(), province.toStdString()) << origin.toStdString();
        }
        // And it passes the checks a client's post passes.
        EXPECT_FALSE(r.value("name").toString().isEmpty());
        EXPECT_FALSE(r.value("contact").toString().isEmpty());
        EXPECT_EQ(PhoneNumberRules::checkMobileList(r.value("mobile").toString(), 5), PhoneNumberRules::MobileCheck::Ok)
            << r.value("mobile").toString().toStdString();
        EXPECT_TRUE(PhoneNumberRules::checkTelephoneList(r.value("telephone").toString()));
        // The price as the form composes it: per kilogram for a unit of tons.
        const QString price = r.value("price").toString();
        const QString unit = r.value("unit").toString();
        EXPECT_TRUE(
            price == QStringLiteral("协商")
            || price.endsWith(QStringLiteral("元/") + (unit == QStringLiteral("吨") ? QStringLiteral("千克") : unit)))
            << price.toStdString() << " " << unit.toStdString();
        EXPECT_TRUE(r.value("quantity").toString().contains('.'));
    }
    // The seed setting is still 25, but the store already lists posts, so the count has to stay at
    // 25 and not become 50.
    ASSERT_TRUE(h.restart());
    EXPECT_EQ(listed(h), 25);
    // Once every post has expired, the store lists none and is seeded again.
    *h.clock += 31 * 86400;
    ASSERT_TRUE(h.restart());
    EXPECT_EQ(listed(h), 25);
}

TEST(SharedStore, TwoServersOnOneStoreAgree)
{
    ServerHarness a;
    ASSERT_TRUE(a.start()) << a.startError().toStdString();
    ServerHarness b;
    // Pointing b at the same database is what makes the two servers share accounts and login
    // misses.
    b.config.database = a.config.database;
    b.clock = a.clock;
    auto c = a.clock;
    // Both servers read one clock, so anything that depends on time is judged at the same moment
    // on either of them.
    b.config.clock = [c] { return c->load(); };
    ASSERT_TRUE(b.start()) << b.startError().toStdString();
    const FieldList good = {{"authkey", kKey}, {"mobile", "13912345678"}, {"passwd", "pw"}};
    const FieldList bad = {{"authkey", kKey}, {"mobile", "13912345678"}, {"passwd", "guess"}};
    ASSERT_EQ(a.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "pw"}}).text(), "0");
    // The number was registered through a, so b must refuse it, which shows that b reads the
    // shared store.
    EXPECT_EQ(b.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "x"}}).text(), "3");
    EXPECT_EQ(b.postFields(ServerHarness::kLogin, good).text(), "0");
    // Misses on either server count towards one limit.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ((i % 2 ? a : b).postFields(ServerHarness::kLogin, bad).text(), "3");
    // The password is right this time, and the login is still refused on both servers because of
    // the misses counted before.
    EXPECT_EQ(a.postFields(ServerHarness::kLogin, good).text(), "3");
    EXPECT_EQ(b.postFields(ServerHarness::kLogin, good).text(), "3");
}

}  // namespace

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QStandardPaths>

#include "tests/support/TestHome.h"

namespace {

TEST(ServerTls, ServesHttps)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed; no certificate to serve with";
    const QString cert = TestHome::path() + QStringLiteral("/cert.pem");
    const QString key = TestHome::path() + QStringLiteral("/key.pem");
    QProcess gen;
    gen.start(openssl,
              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj",
               "/CN=127.0.0.1"});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    ServerHarness h;
    h.config.tlsCert = cert;
    h.config.tlsKey = key;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(h.port()) + ServerHarness::kList));
    req.setRawHeader("Content-Type", clientContentType());
    QNetworkReply* reply = nam.post(req, clientMultipart(kList));
    // Our own throwaway certificate: accept exactly that one.
    QFile certFile(cert);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    const QSslCertificate ours(certFile.readAll(), QSsl::Pem);
    ASSERT_FALSE(ours.isNull());
    // Connecting after post() is not too late, since the reply's signals arrive through the event
    // loop, which runs in the wait below.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, ours](const QList<QSslError>& errors) {
        // An error about another certificate returns without ignoring anything, so the request
        // then fails.
        for (const QSslError& e : errors)
            if (e.certificate() != ours)
                return;
        reply->ignoreSslErrors();
    });
    if (!reply->isFinished())
        QSignalSpy(reply, &QNetworkReply::finished).wait(30000);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(reply->readAll().startsWith("{\"result\""));
    reply->deleteLater();
    // Plain HTTP on the TLS port gets no answer.
    EXPECT_EQ(h.get("healthz").status, 0);

    // TLS 1.2 and 1.3 with forward-secret AEAD ciphers only.
    struct Case {
        QStringList args;
        bool accepted;
    };
    // The TLS 1.0 and 1.1 rows lower OpenSSL's security level, so that the client itself is
    // willing to offer them and the refusal comes from the server. AES128-SHA and
    // AES128-GCM-SHA256 exchange keys by plain RSA, without forward secrecy. ECDHE-RSA-AES128-SHA
    // has that, but is no AEAD cipher.
    const QList<Case> cases = {
        {{"-tls1_3"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
        {{"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, false},
        {{"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, false},
        {{"-tls1_2", "-cipher", "AES128-SHA"}, false},
        {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, false},
    };
    auto agrees = [&](const QStringList& args) {
        QProcess client;
        // The port is read at each call, so the lambda still works after the server is started
        // again below.
        client.start(openssl, QStringList{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(h.port())} + args);
        // s_client reads from standard input until it ends. Closing that side makes it quit after
        // the handshake, where it would otherwise wait for input.
        client.closeWriteChannel();
        EXPECT_TRUE(client.waitForFinished(30000));
        const QString out = QString::fromUtf8(client.readAllStandardOutput());
        // s_client names the agreed cipher on this line and prints (NONE) when there is none.
        // Output without such a line counts as a refusal too.
        return out.contains(QStringLiteral("Cipher is ")) && !out.contains(QStringLiteral("Cipher is (NONE)"));
    };
    for (const Case& c : cases)
        EXPECT_EQ(agrees(c.args), c.accepted) << c.args.join(' ').toStdString();
    // The operator's priorities replace them.
    h.stop();
    // The same cipher was refused in the table above, so its acceptance now shows that the setting
    // took effect.
    h.config.tlsPriority = QStringLiteral("NORMAL");
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    EXPECT_TRUE(agrees({"-tls1_2", "-cipher", "AES128-SHA"}));
}

}  // namespace
