// What a client can make the server read, hold and wait for: the size of a
// head, the time a head and a request may take, a full connection table, a
// client that half-closes, and whose X-Forwarded-For is believed.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/server/ServerHarness.h"

namespace {

// These are the form fields of a listing call, while ServerHarness::kList is the path it is posted
// to; both names appear side by side in the tests below.
const FieldList kList = {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"page", "1"}};
// Without a Connection header HTTP/1.1 keeps the connection open, so a close seen after this
// request is the server's own decision.
const QByteArray kHealthz = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";

// The text in extra lands between Content-Length and the blank line that ends the head, so it must
// consist of whole header lines, each with its own CRLF. The path is given without its leading
// slash.
QByteArray rawPost(const QString& path, const QByteArray& body, const QByteArray& extra = {})
{
    return "POST /" + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + clientContentType()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// With valueSize 3900 each line takes 3913 bytes: 11 for the name and colon, the value, and CRLF.
// Four lines make 15652 bytes, which leaves room for the usual three headers below 16384; five
// make 19565 and go past it.
QByteArray headers(int n, qsizetype valueSize = 1)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "X-Extra-" + QByteArray::number(i) + ": " + QByteArray(valueSize, 'v') + "\r\n";
    return out;
}

// Cuts at the first blank line, so it suits an exchange with a single answer; with pipelined
// answers the later heads would be part of the result.
QByteArray bodyOf(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// A plain socket: writes, shuts its sending side when asked, and reads until
// the server closes (*closed) or the time is up.
QByteArray halfClosedExchange(quint16 port, const QByteArray& bytes, int timeoutMs, bool* closed = nullptr)
{
    // Everything here blocks without running Qt's event loop, so the answer can only come from a
    // server that does not depend on this thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The text returned matches no status line, so the caller's check fails and prints it as the
    // reason.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return "(no connection)";
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        // A failed send does not end the exchange: the server may have answered already, and that
        // answer is still read below.
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at the deadline again even when the server
        // stays silent.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the server's orderly close and a negative result an error such as a reset; both
        // count as closed. *closed is only ever set to true, so the caller has to start it at
        // false.
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        got.append(buf, n);
    }
    ::close(fd);
    return got;
}

class HttpLimits : public ::testing::Test {
protected:
    void start()
    {
        // Longer than the 10 s the exchanges below allow, so a connection seen closing within them
        // was not closed for being idle.
        h.config.idleTimeoutMs = 20000;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
    }
    ServerHarness h;
};

