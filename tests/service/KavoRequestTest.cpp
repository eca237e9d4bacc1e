#include "KavoRequest.h"
#include "LogCapture.h"
#include "NetworkActivity.h"
#include "RecordingDelegate.h"
#include "ServiceAlert.h"
#include "TestHttpServer.h"

#include <QSignalSpy>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";
const QByteArray kMultipartType = "multipart/form-data; boundary=" + B;

QByteArray part(const QByteArray& name, const QByteArray& value)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" + B + "\r\n";
}

class KavoRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Starts a request against the test server and waits for its end.
    std::unique_ptr<KavoRequest> run(const QString& method, const QString& path, const QVariantMap& params,
                                     int type, KavoRequestDelegate* delegate, const QVariantMap& headers = {})
    {
        std::unique_ptr<KavoRequest> request(KavoRequest::getRequestWithParams(
            params, method, type, delegate, server.baseUrl() + path, headers));
        QSignalSpy ended(request.get(), &KavoRequest::ended);
        request->connect();
        EXPECT_TRUE(ended.wait(10000));
        EXPECT_FALSE(request->loading());
        return request;
    }

    TestHttpServer server;
};

}  // namespace

TEST_F(KavoRequestTest, MultipartBodyIsSentByteForByte)
{
    struct Case {
        QVariantMap params;
        QByteArray body;
    } cases[] = {
        {{}, "--" + B + "\r\n"},
        {{{"page", "1"}}, "--" + B + "\r\n" + part("page", "1")},
        // Every entry travels, "api" and "urlencode" included, UTF-8 and unencoded.
        {{{"page", "1"}, {"name", QStringLiteral("当归 a+b")}, {"api", "oldhouse"}, {"urlencode", "1"}},
         "--" + B + "\r\n" + part("api", "oldhouse") + part("name", "\xE5\xBD\x93\xE5\xBD\x92 a+b")
             + part("page", "1") + part("urlencode", "1")},
        // Non-string values go as their string form; byte buffers and images
        // follow the text parts.
        {{{"n", 5}, {"blob", QByteArray("\x00\x01", 2)}, {"pic", QVariant::fromValue(KavoImage{"PNGDATA"})}},
         "--" + B + "\r\n" + part("n", "5")
             + "Content-Disposition: form-data; name=\"blob\"\r\nContent-Type: content/unknown\r\n"
               "Content-Transfer-Encoding: binary\r\n\r\n"
             + QByteArray("\x00\x01", 2) + "\r\n--" + B + "\r\n"
             + "Content-Disposition: form-data; name=\"pic\"; filename=\"pic.png\"\r\nContent-Type: image/*\r\n"
               "Content-Transfer-Encoding: binary\r\n\r\nPNGDATA\r\n--" + B + "\r\n"},
    };
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        run(QStringLiteral("POST"), QStringLiteral("m"), c.params, KavoRequest::MultipartBody, &delegate);
        const TestHttpServer::Request r = server.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/m");
        EXPECT_EQ(r.header("Content-Type"), kMultipartType);
        EXPECT_EQ(r.body.toStdString(), c.body.toStdString());
        EXPECT_FALSE(r.body.contains("--" + B + "--"));  // no closing delimiter
    }
}

