/*
 * Runs KavoRequest through whole transfers against a local server and checks the bytes sent, the
 * order of the delegate callbacks and the state left behind. A test prepares the server's answers
 * first, then the fixture's run creates a request, starts it and waits for its ended signal; the
 * recording delegate keeps the callbacks as a list of words such as "loading", "response", "raw",
 * "load". Tests that need to act during a transfer make the server hold its answer and start the
 * request themselves. The activity indicator, the alert presenter and the service configuration
 * are shared by the process, so a test that replaces the presenter or the configuration also puts
 * it back.
 */
#include "service/KavoRequest.h"
#include "foundation/NetworkActivity.h"
#include "service/DSTevrin.h"
#include "service/ServiceAlert.h"
#include "service/ServiceConfig.h"
#include "tests/service/RecordingDelegate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The boundary is fixed, which is what lets whole bodies be compared byte for byte.
const QByteArray B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";
const QByteArray kMultipartType = "multipart/form-data; boundary=" + B;

// Gives one text part together with the delimiter that follows it, so parts can be chained: a body
// is one opening delimiter line followed by any number of these.
QByteArray part(const QByteArray& name, const QByteArray& value)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" + B + "\r\n";
}

class KavoRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Starts a request against the test server and waits for its end.
    std::unique_ptr<KavoRequest> run(const QString& method, const QString& path, const QVariantMap& params, int type,
                                     KavoRequestDelegate* delegate, const QVariantMap& headers = {})
    {
        // The caller owns the request. Where a test ignores the result of run, the request is
        // destroyed at the end of that statement, before the delegate it points to.
        std::unique_ptr<KavoRequest> request(
            KavoRequest::getRequestWithParams(params, method, type, delegate, server.baseUrl() + path, headers));
        // The spy is attached before the request starts. Its wait counts only signals that arrive
        // after waiting has begun, so run also depends on connect() not ending the request before
        // it returns.
        QSignalSpy ended(request.get(), &KavoRequest::ended);
        request->connect();
        EXPECT_TRUE(ended.wait(10000));
        EXPECT_FALSE(request->loading());
        return request;
    }

    // GoogleTest builds a new fixture for each test, so the server's request count starts at zero
    // every time.
    TestHttpServer server;
};

}  // namespace

TEST_F(KavoRequestTest, MultipartBodyIsSentByteForByte)
{
    // Text parts come first in key order and binary parts after them. In the last row "n"
    // therefore precedes "blob", although "blob" sorts before it. The byte buffer is given an
    // explicit length because its first byte is zero and would otherwise end it.
    struct Case {
        QVariantMap params;
        QByteArray body;
    } cases[] = {
        {{}, "--" + B + "\r\n"},
        {{{"page", "1"}}, "--" + B + "\r\n" + part("page", "1")},
        // Every entry travels, "api" and "urlencode" included, UTF-8 and unencoded.
        {{{"page", "1"}, {"name", QStringLiteral("当归 a+b")}, {"api", "oldhouse"}, {"urlencode", "1"}},
         "--" + B + "\r\n" + part("api", "oldhouse") + part("name", "\xE5\xBD\x93\xE5\xBD\x92 a+b") + part("page", "1")
             + part("urlencode", "1")},
        // Non-string values go as their string form; byte buffers and images
        // follow the text parts.
        {{{"n", 5}, {"blob", QByteArray("\x00\x01", 2)}, {"pic", QVariant::fromValue(KavoImage{"PNGDATA"})}},
         "--" + B + "\r\n" + part("n", "5")
             + "Content-Disposition: form-data; name=\"blob\"\r\nContent-Type: content/unknown\r\n"
               "Content-Transfer-Encoding: binary\r\n\r\n"
             + QByteArray("\x00\x01", 2) + "\r\n--" + B + "\r\n"
             + "Content-Disposition: form-data; name=\"pic\"; filename=\"pic.png\"\r\nContent-Type: image/*\r\n"
               "Content-Transfer-Encoding: binary\r\n\r\nPNGDATA\r\n--"
             + B + "\r\n"},
    };
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        run(QStringLiteral("POST"), QStringLiteral("m"), c.params, KavoRequest::MultipartBody, &delegate);
        const TestHttpServer::Request r = server.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/m");
        EXPECT_EQ(r.header("Content-Type"), kMultipartType);
        // The comparison goes through std::string, which keeps the zero byte inside the blob part.
        EXPECT_EQ(r.body.toStdString(), c.body.toStdString());
        EXPECT_FALSE(r.body.contains("--" + B + "--"));  // no closing delimiter
    }
}

