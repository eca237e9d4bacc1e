// How requests are framed on one connection: where a request ends, when the
// connection closes after an answer, and how many requests it may carry.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tests/server/ServerHarness.h"

namespace {

const FieldList kList = {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"page", "1"}};
// A request that must never be answered when it hides in the body of one
// before it.
const QByteArray kSmuggled = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";

QByteArray listHead(const QByteArray& version, const QByteArray& extraHeaders)
{
    return "POST /" + ServerHarness::kList.toUtf8() + " " + version
        + "\r\nHost: x\r\nContent-Type: " + clientContentType() + "\r\n" + extraHeaders + "\r\n";
}

QByteArray chunked(const QByteArray& body)
{
    return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

class HttpFraming : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Long enough that a connection left open shows as still open.
        h.config.idleTimeoutMs = 20000;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
    }
    ServerHarness h;
};

TEST_F(HttpFraming, AmbiguousLengthsAreRefusedAndTheConnectionClosed)
{
    const QByteArray body = clientMultipart(kList);
    const QByteArray n = QByteArray::number(body.size());
    const QByteArray shorter = QByteArray::number(body.size() - 10);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool refused;
        // A length that is no number is refused by the HTTP library itself,
        // in its own words rather than in the family's form.
        bool inFamilyForm = true;
    };
    const QList<Case> cases = {
        {"two different lengths",
         listHead("HTTP/1.1", "Content-Length: " + shorter + "\r\nContent-Length: " + n + "\r\n") + body, true},
        {"a list of lengths", listHead("HTTP/1.1", "Content-Length: " + n + ", " + n + "\r\n") + body, true, false},
        {"a length that is not a number", listHead("HTTP/1.1", "Content-Length: +" + n + "\r\n") + body, true, false},
        {"a length and chunks",
         listHead("HTTP/1.1", "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n") + chunked(body), true},
        {"an unknown coding", listHead("HTTP/1.1", "Transfer-Encoding: gzip\r\n") + body, true},
        {"chunks under another coding", listHead("HTTP/1.1", "Transfer-Encoding: chunked, gzip\r\n") + chunked(body),
         true},
        {"two coding headers",
         listHead("HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + chunked(body), true},
        // A coding the HTTP library would not take as chunks, though trimmed
        // it reads so.
        {"chunked and a space", listHead("HTTP/1.1", "Transfer-Encoding: chunked \r\n") + chunked(body), true},
        {"chunked and a tab", listHead("HTTP/1.1", "Transfer-Encoding: chunked\t\r\n") + chunked(body), true},
        {"chunked and a VT", listHead("HTTP/1.1", "Transfer-Encoding: chunked\v\r\n") + chunked(body), true},
        {"chunked and a FF", listHead("HTTP/1.1", "Transfer-Encoding: chunked\f\r\n") + chunked(body), true},
        // Heads a proxy in front may read otherwise.
        {"a space before the colon", listHead("HTTP/1.1", "Content-Length : " + n + "\r\n") + body, true},
        {"a tab before the colon", listHead("HTTP/1.1", "Content-Length\t: " + n + "\r\n") + body, true},
        {"a bare CR in a value", listHead("HTTP/1.1", "Content-Length: " + n + "\r\nX-A: a\rb\r\n") + body, true},
        {"two hosts", listHead("HTTP/1.1", "Content-Length: " + n + "\r\nHost: y\r\n") + body, true},
        // Not ambiguous: the same length twice, or chunks alone.
        {"the same length twice",
         listHead("HTTP/1.1", "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n") + body, false},
        {"chunks", listHead("HTTP/1.1", "Transfer-Encoding: Chunked\r\n") + chunked(body), false},
        // Chunks then a trailer that could read as a request of its own.
        {"chunks and a trailer",
         listHead("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + chunked(body).chopped(2) + "X: y\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        bool closed = false;
        const QByteArray got = h.rawExchange(c.bytes + kSmuggled, 1500, &closed);
        if (c.refused) {
            EXPECT_TRUE(got.startsWith("HTTP/1.1 400 ")) << c.what << ": " << got.left(60).toStdString();
            const QByteArray json = got.mid(got.indexOf("\r\n\r\n") + 4);
            if (c.inFamilyForm) {
                EXPECT_EQ(QJsonDocument::fromJson(json).object().value("errno").toInt(), 400) << c.what;
            }
            EXPECT_FALSE(got.contains("ok\n")) << c.what << ": a request after it was read";
            EXPECT_TRUE(closed) << c.what;
        } else {
            EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << c.what << ": " << got.left(60).toStdString();
            // Chunks end where they say (a trailer included), so the request
            // after them is the next one on the same connection.
            EXPECT_TRUE(got.contains("ok\n")) << c.what;
            EXPECT_EQ(got.count("HTTP/1.1 "), 2) << c.what;
            EXPECT_FALSE(closed) << c.what;
        }
    }
}

TEST_F(HttpFraming, ConnectionCloseAndHttp10EndTheConnection)
{
    const QByteArray body = clientMultipart(kList);
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool closes;
    };
    const QList<Case> cases = {
        {"HTTP/1.0", listHead("HTTP/1.0", length) + body, true},
        {"HTTP/1.0 with keep-alive", listHead("HTTP/1.0", length + "Connection: Keep-Alive\r\n") + body, false},
        {"close after another header",
         listHead("HTTP/1.1", length + "Connection: keep-alive\r\nAccept: */*\r\nConnection: close\r\n") + body, true},
        {"close in a list", listHead("HTTP/1.1", length + "Connection: TE, Close\r\n") + body, true},
        {"HTTP/1.1", listHead("HTTP/1.1", length) + body, false},
    };
    for (const Case& c : cases) {
        bool closed = false;
        const QByteArray got = h.rawExchange(c.bytes + kSmuggled, 1500, &closed);
        EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << c.what << ": " << got.left(60).toStdString();
        EXPECT_EQ(closed, c.closes) << c.what;
        EXPECT_EQ(got.contains("ok\n"), !c.closes) << c.what;
        // Header names and connection options are case-insensitive.
        const QByteArray head = got.left(got.indexOf("\r\n\r\n")).toLower();
        EXPECT_EQ(head.contains("connection: close"), c.closes) << c.what;
        EXPECT_EQ(head.contains("connection: keep-alive"), c.bytes.contains("HTTP/1.0") && !c.closes) << c.what;
    }
}

TEST_F(HttpFraming, ManySmallPipelinedRequestsAreAllAnswered)
{
    // Written at once, together far over the byte limit of one request.
    const QByteArray one
        = listHead("HTTP/1.1", "Content-Length: " + QByteArray::number(clientMultipart(kList).size()) + "\r\n")
        + clientMultipart(kList);
    const int n = 4000;
    QByteArray bytes;
    for (int i = 0; i < n - 1; ++i)
        bytes += one;
    bytes += listHead("HTTP/1.1",
                      "Connection: close\r\nContent-Length: " + QByteArray::number(clientMultipart(kList).size())
                          + "\r\n")
        + clientMultipart(kList);
    ASSERT_GT(bytes.size(), 2 * TevrinServer::connectionByteLimit);
    const QByteArray got = h.rawExchange(bytes, 60000);
    EXPECT_EQ(got.count("HTTP/1.1 200 "), n);
    EXPECT_EQ(got.count("HTTP/1.1 "), n);
}

TEST_F(HttpFraming, ARequestOverTheLimitIsRefusedInItsFamilysForm)
{
    // The head announces 8 MB; past the limit the server answers without
    // reading the rest and closes.
    for (const QString& path : {ServerHarness::kList, ServerHarness::kLogin}) {
        const QByteArray head = "POST /" + path.toUtf8()
            + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + clientContentType() + "\r\nContent-Length: 8000000\r\n\r\n";
        const QByteArray got = h.rawExchange(head + QByteArray(TevrinServer::connectionByteLimit + 100000, 'x'), 20000);
        ASSERT_TRUE(got.startsWith("HTTP/1.1 413 ")) << path.toStdString() << ": " << got.left(80).toStdString();
        const QByteArray answer = got.mid(got.indexOf("\r\n\r\n") + 4);
        if (path == ServerHarness::kList) {
            EXPECT_TRUE(got.contains("Content-Type: application/json; charset=utf-8"));
            EXPECT_EQ(QJsonDocument::fromJson(answer).object().value("errno").toInt(), 413);
        } else {
            EXPECT_TRUE(got.contains("Content-Type: text/plain; charset=utf-8"));
            ASSERT_FALSE(answer.isEmpty());
            EXPECT_FALSE(QChar(answer.at(0)).isDigit());
        }
    }
    EXPECT_EQ(h.get("healthz").text(), "ok\n");
}

}  // namespace