TEST_F(KavoRequestTest, FormBodyAndQueryArePercentEncodedWithoutApiAndUrlencode)
{
    const QVariantMap params{{"name", QStringLiteral("当归 a+b")}, {"page", "1"}, {"api", "x"},
                             {"urlencode", "1"}, {"n", 5}};
    RecordingDelegate delegate;
    run(QStringLiteral("POST"), QStringLiteral("f"), params, KavoRequest::FormBody, &delegate);
    EXPECT_EQ(server.lastRequest().body, "name=%B5%B1%B9%E9%20a%2Bb&page=1");
    EXPECT_NE(server.lastRequest().header("Content-Type"), kMultipartType);

    run(QStringLiteral("POST"), QStringLiteral("f"), {{"api", "x"}}, KavoRequest::FormBody, &delegate);
    EXPECT_EQ(server.lastRequest().body, "");
    EXPECT_EQ(server.lastRequest().header("Content-Length"), "0");

    struct Case {
        QString path;
        QVariantMap params;
        QByteArray target;
    } gets[] = {
        {"x?a=1", {{"b", "c d"}}, "/x?a=1&b=c%20d"},
        {"x", {{"b", "c d"}}, "/x?b=c%20d"},
        {"x", {}, "/x"},
        {"x", {{"api", "1"}, {"urlencode", "1"}}, "/x"},
        {"x", {{"name", QStringLiteral("当归")}}, "/x?name=%B5%B1%B9%E9"},
    };
    for (const Case& c : gets) {
        run(QStringLiteral("GET"), c.path, c.params, KavoRequest::MultipartBody, &delegate);
        EXPECT_EQ(server.lastRequest().method, "GET");
        EXPECT_EQ(server.lastRequest().target, c.target);
        EXPECT_TRUE(server.lastRequest().body.isEmpty());
        EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    }
    EXPECT_EQ(KavoRequest::serializeURL("http://h/x", {{"b", "c d"}}, "get"), QStringLiteral("http://h/x?b=c%20d"));
    EXPECT_EQ(KavoRequest::serializeURL("http://h/x", {{"b", "c d"}}, "POST"), QStringLiteral("http://h/x"));
}

TEST_F(KavoRequestTest, MethodIsSentAsGivenAndExtraHeadersComeLast)
{
    RecordingDelegate delegate;
    run(QStringLiteral("post"), QStringLiteral("p"), {{"page", "1"}}, KavoRequest::MultipartBody, &delegate);
    EXPECT_EQ(server.lastRequest().method, "post");
    EXPECT_EQ(server.lastRequest().body, "--" + B + "\r\n" + part("page", "1"));
    EXPECT_EQ(server.lastRequest().header("Content-Type"), kMultipartType);

    // Any method other than POST carries no body.
    run(QStringLiteral("PUT"), QStringLiteral("p"), {{"page", "1"}}, KavoRequest::MultipartBody, &delegate);
    EXPECT_EQ(server.lastRequest().method, "PUT");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());

    // An extra "Content-Type" replaces the multipart one.
    run(QStringLiteral("POST"), QStringLiteral("p"), {{"page", "1"}}, KavoRequest::MultipartBody, &delegate,
        {{"Content-Type", "text/x-mine"}, {"X-Extra", "yes"}});
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "text/x-mine");
    EXPECT_EQ(server.lastRequest().header("X-Extra"), "yes");
    int contentTypes = 0;
    for (const auto& h : server.lastRequest().headers)
        contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(contentTypes, 1);
}

TEST_F(KavoRequestTest, AnswersAreDecodedOrHandedOnRaw)
{
    struct Case {
        TestHttpServer::Response response;
        int kind;  // QMetaType of what requestDidLoad gets
    } cases[] = {
        {TestHttpServer::Response::json("{\"a\":1}"), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"a\":null}"), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("[1,2]"), QMetaType::QVariantList},
        {TestHttpServer::Response::json("{\"error_code\":500,\"msg\":\"x\"}", 500), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{}", 404), QMetaType::QVariantMap},
        {TestHttpServer::Response::text("0"), QMetaType::QByteArray},
        {TestHttpServer::Response::text(""), QMetaType::QByteArray},
        {TestHttpServer::Response::text("\"s\""), QMetaType::QByteArray},
        {TestHttpServer::Response::text("null"), QMetaType::QByteArray},
        {TestHttpServer::Response::text("{\"a\":"), QMetaType::QByteArray},
        {TestHttpServer::Response::text("{\"a\":\"\xFF\"}"), QMetaType::QByteArray},
        {TestHttpServer::Response::text("3 Not Found", 404), QMetaType::QByteArray},
        {TestHttpServer::Response::json("{\"e\":400}", 400), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"e\":401}", 401), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"e\":403}", 403), QMetaType::QVariantMap},
        {TestHttpServer::Response::text("busy", 503), QMetaType::QByteArray},
        {TestHttpServer::Response::json("{\"e\":407}", 407), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"e\":502}", 502), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"e\":429}", 429), QMetaType::QVariantMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.body.toStdString());
        server.enqueue(c.response);
        RecordingDelegate delegate;
        run(QStringLiteral("POST"), QStringLiteral("d"), {}, KavoRequest::MultipartBody, &delegate);
        EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "raw", "load"}));
        EXPECT_EQ(delegate.statuses, QList<int>{c.response.status});
        EXPECT_EQ(delegate.raw, c.response.body);
        EXPECT_EQ(delegate.loaded.metaType().id(), c.kind);
        if (c.kind == QMetaType::QByteArray) {
            EXPECT_EQ(delegate.loaded.toByteArray(), c.response.body);
        }
        if (c.response.body == "{\"a\":null}") {
            ASSERT_TRUE(delegate.loaded.toMap().contains("a"));
            EXPECT_EQ(delegate.loaded.toMap().value("a").metaType().id(), QMetaType::Nullptr);
        }
        if (c.response.status == 500) {
            EXPECT_EQ(delegate.loaded.toMap().value("msg"), QVariant("x"));
        }
    }
}