TEST_F(KavoRequestTest, FormBodyAndQueryArePercentEncodedWithoutApiAndUrlencode)
{
    // The form encoding keeps only the string entries: "n" holds the number 5 and does not appear
    // in the expected body, unlike in the multipart form, where it is sent as "5".
    const QVariantMap params{
        {"name", QStringLiteral("当归 a+b")}, {"page", "1"}, {"api", "x"}, {"urlencode", "1"}, {"n", 5}};
    RecordingDelegate delegate;
    run(QStringLiteral("POST"), QStringLiteral("f"), params, KavoRequest::FormBody, &delegate);
    // The text is encoded from its GBK bytes, so the two characters become %B5%B1%B9%E9. A space
    // becomes %20 rather than "+", and a real plus sign becomes %2B, so the two stay distinct.
    EXPECT_EQ(server.lastRequest().body, "name=%B5%B1%B9%E9%20a%2Bb&page=1");
    EXPECT_NE(server.lastRequest().header("Content-Type"), kMultipartType);

    // When the only entry is one that is left out, the request is still a POST with an empty body
    // and an explicit length of 0.
    run(QStringLiteral("POST"), QStringLiteral("f"), {{"api", "x"}}, KavoRequest::FormBody, &delegate);
    EXPECT_EQ(server.lastRequest().body, "");
    EXPECT_EQ(server.lastRequest().header("Content-Length"), "0");

    // The query is joined with "?" or, if the path already has one, with "&". When nothing is left
    // to send, no bare "?" is added.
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
        // The multipart type is passed on purpose: a GET puts its parameters into the URL and
        // sends neither a body nor a content type, whatever body type is asked for.
        run(QStringLiteral("GET"), c.path, c.params, KavoRequest::MultipartBody, &delegate);
        EXPECT_EQ(server.lastRequest().method, "GET");
        EXPECT_EQ(server.lastRequest().target, c.target);
        EXPECT_TRUE(server.lastRequest().body.isEmpty());
        EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    }
    // The method is compared without regard to case, so "get" still adds the query. For POST the
    // URL comes back unchanged.
    EXPECT_EQ(KavoRequest::serializeURL("http://h/x", {{"b", "c d"}}, "get"), QStringLiteral("http://h/x?b=c%20d"));
    EXPECT_EQ(KavoRequest::serializeURL("http://h/x", {{"b", "c d"}}, "POST"), QStringLiteral("http://h/x"));
}

TEST_F(KavoRequestTest, MethodIsSentAsGivenAndExtraHeadersComeLast)
{
    RecordingDelegate delegate;
    // The lower-case method goes out as written but still counts as a POST, so the multipart body
    // and its content type are sent.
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
    // Counts the matching entries in the full header list, ignoring case, to show that the extra
    // header took the place of the multipart one and was not sent beside it.
    int contentTypes = 0;
    for (const auto& h : server.lastRequest().headers)
        contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(contentTypes, 1);
}

TEST_F(KavoRequestTest, AnswersAreDecodedOrHandedOnRaw)
{
    // Only a body that parses as a JSON object or array is decoded. Anything else, such as "0",
    // "null", a quoted string, a broken object or invalid UTF-8, is passed to requestDidLoad as
    // the bytes received, and is not a failure.
    struct Case {
        TestHttpServer::Response response;
        int kind;  // QMetaType of what requestDidLoad gets
    } cases[] = {
        {TestHttpServer::Response::json("{\"a\":1}"), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("{\"a\":null}"), QMetaType::QVariantMap},
        {TestHttpServer::Response::json("[1,2]"), QMetaType::QVariantList},
        {TestHttpServer::Response::json("{\"error_code\":500,\"msg\":\"x\"}", 200), QMetaType::QVariantMap},
        {TestHttpServer::Response::text("0"), QMetaType::QByteArray},
        {TestHttpServer::Response::text(""), QMetaType::QByteArray},
        {TestHttpServer::Response::text("\"s\""), QMetaType::QByteArray},
        {TestHttpServer::Response::text("null"), QMetaType::QByteArray},
        {TestHttpServer::Response::text("{\"a\":"), QMetaType::QByteArray},
        {TestHttpServer::Response::text("{\"a\":\"\xFF\"}"), QMetaType::QByteArray},
        {TestHttpServer::Response::json("{}", 203), QMetaType::QVariantMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.body.toStdString());
        server.enqueue(c.response);
        RecordingDelegate delegate;
        run(QStringLiteral("POST"), QStringLiteral("d"), {}, KavoRequest::MultipartBody, &delegate);
        // The raw hook comes before the decoded result, and it runs even when the body turns out
        // not to be JSON.
        EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "raw", "load"}));
        EXPECT_EQ(delegate.statuses, QList<int>{c.response.status});
        EXPECT_EQ(delegate.raw, c.response.body);
        EXPECT_EQ(delegate.loaded.metaType().id(), c.kind);
        if (c.kind == QMetaType::QByteArray) {
            EXPECT_EQ(delegate.loaded.toByteArray(), c.response.body);
        }
        if (c.response.body == "{\"a\":null}") {
            // The key must survive with a null value. Dropping it would make a JSON null look like
            // a missing entry to the code that reads the map.
            ASSERT_TRUE(delegate.loaded.toMap().contains("a"));
            EXPECT_EQ(delegate.loaded.toMap().value("a").metaType().id(), QMetaType::Nullptr);
        }
        if (c.response.body.contains("error_code")) {
            // An error code inside the body has no effect when the status is 200: the object is
            // delivered like any other answer.
            EXPECT_EQ(delegate.loaded.toMap().value("msg"), QVariant("x"));
        }
    }
}

