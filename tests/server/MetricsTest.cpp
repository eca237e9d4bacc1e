// GET /metrics: the numbers after a known set of calls, and who may read
// them.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSqlError>

#include "tests/server/ServerHarness.h"

namespace {

// The fields of a valid listing call; the endpoint they are sent to is ServerHarness::kList.
const FieldList kList{{"authkey", kKey}, {"type", "1"}};

// The value of one sample line ("name{labels} value"); -1 when missing.
double sample(const QString& text, const QString& series)
{
    // The space after the series makes the match complete: a name without labels does not match a
    // line that has them. Labels must be given in the order in which the server writes them.
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(series + u' '))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

// A scrape is a request too and adds to the counters, but its own answer does not yet contain it.
ServerHarness::Response scrape(ServerHarness& h)
{
    return h.get(QStringLiteral("metrics"));
}

TEST(Metrics, CountsAKnownSetOfCalls)
{
    ServerHarness h;
    // Short, so that the unfinished head further down reaches its deadline quickly.
    h.config.headTimeoutMs = 300;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(h.postFields(ServerHarness::kList, kList).status, 200);
    EXPECT_EQ(h.postFields(ServerHarness::kList, {{"authkey", "wrong"}, {"type", "1"}}).status, 403);
    // Account calls report their outcome in the body. The failed login below gets "3" but still
    // counts under status 200.
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "pw"}}).body, "0");
    EXPECT_EQ(
        h.postFields(ServerHarness::kLogin, {{"mobile", "13912345678"}, {"passwd", "nope"}, {"authkey", kKey}}).body,
        "3");
    EXPECT_EQ(h.get(QStringLiteral("healthz")).status, 200);
    // Two different unknown paths share the route label "other", so made-up paths cannot create
    // new series.
    EXPECT_EQ(h.get(QStringLiteral("nowhere")).status, 404);
    EXPECT_EQ(h.get(QStringLiteral("also/nowhere")).status, 404);
    // A head that never ends: closed by its deadline, counted as shed.
    bool closed = false;
    // The blank line that ends a head is missing. The call asks for healthz but is counted as a
    // shed connection, so that route stays at 1.
    const QByteArray refused = h.rawExchange("GET /healthz HTTP/1.1\r\nHost: x\r\n", 10000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 408")) << refused.constData();
    // A store failure, as a statement reports it.
    h.server()->store().database().reportFailure(
        "post insert", QSqlError(QStringLiteral("driver"), QStringLiteral("database"), QSqlError::StatementError));

    const ServerHarness::Response m = scrape(h);
    ASSERT_EQ(m.status, 200);
    EXPECT_TRUE(m.contentType.startsWith("text/plain; version=0.0.4")) << m.contentType.constData();
    const QString t = m.text();
    // The listing's duration count is 4, from 3 accepted calls and 1 refused. Its +Inf bucket must
    // equal that count because histogram buckets are cumulative. The operation "post insert"
    // appears as the label post_insert. The hashing series expect 0, which also proves that they
    // are present, as a missing one would read as -1.
    const struct {
        const char* series;
        double value;
    } expected[] = {
        {R"(tevrin_http_requests_total{route="list",status="200"})", 3},
        {R"(tevrin_http_requests_total{route="list",status="403"})", 1},
        {R"(tevrin_http_requests_total{route="user_reg",status="200"})", 1},
        {R"(tevrin_http_requests_total{route="user_login",status="200"})", 1},
        {R"(tevrin_http_requests_total{route="healthz",status="200"})", 1},
        {R"(tevrin_http_requests_total{route="other",status="404"})", 2},
        {R"(tevrin_http_request_duration_seconds_count{route="list"})", 4},
        {R"(tevrin_http_request_duration_seconds_bucket{route="list",le="+Inf"})", 4},
        {R"(tevrin_http_request_duration_seconds_count{route="user_login"})", 1},
        {R"(tevrin_http_connections_shed_total{reason="timeout"})", 1},
        {R"(tevrin_store_errors_total{kind="statement",operation="post_insert"})", 1},
        {R"(tevrin_hashing_refused_total)", 0},
        {R"(tevrin_hashing_queue_depth)", 0},
        {R"(tevrin_hashing_busy)", 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(sample(t, QString::fromLatin1(e.series)), e.value) << e.series << "\n" << t.toStdString();
    // The scrape's own connection is open and busy.
    EXPECT_GE(sample(t, QStringLiteral("tevrin_http_connections_open")), 1);
    EXPECT_GE(sample(t, QStringLiteral("tevrin_http_connections_idle")), 0);
    // The connection that carries the scrape is open but not idle, so idle has to be smaller.
    EXPECT_LT(sample(t, QStringLiteral("tevrin_http_connections_idle")),
              sample(t, QStringLiteral("tevrin_http_connections_open")));
    EXPECT_GT(sample(t, QStringLiteral("tevrin_store_size_bytes")), 0);
    // The scrape itself is counted once it is answered.
    EXPECT_EQ(sample(scrape(h).text(), QStringLiteral(R"(tevrin_http_requests_total{route="metrics",status="200"})")),
              1);
}

// How many calls are refused depends on timing. The test therefore counts the 503 answers itself
// and requires the metrics to agree, whatever the number is.
TEST(Metrics, CountsEveryAccountCallRefusedForAFullHashingQueue)
{
    ServerHarness h;
    h.config.hashCost = ServerConfig::HashCost::Interactive;
    h.config.accountWorkers = 1;
    // With one worker and no waiting places, a call that arrives during another's hashing can be
    // refused.
    h.config.hashQueue = 0;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QList<QNetworkReply*> calls;
    // Sent without waiting for answers, so that they can overlap. The last digit differs, so no
    // call fails because its number is already registered.
    for (int i = 0; i < 4; ++i)
        calls << h.postFieldsAsync(ServerHarness::kRegister,
                                   {{"mobile", QStringLiteral("1861234567%1").arg(i)}, {"passwd", "pw"}});
    int busy = 0;
    // The comparison adds 1 for a 503 and 0 otherwise.
    for (QNetworkReply* r : calls)
        busy += h.finish(r).status == 503;
    const QString t = scrape(h).text();
    EXPECT_EQ(sample(t, QStringLiteral("tevrin_hashing_refused_total")), busy) << t.toStdString();
    EXPECT_EQ(sample(t, QStringLiteral(R"(tevrin_http_requests_total{route="user_reg",status="200"})")), 4 - busy);
    // With no refusal there may be no 503 series, and sample would give -1 instead of 0.
    if (busy > 0) {
        EXPECT_EQ(sample(t, QStringLiteral(R"(tevrin_http_requests_total{route="user_reg",status="503"})")), busy);
    }
}

TEST(Metrics, ServedOnlyToTheAllowedAddresses)
{
    // Sends the request as raw text to control the forwarding header, and asks the server to close
    // so that the exchange can end.
    auto statusOf = [](ServerHarness& h, const QByteArray& forwardedFor) {
        QByteArray request = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (!forwardedFor.isEmpty())
            request += "X-Forwarded-For: " + forwardedFor + "\r\n";
        const QByteArray answer = h.rawExchange(request + "\r\n");
        // "HTTP/1.1 " is 9 characters long and the status is the 3 after it. An empty answer gives
        // 0, which matches no case.
        return answer.mid(9, 3).toInt();
    };
    // An empty allow list admits loopback. The test itself connects from loopback, yet a
    // forwarding header from a proxy that is not trusted leads to 403. From a trusted proxy it is
    // the forwarded client that must be in the allow list, so the last two cases differ only in
    // that list.
    struct Case {
        const char* name;
        QList<QPair<QHostAddress, int>> allow;
        QList<QPair<QHostAddress, int>> trusted;
        QByteArray forwardedFor;
        int status;
    } cases[] = {
        {"loopback by default", {}, {}, {}, 200},
        {"another network only", {QHostAddress::parseSubnet("10.0.0.0/8")}, {}, {}, 403},
        {"through a proxy not trusted", {}, {}, "203.0.113.9", 403},
        {"a trusted proxy's client not allowed", {}, {QHostAddress::parseSubnet("127.0.0.1/32")}, "203.0.113.9", 403},
        {"a trusted proxy's allowed client",
         {QHostAddress::parseSubnet("203.0.113.0/24")},
         {QHostAddress::parseSubnet("127.0.0.1/32")},
         "203.0.113.9",
         200},
    };
    for (const Case& c : cases) {
        // Both lists must be set before start, so a case gets its own server.
        ServerHarness h;
        h.config.metricsAllow = c.allow;
        h.config.trustedProxies = c.trusted;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        EXPECT_EQ(statusOf(h, c.forwardedFor), c.status) << c.name;
    }
}

}  // namespace