TEST_F(KavoRequestTest, RawHookThatReturnsTrueStopsTheRequest)
{
    for (const bool stop : {true, false}) {
        server.enqueue(TestHttpServer::Response::json("{\"a\":1}"));
        RecordingDelegate delegate;
        delegate.rawResult = stop;
        run(QStringLiteral("POST"), QStringLiteral("r"), {}, KavoRequest::MultipartBody, &delegate);
        const QStringList expected = stop ? QStringList{"loading", "response", "raw"}
                                          : QStringList{"loading", "response", "raw", "load"};
        EXPECT_EQ(delegate.calls, expected);
        EXPECT_EQ(delegate.raw, "{\"a\":1}");
        EXPECT_TRUE(delegate.aliveInLastCallback);
    }
}

// Each head reaches the delegate; the body handed on is the final answer's
// alone (the redirect's own body never joins it).
TEST_F(KavoRequestTest, ARedirectGivesASecondHeadAndOnlyTheFinalBody)
{
    server.setHandler([](const TestHttpServer::Request& r) {
        return r.path() == "/start" ? TestHttpServer::Response::redirect("/final", 302, "moved elsewhere")
                                    : TestHttpServer::Response::json("{\"ok\":1}");
    });
    RecordingDelegate delegate;
    run(QStringLiteral("GET"), QStringLiteral("start"), {}, KavoRequest::FormBody, &delegate);
    ASSERT_GE(server.requestCount(), 2);
    EXPECT_EQ(server.requests().first().target, "/start");
    EXPECT_EQ(server.lastRequest().target, "/final");
    EXPECT_EQ(delegate.raw, "{\"ok\":1}");
    EXPECT_EQ(delegate.loaded.toMap(), (QVariantMap{{"ok", qint64(1)}}));
    EXPECT_EQ(delegate.statuses, (QList<int>{302, 200}));
}