// An answer with an error status is a failure, whatever its body, unless
// the delegate takes it as a refusal; it never reaches the raw hook or
// requestDidLoad.
TEST_F(KavoRequestTest, AnAnswerWithAnErrorStatusFailsUnlessTheDelegateTakesIt)
{
    // The table mixes JSON and plain text bodies across client and server errors, because the
    // outcome must depend on the status and not on what the body looks like.
    const TestHttpServer::Response cases[] = {
        TestHttpServer::Response::json("{\"error_code\":500,\"msg\":\"x\"}", 500),
        TestHttpServer::Response::json("{}", 404),
        TestHttpServer::Response::text("3 Not Found", 404),
        TestHttpServer::Response::json("{\"e\":400}", 400),
        TestHttpServer::Response::json("{\"e\":401}", 401),
        TestHttpServer::Response::json("{\"e\":403}", 403),
        TestHttpServer::Response::text("busy", 503),
        TestHttpServer::Response::json("{\"e\":407}", 407),
        TestHttpServer::Response::json("{\"message\":\"Bad Gateway\"}", 502),
        TestHttpServer::Response::json("{\"e\":429}", 429),
        TestHttpServer::Response::text("0", 500),
    };
    for (const TestHttpServer::Response& response : cases) {
        SCOPED_TRACE(response.status);
        for (const bool takes : {false, true}) {
            SCOPED_TRACE(takes ? "taken as a refusal" : "left to fail");
            server.enqueue(response);
            RecordingDelegate delegate;
            // This is what the delegate returns when offered the error answer: true takes it and
            // ends the request there, false lets it go on to the failure callback.
            delegate.errorAnswerResult = takes;
            run(QStringLiteral("POST"), QStringLiteral("d"), {}, KavoRequest::MultipartBody, &delegate);
            EXPECT_EQ(delegate.statuses, QList<int>{response.status});
            EXPECT_EQ(delegate.errorAnswerStatus, response.status);
            EXPECT_EQ(delegate.raw, response.body);
            EXPECT_TRUE(delegate.aliveInLastCallback);
            EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
            if (takes) {
                // Taking the answer ends the request quietly, with neither "fail" nor "load" after
                // it.
                EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "errorAnswer"}));
                continue;
            }
            EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "errorAnswer", "fail"}));
            // The kind says that a complete answer arrived with an error status. The error carries
            // the HTTP status as well as a Qt network error code, so a caller can test either.
            EXPECT_EQ(delegate.error.kind, KavoError::Kind::ErrorStatus);
            EXPECT_EQ(delegate.error.statusCode, response.status);
            EXPECT_NE(delegate.error.code, QNetworkReply::NoError);
        }
    }
}

