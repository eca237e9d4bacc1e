/*
 * Drives the DSTevrin calls against a local HTTP server and checks both what travels over the wire
 * and how long the request objects live. The fixture points the configured account and market
 * servers at the test server, then puts the old configuration back. A test issues calls with a
 * delegate that records its callbacks, runs the event loop through waitUntil until that delegate
 * has finished, and then reads the server's record of the request. The waiting is essential: a
 * call returns while its transfer is still running, so reading the record straight away could show
 * an earlier request.
 */
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"
#include "tests/service/RecordingDelegate.h"
#include "tests/support/TestHttpServer.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

const QByteArray B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";

class DSTevrinTest : public ::testing::Test {
protected:
    // The configuration is shared by the whole process, so it is copied into saved before being
    // changed. The server is started first, because its base URL goes into the new configuration.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        saved = ServiceConfig::current();
        ServiceConfig c = saved;
        c.accountServer = server.baseUrl();
        // The base URL already ends in a slash, so the directory is appended without one. A call
        // for "x.ashx" then arrives as "/AjaxServices/x.ashx".
        c.marketServer = server.baseUrl() + "AjaxServices/";
        ServiceConfig::setCurrent(c);
    }
    void TearDown() override { ServiceConfig::setCurrent(saved); }

    TestHttpServer server;
    ServiceConfig saved;
};

}  // namespace

TEST_F(DSTevrinTest, EachEndpointPostsItsMultipartBodyToItsURL)
{
    using Call = void (*)(const QVariantMap&, KavoRequestDelegate*);
    struct Case {
        Call call;
        QByteArray target;
    } cases[] = {
        {&DSTevrin::userLogin, "/tevrin/api/user.php?action=login"},
        {&DSTevrin::userRegister, "/tevrin/api/user.php?action=reg"},
        {&DSTevrin::userPasswd, "/tevrin/api/user.php?action=passwd"},
        {&DSTevrin::posttoKavo, "/tevrin/api/post.php"},
        {&DSTevrin::list, "/AjaxServices/DuzuVavGetInformation.ashx"},
        {&DSTevrin::post, "/AjaxServices/DuzuVavInsertInformation.ashx"},
    };
    // QVariantMap iterates in key order, so "api" comes before "mobile" in the expected body
    // although it is listed second here.
    const QVariantMap params{{"mobile", "13800138000"}, {"api", "oldhouse"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        RecordingDelegate delegate;
        c.call(params, &delegate);
        ASSERT_TRUE(waitUntil([&] { return delegate.finished(); }));
        const TestHttpServer::Request r = server.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + B);
        // The expected body opens with one delimiter, and each part ends with the next one. The
        // last delimiter has no trailing "--", so the body stops with a plain delimiter line.
        EXPECT_EQ(r.body,
                  "--" + B + "\r\nContent-Disposition: form-data; name=\"api\"\r\n\r\noldhouse\r\n--" + B
                      + "\r\nContent-Disposition: form-data; name=\"mobile\"\r\n\r\n13800138000\r\n--" + B + "\r\n");
    }

    RecordingDelegate delegate;
    // With no parameters the body is not empty: the opening delimiter is still sent.
    DSTevrin::list({}, &delegate);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished(); }));
    EXPECT_EQ(server.lastRequest().body, "--" + B + "\r\n");
}

TEST_F(DSTevrinTest, RequestsAreReleasedAfterTheirLastCallback)
{
    struct Case {
        const char* label;
        TestHttpServer::Response response;
        // Makes the delegate's raw hook return true, which ends the request without
        // requestDidLoad. The three rows thus cover three different last callbacks: load, raw and
        // fail.
        bool rawStops;
    } cases[] = {
        {"loaded", TestHttpServer::Response::json("{}"), false},
        {"raw hook stops", TestHttpServer::Response::text("0"), true},
        {"failed", TestHttpServer::Response::close(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.setHandler([&](const auto&) { return c.response; });
        RecordingDelegate delegate;
        delegate.rawResult = c.rawStops;
        // A QPointer becomes null when its object is deleted, so the test can watch the release
        // without owning the request.
        QPointer<KavoRequest> request
            = DSTevrin::postRequestWithMethodName1("user.php?action=login", {}, KavoRequest::MultipartBody, &delegate);
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->loading());
        ASSERT_TRUE(waitUntil([&] { return delegate.finished(); }, 15000));
        EXPECT_TRUE(delegate.aliveInLastCallback);
        // The release is polled because it may follow the last callback by a turn of the event
        // loop; the check before it shows that the request was still alive inside that callback.
        EXPECT_TRUE(waitUntil([&] { return request.isNull(); }));
    }
}

TEST_F(DSTevrinTest, GenericBuilderGetsFromTheMarketSiteByDefault)
{
    RecordingDelegate delegate;
    // An empty base URL selects the configured market server. The expected query shows two more
    // rules: "api" is left out, and the name is percent-encoded from its GBK bytes, B5 B1 B9 E9,
    // not from UTF-8.
    QPointer<KavoRequest> request = DSTevrin::requestWithUrl(
        QString(), "x.ashx", {{"name", QStringLiteral("当归")}, {"api", "1"}}, "GET", &delegate);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished(); }));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/AjaxServices/x.ashx?name=%B5%B1%B9%E9");
    EXPECT_TRUE(waitUntil([&] { return request.isNull(); }));

    RecordingDelegate other;
    // A given base URL is joined to the path as it stands, so "other/" and "y" give "/other/y".
    // The POST body here is the form kind, "a=b", not multipart.
    DSTevrin::requestWithUrl(server.baseUrl() + "other/", "y", {{"a", "b"}}, "POST", &other);
    ASSERT_TRUE(waitUntil([&] { return other.finished(); }));
    EXPECT_EQ(server.lastRequest().target, "/other/y");
    EXPECT_EQ(server.lastRequest().body, "a=b");
}