TEST_F(KavoRequestTest, TransferFailuresReachOnlyTheFailureCallback)
{
    // A port held bound but not listening refuses connections, and no other
    // process can start listening on it meanwhile.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 refusedPort = ntohs(address.sin_port);
    const auto closeHeld = qScopeGuard([held] { ::close(held); });

    struct Case {
        const char* label;
        std::function<void()> script;
        QString url;
    } cases[] = {
        {"refused", [] {}, QStringLiteral("http://127.0.0.1:%1/x").arg(refusedPort)},
        {"closed without answer", [this] { server.setHandler([](const auto&) { return TestHttpServer::Response::close(); }); },
         server.baseUrl() + "x"},
        {"body cut short", [this] { server.setHandler([](const auto&) { return TestHttpServer::Response::truncated("{\"result\":[1,2,3]}"); }); },
         server.baseUrl() + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.script();
        RecordingDelegate delegate;
        std::unique_ptr<KavoRequest> request(KavoRequest::getRequestWithParams(
            {{"page", "1"}}, "POST", KavoRequest::MultipartBody, &delegate, c.url));
        QSignalSpy ended(request.get(), &KavoRequest::ended);
        request->connect();
        ASSERT_TRUE(ended.wait(15000));
        EXPECT_EQ(delegate.calls.first(), "loading");
        EXPECT_EQ(delegate.calls.last(), "fail");
        EXPECT_FALSE(delegate.calls.contains("raw"));
        EXPECT_FALSE(delegate.calls.contains("load"));
        EXPECT_NE(delegate.error.code, QNetworkReply::NoError);
        EXPECT_FALSE(request->loading());
        EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
    }
}

TEST(KavoRequestDecoding, NestingLimitNullsAndNumbers)
{
    auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(KavoRequest::parseJsonData(nested(512)).isValid());
    EXPECT_FALSE(KavoRequest::parseJsonData(nested(513)).isValid());
    const QByteArray objects = QByteArray("{\"a\":").repeated(511) + "[]" + QByteArray("}").repeated(511);
    EXPECT_TRUE(KavoRequest::parseJsonData(objects).isValid());
    EXPECT_FALSE(KavoRequest::parseJsonData("{\"b\":" + objects + "}").isValid());
    // Brackets inside strings do not nest.
    const QByteArray inString = "[\"" + QByteArray(600, '[') + "\\\"\"]";
    EXPECT_EQ(KavoRequest::parseJsonData(inString).toList().value(0).toString().size(), 601);

    const QVariant v = KavoRequest::parseJsonData(
        "{\"n\":null,\"i\":1099511627776,\"d\":3.5,\"b\":true,\"s\":\"当归\",\"k\":1,\"k\":2,\"l\":[null]}");
    const QVariantMap m = v.toMap();
    ASSERT_TRUE(m.contains("n"));
    EXPECT_EQ(m.value("n").metaType().id(), QMetaType::Nullptr);
    EXPECT_EQ(m.value("i").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(m.value("i").toLongLong(), 1099511627776LL);
    EXPECT_EQ(m.value("d").metaType().id(), QMetaType::Double);
    EXPECT_EQ(m.value("b"), QVariant(true));
    EXPECT_EQ(m.value("s"), QVariant(QStringLiteral("当归")));
    EXPECT_EQ(m.value("k").toLongLong(), 2);
    EXPECT_EQ(m.value("l").toList().value(0).metaType().id(), QMetaType::Nullptr);
    EXPECT_FALSE(KavoRequest::parseJsonData("{} x").isValid());
}

TEST_F(KavoRequestTest, AnswerWithoutDelegateShowsTheAlert)
{
    struct Shown {
        QString title, message, button;
    };
    QList<Shown> shown;
    ServiceAlert::setPresenter([&](const QString& t, const QString& m, const QString& b) { shown.append({t, m, b}); });

    struct Case {
        QByteArray body;
        QString message;
    } cases[] = {
        {"{\"msg\":\"ok\"}", "ok"},
        {"{\"msg\":null}", ""},
        {"{\"other\":1}", ""},
        {"[\"msg\"]", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) {
        shown.clear();
        server.enqueue(TestHttpServer::Response::json(c.body));
        run(QStringLiteral("POST"), QStringLiteral("a"), {}, KavoRequest::MultipartBody, nullptr);
        ASSERT_EQ(shown.size(), 1) << c.body.toStdString();
        EXPECT_EQ(shown.at(0).title, QStringLiteral("提示"));
        EXPECT_EQ(shown.at(0).message, c.message);
        EXPECT_EQ(shown.at(0).button, QStringLiteral("确定"));
    }

    // A delegate, whatever it implements, means no alert.
    shown.clear();
    server.enqueue(TestHttpServer::Response::json("{\"msg\":\"ok\"}"));
    KavoRequestDelegate bare;
    run(QStringLiteral("POST"), QStringLiteral("a"), {}, KavoRequest::MultipartBody, &bare);
    EXPECT_TRUE(shown.isEmpty());

    // Without a presenter nothing is shown and nothing breaks.
    ServiceAlert::setPresenter({});
    server.enqueue(TestHttpServer::Response::json("{\"msg\":\"ok\"}"));
    run(QStringLiteral("POST"), QStringLiteral("a"), {}, KavoRequest::MultipartBody, nullptr);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(KavoRequestTest, ActivitySwitchIsOnDuringATransferAndOffAtAnyEndWithoutCounting)
{
    NetworkActivity* activity = NetworkActivity::instance();
    ASSERT_FALSE(activity->isNetworkActivityIndicatorVisible());
    QSignalSpy changes(activity, &NetworkActivity::visibleChanged);

    // The slow answer waits until the fast transfer is over.
    server.setHandler([&](const TestHttpServer::Request& r) {
        return r.target == "/slow" ? TestHttpServer::Response::hold() : TestHttpServer::Response::json("{}");
    });
    RecordingDelegate slowDelegate, fastDelegate;
    std::unique_ptr<KavoRequest> slowRequest(
        KavoRequest::getRequestWithParams({}, "POST", 1, &slowDelegate, server.baseUrl() + "slow"));
    std::unique_ptr<KavoRequest> fastRequest(
        KavoRequest::getRequestWithParams({}, "POST", 1, &fastDelegate, server.baseUrl() + "fast"));
    slowRequest->connect();
    EXPECT_TRUE(activity->isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(slowRequest->loading());
    fastRequest->connect();
    ASSERT_TRUE(waitUntil([&] { return fastDelegate.finished(); }));
    // The first end switches it off while the other transfer still runs.
    EXPECT_FALSE(activity->isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(slowRequest->loading());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    ASSERT_TRUE(server.releaseHeld(TestHttpServer::Response::json("{}")));
    ASSERT_TRUE(waitUntil([&] { return slowDelegate.finished(); }));
    EXPECT_FALSE(activity->isNetworkActivityIndicatorVisible());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0), QVariant(true));
    EXPECT_EQ(changes.at(1).at(0), QVariant(false));
}

TEST_F(KavoRequestTest, DestroyingARunningRequestCancelsItWithoutCallbacks)
{
    server.enqueue(TestHttpServer::Response::hold());
    RecordingDelegate delegate;
    auto* request = KavoRequest::getRequestWithParams({}, "POST", 1, &delegate, server.baseUrl() + "hold");
    request->connect();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
    delete request;
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, QStringList{"loading"});
    // Its end, like any other, switches the activity indicator off.
    EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
}

TEST_F(KavoRequestTest, LogLinesCarryNoParameterValues)
{
    LogCapture log;
    const QString secret = QStringLiteral("S3cretPw9");
    const QVariantMap params{{"passwd", secret}, {"authkey", secret + "K"}, {"n", 5}};
    RecordingDelegate delegate;
    server.enqueue(TestHttpServer::Response::json("{\"echo\":\"" + secret.toUtf8() + "\"}"));
    run(QStringLiteral("GET"), QStringLiteral("g"), params, KavoRequest::FormBody, &delegate);
    run(QStringLiteral("POST"), QStringLiteral("p"), params, KavoRequest::FormBody, &delegate);
    server.enqueue(TestHttpServer::Response::json("{\"msg\":\"" + secret.toUtf8() + "\"}"));
    run(QStringLiteral("POST"), QStringLiteral("p"), params, KavoRequest::MultipartBody, nullptr);
    server.setHandler([](const auto&) { return TestHttpServer::Response::close(); });
    run(QStringLiteral("GET"), QStringLiteral("f"), params, KavoRequest::FormBody, &delegate);

    const QStringList lines = log.captured();
    ASSERT_TRUE(server.requests().at(0).target.contains(secret.toUtf8()));  // the value did travel
    EXPECT_TRUE(lines.join('\n').contains("url:"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