// Each case sends its request and a second one in the same bytes. The number of status lines in
// what comes back tells whether the server went on to read the second.
TEST_F(HttpLimits, HeadsPastTheLimitsAreRefusedAndNothingAfterIsRead)
{
    start();
    // The cases sit just on either side of each limit. 97 extra headers and the usual three make
    // 100 lines, 98 make 101. A request line has 22 bytes around its filler, so 8150 gives 8172,
    // below 8192, and 8200 gives 8222, above it.
    const QByteArray body = clientMultipart(kList);
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray status;  // empty: answered
    };
    // The listing's own head has three lines (Host, Content-Type, Content-Length).
    const QList<Case> cases = {
        {"100 header lines", rawPost(ServerHarness::kList, body, headers(97)), {}},
        {"101 header lines", rawPost(ServerHarness::kList, body, headers(98)), "431"},
        {"148 extra headers", rawPost(ServerHarness::kList, body, headers(148)), "431"},
        {"a header block of 16 KiB", rawPost(ServerHarness::kList, body, headers(4, 3900)), {}},
        {"a header block over 16 KiB", rawPost(ServerHarness::kList, body, headers(5, 3900)), "431"},
        {"one header line of 100 KB", rawPost(ServerHarness::kList, body, headers(1, 100000)), "431"},
        {"a request line of 8 KiB", "GET /healthz?" + QByteArray(8150, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", {}},
        {"a request line over 8 KiB", "GET /healthz?" + QByteArray(8200, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
        {"a request line of 70 KB", "GET /healthz?" + QByteArray(70000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
    };
    // The request after it closes the connection when it is read.
    const QByteArray next = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (const Case& c : cases) {
        bool closed = false;
        const QByteArray got = h.rawExchange(c.bytes + next, 10000, &closed);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << c.what << ": " << got.left(60).toStdString();
            EXPECT_TRUE(got.endsWith("ok\n")) << c.what;
            // One status line for the case and one for the request after it; the "ok" at the end
            // is the body of the second.
            EXPECT_EQ(got.count("HTTP/1.1 "), 2) << c.what;
        } else {
            EXPECT_TRUE(got.startsWith("HTTP/1.1 " + c.status + " ")) << c.what << ": " << got.left(60).toStdString();
            EXPECT_EQ(got.count("HTTP/1.1 "), 1) << c.what << ": a request after it was read";
            // Closing matters as much as the status: on a connection left open, the unread rest
            // could be taken for a new request.
            EXPECT_TRUE(closed) << c.what;
        }
    }
    // A registration hidden in the body of a head cut short is never read.
    const QByteArray registration
        = rawPost(ServerHarness::kRegister, clientMultipart({{"mobile", "13912340000"}, {"passwd", "smuggled"}}));
    // The 148 extra lines come before Content-Length, so the limit is passed before the body's
    // length is known. A server that went on reading from there would meet the registration as a
    // request of its own.
    const QByteArray hiding = "POST /healthz HTTP/1.1\r\nHost: x\r\n" + headers(148)
        + "Content-Length: " + QByteArray::number(registration.size()) + "\r\n\r\n" + registration;
    EXPECT_TRUE(h.rawExchange(hiding, 3000).startsWith("HTTP/1.1 431 "));
    // A number already registered is answered "3", so "0" for the same number shows that the
    // hidden registration never took effect.
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", "13912340000"}, {"passwd", "mine"}}).text(), "0");
}

TEST_F(HttpLimits, AHalfClosedClientGetsItsAnswer)
{
    start();
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray answer;
    };
    // Each ending is tied to its case: the listing of an empty store ends in a total of 0, and the
    // registration's includes the blank line, so its body must be exactly "0".
    const QList<Case> cases = {
        {"the listing", rawPost(ServerHarness::kList, clientMultipart(kList)), "\"total\":0}"},
        {"a registration (hashed on its own pool)",
         rawPost(ServerHarness::kRegister, clientMultipart({{"mobile", "13912345678"}, {"passwd", "pw"}})),
         "\r\n\r\n0"},
        {"two pipelined requests", "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" + kHealthz, "ok\n"},
    };
    for (const Case& c : cases) {
        bool closed = false;
        const QByteArray got = halfClosedExchange(h.port(), c.bytes, 10000, &closed);
        EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << c.what << ": " << got.left(60).toStdString();
        // Nothing more can come: the server closes once it has answered.
        EXPECT_TRUE(closed) << c.what;
        EXPECT_TRUE(got.endsWith(c.answer)) << c.what << ": " << got.right(60).toStdString();
    }
    // The ending "ok" checked above would also fit a single answer, so the pipelined pair is sent
    // again and its answers are counted.
    EXPECT_EQ(halfClosedExchange(h.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" + kHealthz, 10000)
                  .count("HTTP/1.1 200 "),
              2);
}

// Builds its own harness for each run instead of using the fixture, because the time limits have
// to be in the configuration before the server starts.
TEST(HttpDeadlines, HeadsAndRequestsThatDoNotArriveInTimeAreAnsweredAndClosed)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        // True when the path already sent belongs to the listing. The 408 then carries JSON with
        // an errno; otherwise its body is plain text.
        bool market;
    };
    // Promises 1000 bytes of body; the body case sends 500 and stops. The head case drops the last
    // 10 bytes, which takes away the blank line but leaves the path readable.
    const QByteArray listHead = "POST /" + ServerHarness::kList.toUtf8()
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\nContent-Type: " + clientContentType() + "\r\n\r\n";
    struct Run {
        int headMs;
        int requestMs;
        QList<Case> cases;
    };
    // A head has its own, shorter time; a body the request's.
    const QList<Run> runs = {
        {400,
         60000,
         {{"a head cut short", "GET /healthz HTTP/1.1\r\nHost: x\r\n", false},
          {"a request line cut short", "GET /heal", false},
          {"a listing head cut short", listHead.left(listHead.size() - 10), true}}},
        {60000, 1000, {{"a listing body cut short", listHead + QByteArray(500, 'x'), true}}},
    };
    for (const Run& run : runs) {
        ServerHarness h;
        // The limit not being tested is 60 s in each run, far beyond the 10 s given to the
        // exchange, so the 408 must come from the other one.
        h.config.headTimeoutMs = run.headMs;
        h.config.requestTimeoutMs = run.requestMs;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        for (const Case& c : run.cases) {
            const QByteArray got = h.rawExchange(c.bytes, 10000);
            EXPECT_TRUE(got.startsWith("HTTP/1.1 408 Request Timeout\r\n"))
                << c.what << ": " << got.left(60).toStdString();
            EXPECT_TRUE(got.contains("Connection: close\r\n")) << c.what;
            if (c.market)
                EXPECT_EQ(QJsonDocument::fromJson(bodyOf(got)).object().value("errno").toInt(), 408) << c.what;
            else
                EXPECT_EQ(bodyOf(got), QStringLiteral("请求超时").toUtf8()) << c.what;
        }
        // The server must still serve a new client after the timeouts.
        EXPECT_EQ(h.get("healthz").text(), "ok\n");
    }
}

TEST_F(HttpLimits, AFullTableShedsIdleConnectionsFirstThenTheOldestUnfinished)
{
    h.config.maxConnections = 4;
    start();
    // The steps below count on exactly four places, so the limit in force is checked and not just
    // the one configured.
    ASSERT_EQ(h.server()->connectionLimit(), 4);
    // flush hands the bytes to the system at once; otherwise they could wait until the event loop
    // next runs. The lambda returns a value, so it can use EXPECT but not ASSERT.
    auto connect = [this](const QByteArray& bytes) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, h.port());
        EXPECT_TRUE(s->waitForConnected(5000));
        s->write(bytes);
        s->flush();
        return s;
    };
    // Lets time pass while the client sockets on this thread still get their events, without which
    // they would not notice a close.
    auto pump = [](int ms) {
        QDeadlineTimer d(ms);
        while (!d.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    };
    const QByteArray whole = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray part = "GET /healthz HTTP/1.1\r\nHost";
    // Reading everything empties the buffer, so a later check on the same socket cannot succeed on
    // an old answer.
    auto answered = [](QTcpSocket* s) {
        return QTest::qWaitFor([s] { return s->bytesAvailable() > 0; }, 5000) && s->readAll().endsWith("ok\n");
    };
    // The numbers are places in the vector, which follow the order of connecting and stay fixed,
    // since closed sockets are kept in it.
    auto expectOpen = [](const std::vector<std::unique_ptr<QTcpSocket>>& open, QList<size_t> which) {
        for (size_t i : which)
            EXPECT_EQ(open[i]->state(), QAbstractSocket::ConnectedState) << "connection " << i;
    };
    // One connection answered and kept idle, then three that each hold a
    // head not yet complete, oldest first.
    std::vector<std::unique_ptr<QTcpSocket>> open;
    open.push_back(connect(whole));
    EXPECT_TRUE(answered(open[0].get()));
    for (int i = 0; i < 3; ++i) {
        open.push_back(connect(part));
        // Waiting for the server's own count, 2, 3 and then 4, makes sure each client is accepted
        // before the next connects. The pause after it sets their ages apart, so that "oldest" has
        // one clear meaning.
        WAIT_EQ_MS(h.server()->openConnections(), i + 2, 5000);
        pump(30);
    }
    // A new client: the idle connection makes room, not the unfinished ones.
    open.push_back(connect(whole));
    EXPECT_TRUE(answered(open[4].get()));
    WAIT_UNTIL_MS(open[0]->state() == QAbstractSocket::UnconnectedState, 5000);
    expectOpen(open, {1, 2, 3, 4});
    // The one just answered idles now: it goes next.
    open.push_back(connect(whole));
    EXPECT_TRUE(answered(open[5].get()));
    WAIT_UNTIL_MS(open[4]->state() == QAbstractSocket::UnconnectedState, 5000);
    expectOpen(open, {1, 2, 3, 5});
    // With none idle, the oldest unfinished one gives way.
    open[5]->write(part);
    open[5]->flush();
    pump(100);
    open.push_back(connect(whole));
    EXPECT_TRUE(answered(open[6].get()));
    WAIT_UNTIL_MS(open[1]->state() == QAbstractSocket::UnconnectedState, 5000);
    expectOpen(open, {2, 3, 5, 6});
}

// Five wrong passwords close a number's logins for the client address they
// came from; whose address that is depends on whether the peer may say.
TEST(HttpForwarding, XForwardedForIsBelievedOnlyFromATrustedProxy)
{
    // Returns only the body: "0" for a login that succeeds, "3" for a wrong password and equally
    // for a number that is closed.
    auto login = [](ServerHarness& h, const QString& password, const QByteArray& forwardedFor) {
        const QByteArray answer = h.rawExchange(
            rawPost(ServerHarness::kLogin,
                    clientMultipart({{"authkey", kKey}, {"mobile", "13912345678"}, {"passwd", password}}),
                    "Connection: close\r\nX-Forwarded-For: " + forwardedFor + "\r\n"),
            10000);
        return bodyOf(answer);
    };
    // Both rounds send the same requests from loopback. Only the first configures a network that
    // contains it, so any difference in the answers comes from trusting the header. Each round has
    // its own server, so failures do not carry over.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "from a trusted proxy" : "from an untrusted peer");
        ServerHarness h;
        if (trusted)
            h.config.trustedProxies = {QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8"))};
        else
            h.config.trustedProxies = {QHostAddress::parseSubnet(QStringLiteral("192.0.2.0/24"))};
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", "13912345678"}, {"passwd", "right"}}).text(), "0");
        // The proxy appends the address it got the request from; what the
        // client wrote before that is its own claim.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(login(h, "wrong", "198.51.100.9, 203.0.113.1"), "3");
        // The right password is refused too, which proves the lockout. The header now lacks the
        // client's own claim, so the failures must have been counted under the last address.
        EXPECT_EQ(login(h, "right", "203.0.113.1"), "3");
        // Another client behind the proxy is not locked out, unless the
        // header was not believed and everyone is the peer.
        EXPECT_EQ(login(h, "right", "203.0.113.2"), trusted ? "0" : "3");
        EXPECT_EQ(login(h, "right", "198.51.100.9, 203.0.113.2"), trusted ? "0" : "3");
    }
}

TEST(HttpForwarding, TheClientIsTheLastAddressThatIsNoTrustedProxy)
{
    ServerConfig c;
    c.trustedProxies = {QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
                        QHostAddress::parseSubnet(QStringLiteral("::1/128"))};
    const QHostAddress proxy(QStringLiteral("10.1.2.3"));
    const QHostAddress stranger(QStringLiteral("192.0.2.7"));
    struct Case {
        QHostAddress peer;
        QByteArray header;
        QString client;
    };
    const QList<Case> cases = {
        {proxy, "203.0.113.5", "203.0.113.5"},
        {proxy, "198.51.100.1, 203.0.113.5", "203.0.113.5"},
        {proxy, "203.0.113.5, 10.9.9.9", "203.0.113.5"},
        {proxy, "2001:db8::1", "2001:db8::1"},
        {proxy, "::ffff:203.0.113.5", "203.0.113.5"},
        {proxy, "", "10.1.2.3"},
        {proxy, "not an address", "10.1.2.3"},
        {proxy, "203.0.113.5, garbage, 10.9.9.9", "10.9.9.9"},
        {QHostAddress(QStringLiteral("::1")), "203.0.113.5", "203.0.113.5"},
        {stranger, "203.0.113.5", "192.0.2.7"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.clientBehind(k.peer, k.header).toString(), k.client) << k.header.toStdString();
    // With no trusted proxies configured, even the address used as proxy above is an ordinary peer
    // and its header has no effect.
    ServerConfig none;
    EXPECT_EQ(none.clientBehind(proxy, "203.0.113.5"), proxy);
}

}  // namespace