TEST_F(KavoRequestTest, RawHookThatReturnsTrueStopsTheRequest)
{
    for (const bool stop : {true, false}) {
        server.enqueue(TestHttpServer::Response::json("{\"a\":1}"));
        RecordingDelegate delegate;
        // True means the delegate has dealt with the bytes itself, so no decoded result follows;
        // false lets the request continue to "load".
        delegate.rawResult = stop;
        run(QStringLiteral("POST"), QStringLiteral("r"), {}, KavoRequest::MultipartBody, &delegate);
        const QStringList expected
            = stop ? QStringList{"loading", "response", "raw"} : QStringList{"loading", "response", "raw", "load"};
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
        // The redirect has a body of its own, so a reader that kept collecting across both answers
        // would yield "moved elsewhere" in front of the JSON.
        return r.path() == "/start" ? TestHttpServer::Response::redirect("/final", 302, "moved elsewhere")
                                    : TestHttpServer::Response::json("{\"ok\":1}");
    });
    RecordingDelegate delegate;
    run(QStringLiteral("GET"), QStringLiteral("start"), {}, KavoRequest::FormBody, &delegate);
    // Stops the test here if the redirect was not followed, since the checks below look at the
    // first and the last request as two different ones.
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
    // The address starts zeroed and its port is left at 0, which asks the system to pick a free
    // one. getsockname then reads back the port that was chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const quint16 refusedPort = ntohs(address.sin_port);
    // Keeps the socket bound until the test ends, and closes it even when an assertion leaves the
    // test early.
    const auto closeHeld = qScopeGuard([held] { ::close(held); });

    struct Case {
        const char* label;
        // Sets up the server for its row just before the request runs. The refused row needs no
        // set-up, as its request never reaches the test server.
        std::function<void()> script;
        QString url;
    } cases[] = {
        {"refused", [] {}, QStringLiteral("http://127.0.0.1:%1/x").arg(refusedPort)},
        {"closed without answer",
         [this] { server.setHandler([](const auto&) { return TestHttpServer::Response::close(); }); },
         server.baseUrl() + "x"},
        {"body cut short",
         [this] {
             server.setHandler([](const auto&) { return TestHttpServer::Response::truncated("{\"result\":[1,2,3]}"); });
         },
         server.baseUrl() + "x"},
        // An error status does not make a body cut short an answer.
        {"body cut short after an error status",
         [this] {
             server.setHandler([](const auto&) {
                 TestHttpServer::Response r
                     = TestHttpServer::Response::truncated("{\"error_code\":404,\"msg\":\"gone\"}");
                 // The cut-short answer is given the status 404 afterwards, so the row combines
                 // both faults; the transfer failure has to win.
                 r.status = 404;
                 return r;
             });
         },
         server.baseUrl() + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.script();
        RecordingDelegate delegate;
        // The request is built directly because run takes a path on the test server, while the
        // refused row needs a complete URL with another port.
        std::unique_ptr<KavoRequest> request(
            KavoRequest::getRequestWithParams({{"page", "1"}}, "POST", KavoRequest::MultipartBody, &delegate, c.url));
        QSignalSpy ended(request.get(), &KavoRequest::ended);
        request->connect();
        ASSERT_TRUE(ended.wait(15000));
        // Only the first and last callbacks are fixed. A body cut short may come after its head
        // has been reported, while a refused connection has no head, so the middle of the list
        // differs between rows.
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
    // The limit of 512 levels is inclusive: 512 nested arrays parse and 513 do not.
    EXPECT_TRUE(KavoRequest::parseJsonData(nested(512)).isValid());
    EXPECT_FALSE(KavoRequest::parseJsonData(nested(513)).isValid());
    // Objects count like arrays: 511 objects around one array make 512 levels, and the extra
    // object wrapped around them below makes 513.
    const QByteArray objects = QByteArray("{\"a\":").repeated(511) + "[]" + QByteArray("}").repeated(511);
    EXPECT_TRUE(KavoRequest::parseJsonData(objects).isValid());
    EXPECT_FALSE(KavoRequest::parseJsonData("{\"b\":" + objects + "}").isValid());
    // Brackets inside strings do not nest.
    const QByteArray inString = "[\"" + QByteArray(600, '[') + "\\\"\"]";
    // The string holds 600 brackets and one escaped quote, which gives 601 characters. The escaped
    // quote also shows that the string does not end early, which would expose what follows as
    // structure.
    EXPECT_EQ(KavoRequest::parseJsonData(inString).toList().value(0).toString().size(), 601);

    // The integer is 2 to the power 40, too big for 32 bits, and must arrive as a 64-bit integer
    // and not as a double. The key "k" appears twice, and the later value, 2, wins.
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
    // Anything but blanks after the closing bracket spoils the whole text, so the valid object in
    // front of it is not returned.
    EXPECT_FALSE(KavoRequest::parseJsonData("{} x").isValid());
}

TEST_F(KavoRequestTest, AnswerWithoutDelegateShowsTheAlert)
{
    struct Shown {
        QString title, message, button;
    };
    QList<Shown> shown;
    // The presenter refers to the local list, so it has to be removed before the test returns; the
    // last step below does that.
    ServiceAlert::setPresenter([&](const QString& t, const QString& m, const QString& b) { shown.append({t, m, b}); });

    // The message is the "msg" entry of a top-level object. A null entry, a missing one, an array
    // or a body that is not JSON gives an empty message, but the alert still appears.
    struct Case {
        QByteArray body;
        QString message;
    } cases[] = {
        {"{\"msg\":\"ok\"}", "ok"}, {"{\"msg\":null}", ""}, {"{\"other\":1}", ""}, {"[\"msg\"]", ""}, {"not json", ""},
    };
    for (const Case& c : cases) {
        shown.clear();
        server.enqueue(TestHttpServer::Response::json(c.body));
        run(QStringLiteral("POST"), QStringLiteral("a"), {}, KavoRequest::MultipartBody, nullptr);
        // Exactly one alert per answer; the assertion also protects the reads of the first entry
        // below.
        ASSERT_EQ(shown.size(), 1) << c.body.toStdString();
        EXPECT_EQ(shown.at(0).title, QStringLiteral("提示"));
        EXPECT_EQ(shown.at(0).message, c.message);
        EXPECT_EQ(shown.at(0).button, QStringLiteral("确定"));
    }

    // A delegate, whatever it implements, means no alert.
    shown.clear();
    server.enqueue(TestHttpServer::Response::json("{\"msg\":\"ok\"}"));
    // The base class with its default hooks. It shows that the alert depends on whether a delegate
    // was given, not on whether it handles anything.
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
    // The indicator has to be off at the start, or the number of changes counted below would not
    // mean anything.
    ASSERT_FALSE(activity->isNetworkActivityIndicatorVisible());
    QSignalSpy changes(activity, &NetworkActivity::visibleChanged);

    // The slow answer waits until the fast transfer is over.
    server.setHandler([&](const TestHttpServer::Request& r) {
        return r.target == "/slow" ? TestHttpServer::Response::hold() : TestHttpServer::Response::json("{}");
    });
    // The delegates are declared before the requests, so they are destroyed after them.
    RecordingDelegate slowDelegate, fastDelegate;
    std::unique_ptr<KavoRequest> slowRequest(
        KavoRequest::getRequestWithParams({}, "POST", 1, &slowDelegate, server.baseUrl() + "slow"));
    std::unique_ptr<KavoRequest> fastRequest(
        KavoRequest::getRequestWithParams({}, "POST", 1, &fastDelegate, server.baseUrl() + "fast"));
    slowRequest->connect();
    // The indicator is on as soon as connect() returns, before the event loop has run.
    EXPECT_TRUE(activity->isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(slowRequest->loading());
    fastRequest->connect();
    ASSERT_TRUE(waitUntil([&] { return fastDelegate.finished(); }));
    // The first end switches it off while the other transfer still runs.
    EXPECT_FALSE(activity->isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(slowRequest->loading());
    // The fast transfer can finish before the slow request has reached the server, so the test
    // waits until there is an answer to release.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    ASSERT_TRUE(server.releaseHeld(TestHttpServer::Response::json("{}")));
    ASSERT_TRUE(waitUntil([&] { return slowDelegate.finished(); }));
    EXPECT_FALSE(activity->isNetworkActivityIndicatorVisible());
    // Two transfers give only two changes: on at the first start and off at the first end. The
    // second start and the second end find the indicator already in that state and report nothing.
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
    // Waits until the server has the request, so that the deletion really interrupts a transfer
    // and not one that has yet to leave.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
    delete request;
    // Gives queued events a chance to run, so a callback posted before the deletion would show up
    // in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, QStringList{"loading"});
    // Its end, like any other, switches the activity indicator off.
    EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
}

TEST_F(KavoRequestTest, LogLinesCarryNoParameterValues)
{
    LogCapture log;
    const QString secret = QStringLiteral("S3cretPw9");
    // The secret is placed under two keys, with a different ending in one of them; a search for
    // the shared beginning finds either.
    const QVariantMap params{{"passwd", secret}, {"authkey", secret + "K"}, {"n", 5}};
    RecordingDelegate delegate;
    // The answer repeats the secret, so logging the received body would be caught as well as
    // logging the parameters.
    server.enqueue(TestHttpServer::Response::json("{\"echo\":\"" + secret.toUtf8() + "\"}"));
    run(QStringLiteral("GET"), QStringLiteral("g"), params, KavoRequest::FormBody, &delegate);
    run(QStringLiteral("POST"), QStringLiteral("p"), params, KavoRequest::FormBody, &delegate);
    // Without a delegate this answer takes the alert path, where the secret is the message to be
    // shown. The log must not carry it from there either.
    server.enqueue(TestHttpServer::Response::json("{\"msg\":\"" + secret.toUtf8() + "\"}"));
    run(QStringLiteral("POST"), QStringLiteral("p"), params, KavoRequest::MultipartBody, nullptr);
    // The failing GET covers the error path, where the URL with the secret in its query could slip
    // in through an error text.
    server.setHandler([](const auto&) { return TestHttpServer::Response::close(); });
    run(QStringLiteral("GET"), QStringLiteral("f"), params, KavoRequest::FormBody, &delegate);

    const QStringList lines = log.captured();
    // This check and the next guard against an empty success: the secret was really sent, and the
    // log really captured lines about requests.
    ASSERT_TRUE(server.requests().at(0).target.contains(secret.toUtf8()));  // the value did travel
    EXPECT_TRUE(lines.join('\n').contains("url:"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

namespace {

// zlib's deflate in one of its three wrappers: gzip (windowBits 31), zlib
// (15) or bare (-15).
QByteArray compress(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    // The sign and size of windowBits choose the wrapper; the rest of the function is the same for
    // all three. If the set-up fails, the result is an empty array.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the largest size the output can have, so a single call with Z_FINISH
    // completes the stream. The array is then cut to the bytes really written.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    // zlib takes its input through a pointer that is not const, though it only reads from it;
    // hence the cast.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The gzip form of `size` zero bytes, made without holding them.
QByteArray gzippedZeros(qint64 size)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // One block of 1 MiB is fed again and again, so 64 MiB of input takes 64 rounds and no more
    // memory than this.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char piece[1 << 16];
    // The condition includes zero so that a size of 0 still gets one round, which writes a
    // complete empty stream. The loop is really left by the break after Z_FINISH.
    for (qint64 left = size; left >= 0;) {
        const qint64 n = std::min<qint64>(left, zeros.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(n);
        left -= n;
        // Only the round that uses up the last input may finish the stream; finishing sooner would
        // end it, and more input could not follow.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that zlib may have more to give, so the same input round is
        // repeated until some room is left over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(piece);
            zs.avail_out = sizeof piece;
            deflate(&zs, flush);
            out.append(piece, qsizetype(sizeof piece - zs.avail_out));
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&zs);
    return out;
}

// The body is sent as given and only labelled with the coding. The caller compresses it first, or
// deliberately passes bytes that do not match the label.
TestHttpServer::Response encoded(const QByteArray& coding, const QByteArray& body, int status = 200)
{
    TestHttpServer::Response r = TestHttpServer::Response::json(body, status);
    r.headers.append({"Content-Encoding", coding});
    return r;
}

// A JSON text of exactly n bytes.
QByteArray jsonOfSize(qsizetype n)
{
    // The two brackets and two quotes take four bytes, so n must be at least 4. For 65536 the
    // string holds 65532 letters.
    return "[\"" + QByteArray(n - 4, 'a') + "\"]";
}

// Runs the cases of a table through one request each; a case expects
// either an answer (its body, decoded) or a transfer failure with a code.
struct AnswerCase {
    const char* label;
    TestHttpServer::Response response;
    QByteArray answer;  // the body requestDidLoadRawResponse gets; unused on failure
    // Left at NoError, the row expects success, so only failing rows need to name a code.
    QNetworkReply::NetworkError failure = QNetworkReply::NoError;
};

}  // namespace

TEST_F(KavoRequestTest, ABodyPastTheLimitEndsTheTransferBeforeItIsHeld)
{
    const qint64 limit = 64 * 1024;
    const ServiceConfig saved = ServiceConfig::current();
    // Restores the shared configuration even if the test stops early; otherwise the small limit
    // would stay in force for later tests.
    const auto restore = qScopeGuard([&] { ServiceConfig::setCurrent(saved); });
    ServiceConfig config = saved;
    config.maxResponseBytes = limit;
    ServiceConfig::setCurrent(config);

    const qint64 huge = 400LL * 1024 * 1024;
    const QByteArray piece(64 * 1024, 'x');
    // The limit is inclusive and counts the decoded bytes: 65536 pass and 65537 fail, plain or
    // compressed. The gzip rows are far smaller on the wire than the limit, so counting received
    // bytes alone would let them through. The streamed rows show that the limit holds both with an
    // announced length and without one.
    const AnswerCase cases[] = {
        {"at the limit", TestHttpServer::Response::json(jsonOfSize(limit)), jsonOfSize(limit)},
        {"one byte past it",
         TestHttpServer::Response::json(jsonOfSize(limit + 1)),
         {},
         QNetworkReply::UnknownContentError},
        {"1 GB announced",
         TestHttpServer::Response::streamed(piece, 1024LL * 1024 * 1024),
         {},
         QNetworkReply::UnknownContentError},
        {"400 MB in chunks, no length",
         TestHttpServer::Response::streamed(piece, huge, true),
         {},
         QNetworkReply::UnknownContentError},
        {"gzip at the limit", encoded("gzip", compress(jsonOfSize(limit), 31)), jsonOfSize(limit)},
        {"gzip one byte past it",
         encoded("gzip", compress(jsonOfSize(limit + 1), 31)),
         {},
         QNetworkReply::UnknownContentError},
        {"gzip bomb: 64 MB of zeros",
         encoded("gzip", gzippedZeros(64 * 1024 * 1024)),
         {},
         QNetworkReply::UnknownContentError},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The server's counter keeps growing across rows, so its value is noted first and only the
        // difference is judged.
        const qint64 streamedBefore = server.streamedBytes();
        server.enqueue(c.response);
        RecordingDelegate delegate;
        // The request is kept here, unlike in other tests, because its limit is read after the
        // transfer.
        const auto request
            = run(QStringLiteral("POST"), QStringLiteral("big"), {}, KavoRequest::MultipartBody, &delegate);
        EXPECT_EQ(request->maxResponseBytes(), limit);
        EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
        if (c.failure == QNetworkReply::NoError) {
            EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "raw", "load"}));
            EXPECT_EQ(delegate.raw.size(), c.answer.size());
            EXPECT_EQ(delegate.raw, c.answer);
            continue;
        }
        // The head is still reported before the failure, but the raw hook gets no partial body.
        EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "fail"}));
        EXPECT_EQ(delegate.error.code, c.failure);
        // The transfer stopped early: the server got to hand over a small
        // part of the body (what socket buffers hold while the abort takes
        // effect), never the body.
        EXPECT_LT(server.streamedBytes() - streamedBefore, 100 * 1024 * 1024);
    }
}

TEST_F(KavoRequestTest, CompressedAnswersAreDecodedAndWholeOnlyWhenTheirStreamEnds)
{
    // The run of blanks is allowed between JSON members and makes the text long enough to be worth
    // compressing and cutting in half.
    const QByteArray text = "{\"result\":[\"当归\",\"岷县\"],\"total\":2," + QByteArray(3000, ' ') + "\"msg\":\"ok\"}";
    const QByteArray gz = compress(text, 31);
    QByteArray corrupt = gz;
    // Changes each seventh byte from offset 12 and spares the last eight. The gzip header of ten
    // bytes and the trailer stay intact, so the fault lies in the compressed data. XOR with a
    // value other than zero is certain to alter the byte.
    for (qsizetype i = 12; i < corrupt.size() - 8; i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5A);

    // Two gzip members in a row form one body, so "[1," and "2]" decode to "[1,2]". Removing the
    // last eight bytes takes away only the checksum and length, and the answer still fails
    // although its data is all there. Bytes after the end of a stream fail too, unless they start
    // another gzip member. "deflate" is accepted with or without its zlib wrapper.
    const AnswerCase cases[] = {
        {"gzip", encoded("gzip", gz), text},
        {"x-gzip", encoded("x-gzip", gz), text},
        {"deflate, zlib form", encoded("deflate", compress(text, 15)), text},
        {"deflate, bare", encoded("deflate", compress(text, -15)), text},
        {"two gzip members", encoded("gzip", compress("[1,", 31) + compress("2]", 31)), "[1,2]"},
        {"gzip with a status that is no error", encoded("gzip", gz, 203), text},
        {"identity", encoded("identity", "0"), "0"},
        {"gzip, corrupt", encoded("gzip", corrupt), {}, QNetworkReply::ProtocolFailure},
        {"gzip without its trailer", encoded("gzip", gz.chopped(8)), {}, QNetworkReply::ProtocolFailure},
        {"gzip cut in its data", encoded("gzip", gz.left(gz.size() / 2)), {}, QNetworkReply::ProtocolFailure},
        {"gzip cut short, error status", encoded("gzip", gz.chopped(8), 500), {}, QNetworkReply::ProtocolFailure},
        {"gzip, then other bytes", encoded("gzip", gz + "garbage"), {}, QNetworkReply::ProtocolFailure},
        {"deflate, then other bytes", encoded("deflate", compress(text, 15) + "x"), {}, QNetworkReply::ProtocolFailure},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.label);
        server.enqueue(c.response);
        RecordingDelegate delegate;
        run(QStringLiteral("POST"), QStringLiteral("z"), {}, KavoRequest::MultipartBody, &delegate);
        EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "gzip, deflate");
        // The status is reported even when the body later proves to be broken, since the head
        // arrives first.
        EXPECT_EQ(delegate.statuses, QList<int>{c.response.status});
        if (c.failure == QNetworkReply::NoError) {
            EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "raw", "load"}));
            EXPECT_EQ(delegate.raw, c.answer);
            continue;
        }
        // The row with status 500 ends this way as well: a body that cannot be decoded whole is a
        // transfer failure, and the delegate is not offered it as an error answer.
        EXPECT_EQ(delegate.calls, (QStringList{"loading", "response", "fail"}));
        EXPECT_EQ(delegate.error.code, c.failure);
    }

    // An extra header that asks for no coding is sent as given.
    RecordingDelegate delegate;
    // The caller's value replaces the default list of codings, just as an extra content type
    // replaces the multipart one.
    run(QStringLiteral("POST"), QStringLiteral("z"), {}, KavoRequest::MultipartBody, &delegate,
        {{"Accept-Encoding", "identity"}});
    EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "identity");
}