TEST_F(DSTevrinTest, BackToBackCallsRunSideBySideAndReportInTheOrderTheyEnd)
{
    // The first call's answer waits until the second call has been answered.
    server.setHandler([&](const TestHttpServer::Request& r) {
        // The parameter value appears unencoded in the multipart body, so a plain search for
        // "slow" tells the two calls apart.
        return r.body.contains("slow") ? TestHttpServer::Response::hold()
                                       : TestHttpServer::Response::json("{\"which\":\"fast\"}");
    });
    struct Order : KavoRequestDelegate {
        QStringList seen;
        void requestDidLoad(KavoRequest*, const QVariant& result) override
        {
            seen << result.toMap().value("which").toString();
        }
    } delegate;
    DSTevrin::list({{"w", "slow"}}, &delegate);
    DSTevrin::list({{"w", "fast"}}, &delegate);
    // One result while the first call is still unanswered proves that the second did not queue
    // behind it.
    ASSERT_TRUE(waitUntil([&] { return delegate.seen.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    ASSERT_TRUE(server.releaseHeld(TestHttpServer::Response::json("{\"which\":\"slow\"}")));
    ASSERT_TRUE(waitUntil([&] { return delegate.seen.size() == 2; }));
    EXPECT_EQ(delegate.seen, (QStringList{"fast", "slow"}));
}

// Calls still running when the program ends: one whose screen is still
// there, one whose screen went first (its request is then let go of only by
// a deferred delete that no event loop runs any more). The end of this
// process releases both; under LeakSanitizer (scripts/sanitize-test.sh)
// nothing they made is left.
TEST_F(DSTevrinTest, CallsRunningWhenTheProgramEndsAreReleased)
{
    server.setHandler([](const auto&) { return TestHttpServer::Response::hold(); });
    static RecordingDelegate staying;  // outlives the test, as a screen outlives its calls
    DSTevrin::userLogin({{"mobile", "13800138000"}}, &staying);
    // Declared outside the block so that it can still be examined after the delegate has gone.
    QPointer<KavoRequest> orphan;
    {
        RecordingDelegate leaving;
        orphan = DSTevrin::postRequestWithMethodName("DuzuVavGetInformation.ashx", {}, KavoRequest::MultipartBody,
                                                     &leaving);
        // Waits until both calls are held by the server, so the delegate leaves the block while
        // its request is truly in flight.
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
    }
    ASSERT_TRUE(orphan);  // cancelled, its delete deferred
    EXPECT_FALSE(orphan->loading());
    EXPECT_FALSE(staying.finished());
}

// A connection that closes (or is reset) once the request is read, before
// any answer: Qt's HTTP layer would send the request again on a new one.
// The account server's calls and the post insert reach the server once, and
// the call fails once.
TEST_F(DSTevrinTest, CallsThatChangeSomethingAreNotSentAgainWhenTheConnectionDrops)
{
    using Call = void (*)(const QVariantMap&, KavoRequestDelegate*);
    // The paths carry no query because they are compared with path(), not with the full target.
    const struct {
        Call call;
        QByteArray path;
    } calls[] = {
        {&DSTevrin::userLogin, "/tevrin/api/user.php"},
        {&DSTevrin::userRegister, "/tevrin/api/user.php"},
        {&DSTevrin::userPasswd, "/tevrin/api/user.php"},
        {&DSTevrin::posttoKavo, "/tevrin/api/post.php"},
        {&DSTevrin::post, "/AjaxServices/DuzuVavInsertInformation.ashx"},
    };
    for (const bool reset : {false, true}) {
        server.setHandler([reset](const auto&) {
            return reset ? TestHttpServer::Response::reset() : TestHttpServer::Response::close();
        });
        for (const auto& c : calls) {
            SCOPED_TRACE(c.path.toStdString() + (reset ? ", reset" : ", closed"));
            // The server keeps its list of requests across the loop, so each call is judged by the
            // growth of that list: a repeat would make the difference 2.
            const qsizetype before = server.requests().size();
            RecordingDelegate delegate;
            c.call({{"mobile", "13800138000"}, {"passwd", "p"}}, &delegate);
            ASSERT_TRUE(waitUntil([&] { return delegate.finished(); }, 15000));
            EXPECT_EQ(delegate.calls.count("fail"), 1);
            // Transfer marks a call that got no complete answer, as opposed to ErrorStatus for an
            // answer with an error status.
            EXPECT_EQ(delegate.error.kind, KavoError::Kind::Transfer);
            // Anything Qt would still send arrives within this.
            waitUntil([] { return false; }, 300);
            EXPECT_EQ(server.requests().size() - before, 1);
            EXPECT_EQ(server.lastRequest().path(), c.path);
        }
    }
}