namespace {

// Deletes itself in the raw hook, as a screen torn down by its own answer.
class VanishingDelegate : public KavoRequestDelegate {
public:
    // The log belongs to the test, because the delegate is gone by the time the entries are read.
    explicit VanishingDelegate(QStringList* log)
        : m_log(log)
    {
    }
    bool requestDidLoadRawResponse(KavoRequest*, const QByteArray&) override
    {
        *m_log << QStringLiteral("raw");
        // Needs an object made with new. After this statement no member may be touched, so the log
        // entry is written before it and the return value is a constant.
        delete this;
        // False asks the request to go on to requestDidLoad, so the request itself has to notice
        // that its delegate no longer exists.
        return false;
    }
    void requestDidLoad(KavoRequest*, const QVariant&) override { *m_log << QStringLiteral("load"); }
    void requestDidFailWithError(KavoRequest*, const KavoError&) override { *m_log << QStringLiteral("fail"); }

private:
    QStringList* m_log;
};

}  // namespace

TEST_F(KavoRequestTest, ADelegateThatGoesAwayCancelsItsRequestsWithoutCallbacksOrAlerts)
{
    QStringList alerts;
    ServiceAlert::setPresenter([&](const QString&, const QString& m, const QString&) { alerts << m; });
    // The presenter refers to the list of alerts. The guard is declared after that list and
    // therefore runs before the list is destroyed.
    const auto noPresenter = qScopeGuard([] { ServiceAlert::setPresenter({}); });

    // Two transfers in flight, one made by the facade (which releases it),
    // one owned here; both wait for an answer.
    server.setHandler([](const auto&) { return TestHttpServer::Response::hold(); });
    // Created with new so that it can be deleted at a chosen moment, while both transfers are
    // waiting.
    auto* delegate = new RecordingDelegate;
    QPointer<KavoRequest> fromFacade
        = DSTevrin::requestWithUrl(server.baseUrl(), QStringLiteral("a"), {}, QStringLiteral("POST"), delegate);
    std::unique_ptr<KavoRequest> owned(
        KavoRequest::getRequestWithParams({}, "POST", KavoRequest::MultipartBody, delegate, server.baseUrl() + "b"));
    QSignalSpy ended(owned.get(), &KavoRequest::ended);
    owned->connect();
    // Both requests must be held by the server before the delegate goes, otherwise the
    // cancellation would not meet a running transfer.
    WAIT_EQ(server.heldCount(), 2);

    delete delegate;
    // Checked without running the event loop in between: deleting the delegate ends the owned
    // request at once, and exactly once.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(owned->loading());
    // The request drops its pointer to the delegate, so it cannot call into freed memory later.
    EXPECT_EQ(owned->delegate(), nullptr);
    EXPECT_FALSE(NetworkActivity::instance()->isNetworkActivityIndicatorVisible());
    WAIT_UNTIL(fromFacade.isNull());  // released by the facade
    // Answers that still come reach nobody; the cancelled request does not
    // start again.
    while (server.releaseHeld(TestHttpServer::Response::json("{\"msg\":\"late\"}"))) {}
    // A cancelled request stays ended. The short wait below gives a wrongly restarted transfer
    // time to reach the server, where the count would rise from 2 to 3.
    owned->connect();
    QTest::qWait(200);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();

    // A delegate that goes away inside a callback hears nothing more, and no
    // alert stands in for it.
    server.setHandler([](const auto&) { return TestHttpServer::Response::json("{\"msg\":\"shown?\"}"); });
    QStringList log;
    // Nobody else holds the new delegate; it deletes itself in its raw hook. The request is owned
    // here and must outlive that moment.
    std::unique_ptr<KavoRequest> last(KavoRequest::getRequestWithParams(
        {}, "POST", KavoRequest::MultipartBody, new VanishingDelegate(&log), server.baseUrl() + "c"));
    QSignalSpy lastEnded(last.get(), &KavoRequest::ended);
    last->connect();
    WAIT_EQ(lastEnded.count(), 1);
    // Leaves time for a second end or a late callback to appear before the final checks.
    QTest::qWait(50);
    EXPECT_EQ(lastEnded.count(), 1);
    // Only the raw hook was heard, although it asked to continue. The answer carries a "msg", so
    // treating the vanished delegate as if none had been given would have shown an alert.
    EXPECT_EQ(log, QStringList{"raw"});
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
}
