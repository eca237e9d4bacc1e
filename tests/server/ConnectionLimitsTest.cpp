// tevrin-server in a process of its own, under clients that try to make it
// hold descriptors, memory or cores: each test watches the process itself
// (its resident memory, its processor time) and checks that everyone else
// is still served.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/server/ServerHarness.h"
#include "tests/support/TestHome.h"

namespace {

// Under AddressSanitizer the server's resident memory holds the sanitizer's
// quarantine of freed blocks and its shadow, not what the server keeps: the
// memory bounds are checked in the plain build, the behaviour in both.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

const FieldList kList = {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"page", "1"}};

QByteArray rawPost(const QString& path, const QByteArray& body, const QByteArray& extra = {})
{
    return "POST /" + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + clientContentType()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

void spin(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// The server binary with options of the test's choosing and, where asked, a
// descriptor limit of its own.
class Child {
public:
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool start(const QStringList& options, rlim_t fileLimit = 0)
    {
        const QString db = qEnvironmentVariable("TEVRIN_TEST_DATABASE").isEmpty()
            ? QStringLiteral("sqlite:") + TestHome::path() + QStringLiteral("/limits-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db")
            : qEnvironmentVariable("TEVRIN_TEST_DATABASE");
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setChildProcessModifier([fileLimit] {
            if (fileLimit > 0) {
                const struct rlimit rl {
                    fileLimit, fileLimit
                };
                setrlimit(RLIMIT_NOFILE, &rl);
            }
        });
        // Every client here comes from loopback: shares per address only
        // where the test asks for them.
        QStringList shares;
        if (!options.contains(QStringLiteral("--max-per-address")))
            shares << QStringLiteral("--max-per-address") << QStringLiteral("1000000");
        if (!options.contains(QStringLiteral("--hash-per-client")))
            shares << QStringLiteral("--hash-per-client") << QStringLiteral("100000");
        for (const auto& [option, value] :
             {std::pair{"--writes", "open"}, std::pair{"--posts-per-account", "0"},
              std::pair{"--posts-per-address", "0"}, std::pair{"--registrations-per-address", "0"}})
            if (!options.contains(QLatin1String(option)))
                shares << QLatin1String(option) << QLatin1String(value);
        m_process.start(QStringLiteral(TEVRIN_SERVER_BINARY),
                        QStringList{"--listen", "127.0.0.1:0", "--database", db, "--access-key", kKey, "--quiet"}
                            + shares + options);
        if (!m_process.waitForStarted(30000))
            return false;
        static const QRegularExpression serving(QStringLiteral("serving http://127\\.0\\.0\\.1:(\\d+)/"));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_log += QString::fromUtf8(m_process.readAllStandardError());
            const auto m = serving.match(m_log);
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
            m_process.waitForReadyRead(100);
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    quint16 port() const { return m_port; }
    QString log() { return m_log += QString::fromUtf8(m_process.readAllStandardError()); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Resident memory, in MiB.
    double rssMib() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        return -1;
    }
    // Address space, in MiB.
    double vmMib() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').first().toDouble() / 1024.0;
        return -1;
    }
    // Processor time used so far, user and system, in seconds.
    double cpuSeconds() const
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

// One client connection driven from the test's event loop.
struct Client {
    // From `from` (another loopback address, standing for another client)
    // when given.
    explicit Client(quint16 port, const QHostAddress& from = {})
    {
        socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { got += socket->readAll(); });
        if (!from.isNull())
            socket->bind(from);
        socket->connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() const { return socket->state() == QAbstractSocket::ConnectedState; }
    // Sends the bytes and waits up to ms for an answer that holds `until`.
    bool ask(const QByteArray& bytes, const QByteArray& until, int ms)
    {
        got.clear();
        socket->write(bytes);
        QDeadlineTimer d(ms);
        while (!d.hasExpired() && !got.contains(until))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return got.contains(until);
    }
    std::unique_ptr<QTcpSocket> socket;
    QByteArray got;
    qsizetype sent = 0;
};

void tricklersAgainst(const QStringList& cap);

TEST(ConnectionLimits, TricklingClientsAreCutOffAndTheRestAreServed)
{
    // 300 connections that each send one byte every 200 ms, at a descriptor
    // limit of 256: without a deadline they stay forever and the server runs
    // out of descriptors. Once with the connection cap picked from the
    // limit, once with a cap asked for above it (held to what the
    // descriptors allow).
    for (const QStringList& cap : {QStringList{}, QStringList{"--max-connections", "1000"}}) {
        SCOPED_TRACE(cap.join(' ').toStdString());
        tricklersAgainst(cap);
    }
}

void tricklersAgainst(const QStringList& cap)
{
    Child server;
    ASSERT_TRUE(server.start(QStringList{"--seed", "20", "--request-timeout", "2"} + cap, 256))
        << server.log().toStdString();
    Client resident(server.port());
    const QByteArray listing = rawPost(ServerHarness::kList, clientMultipart(kList));
    ASSERT_TRUE(resident.ask(listing, "\"total\"", 5000));

    std::vector<std::unique_ptr<Client>> tricklers;
    for (int i = 0; i < 300; ++i)
        tricklers.push_back(std::make_unique<Client>(server.port()));
    const QByteArray stream = "POST /" + ServerHarness::kList.toUtf8()
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\nContent-Type: " + clientContentType() + "\r\n\r\n"
        + QByteArray(100000, 'x');
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto& t : tricklers)
            if (t->connected())
                t->socket->write(stream.mid(t->sent++, 1));
    });
    trickle.start(200);

    const double cpuBefore = server.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Other clients are answered all along. (A connection kept idle between
    // its requests gives way to new ones at the cap, so each comes anew, as
    // a client does when its kept connection was closed.)
    for (int round = 0; round < 6; ++round) {
        spin(500);
        Client other(server.port());
        EXPECT_TRUE(other.ask(listing, "\"total\"", 3000)) << "round " << round;
    }
    // A new client gets in once the tricklers' time is up.
    Client fresh(server.port());
    EXPECT_TRUE(fresh.ask("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", "ok\n", 15000));
    const double busy = (server.cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    EXPECT_LT(busy, 0.5) << "the server spun on the processor";
    trickle.stop();

    // Every trickler the server took in was answered 408 and closed.
    int answered = 0;
    for (auto& t : tricklers)
        answered += t->got.startsWith("HTTP/1.1 408 ");
    EXPECT_GT(answered, 100);
    EXPECT_TRUE(server.running());
}

TEST(ConnectionLimits, AnswersNeverReadDoNotPileUp)
{
    Child server;
    ASSERT_TRUE(server.start({"--seed", "200"})) << server.log().toStdString();
    Client other(server.port());
    const QByteArray listing = rawPost(ServerHarness::kList, clientMultipart(kList));
    ASSERT_TRUE(other.ask(listing, "\"total\"", 5000));
    const qsizetype answerSize = other.got.size();
    spin(300);
    const double base = server.rssMib();

    // A client that sends listing requests and reads none of the answers:
    // together they are far more than the server may hold for it.
    const int n = 20000;
    ASSERT_GT(double(n) * double(answerSize), 40.0 * 1024 * 1024);
    auto greedy = std::make_unique<QTcpSocket>();
    greedy->setReadBufferSize(1);
    greedy->connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(greedy->waitForConnected(5000));
    QByteArray all;
    for (int i = 0; i < n; ++i)
        all += listing;
    greedy->write(all);
    double peak = base;
    for (int i = 0; i < 40; ++i) {
        spin(100);
        peak = qMax(peak, server.rssMib());
    }
    if (kMemoryIsMeasurable) {
        EXPECT_LT(peak - base, 24.0) << "base " << base << " MiB";
    }
    // Everyone else is still served meanwhile.
    EXPECT_TRUE(other.ask(listing, "\"total\"", 5000));

    greedy->abort();
    greedy.reset();
    spin(1000);
    if (kMemoryIsMeasurable) {
        EXPECT_LT(server.rssMib() - base, 24.0) << "base " << base << " MiB, peak " << peak << " MiB";
    }
    EXPECT_TRUE(other.ask(listing, "\"total\"", 5000));
}

TEST(ConnectionLimits, UnfinishedBodiesAcrossConnectionsAreCapped)
{
    Child server;
    ASSERT_TRUE(server.start({"--max-buffered", "8"})) << server.log().toStdString();
    spin(300);
    const double base = server.rssMib();

    // 40 connections each 900 KB into a 1 MB body, one after the other.
    const QByteArray head = "POST /" + ServerHarness::kList.toUtf8()
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\nContent-Type: " + clientContentType() + "\r\n\r\n";
    std::vector<std::unique_ptr<Client>> uploads;
    double peak = base;
    for (int i = 0; i < 40; ++i) {
        uploads.push_back(std::make_unique<Client>(server.port()));
        WAIT_UNTIL_MS(uploads.back()->connected(), 5000);
        uploads.back()->socket->write(head + QByteArray(900000, 'x'));
        spin(50);
        peak = qMax(peak, server.rssMib());
    }
    spin(500);
    peak = qMax(peak, server.rssMib());
    if (kMemoryIsMeasurable) {
        EXPECT_LT(peak - base, 40.0) << "base " << base << " MiB";
    }

    // The newest were refused; the oldest are still waiting for their rest.
    int refused = 0;
    for (auto& u : uploads)
        refused += u->got.startsWith("HTTP/1.1 503 ");
    EXPECT_GE(refused, 28);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(uploads[size_t(i)]->got.isEmpty()) << i;
        EXPECT_TRUE(uploads[size_t(i)]->connected()) << i;
    }
    EXPECT_TRUE(uploads.back()->got.startsWith("HTTP/1.1 503 "));
    EXPECT_TRUE(uploads.back()->got.contains("application/json"));
    Client fresh(server.port());
    EXPECT_TRUE(fresh.ask("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", "ok\n", 5000));
}

TEST(ConnectionLimits, LoginFloodsGetABusyAnswerPastTheHashingQueue)
{
    Child server;
    ASSERT_TRUE(server.start({"--hash-cost", "interactive", "--hash-workers", "1", "--hash-queue", "2"}))
        << server.log().toStdString();
    // A number of its own: the store may be shared with other runs.
    const QString mobile
        = QStringLiteral("139%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10, QChar('0'));
    Client first(server.port());
    ASSERT_TRUE(first.ask(rawPost(ServerHarness::kRegister, clientMultipart({{"mobile", mobile}, {"passwd", "pw"}}),
                                  "Connection: close\r\n"),
                          "\r\n\r\n0", 30000));
    const double base = server.rssMib();

    // Twelve logins at once: one hashes, two wait, the rest are told at once.
    const QByteArray login
        = rawPost(ServerHarness::kLogin, clientMultipart({{"authkey", kKey}, {"mobile", mobile}, {"passwd", "pw"}}));
    std::vector<std::unique_ptr<Client>> logins;
    for (int i = 0; i < 12; ++i)
        logins.push_back(std::make_unique<Client>(server.port()));
    for (auto& c : logins)
        WAIT_UNTIL_MS(c->connected(), 5000);
    for (auto& c : logins)
        c->socket->write(login);
    double peak = base;
    int busy = 0, success = 0, busyBeforeFirstSuccess = -1;
    QDeadlineTimer deadline(60000);
    while (busy + success < 12 && !deadline.hasExpired()) {
        spin(20);
        peak = qMax(peak, server.rssMib());
        busy = success = 0;
        for (auto& c : logins) {
            const qsizetype body = c->got.indexOf("\r\n\r\n") + 4;
            busy += c->got.startsWith("HTTP/1.1 503 ") && body > 3 && body < c->got.size()
                && !QChar(c->got.at(body)).isDigit();
            success += c->got.startsWith("HTTP/1.1 200 ") && c->got.endsWith("\r\n\r\n0");
        }
        if (success > 0 && busyBeforeFirstSuccess < 0)
            busyBeforeFirstSuccess = busy;
    }
    EXPECT_EQ(success, 3);
    EXPECT_EQ(busy, 9);
    // The busy answers come at once, before the hashing ones.
    EXPECT_EQ(busyBeforeFirstSuccess, 9);
    // One hashing thread: one hash's memory at a time.
    if (kMemoryIsMeasurable) {
        EXPECT_LT(peak - base, 160.0) << "base " << base << " MiB";
    }
    // And the next login, with the queue empty again, is checked.
    Client later(server.port());
    EXPECT_TRUE(later.ask(login, "\r\n\r\n0", 30000));
}

const QHostAddress kClientA(QStringLiteral("127.0.0.2"));
const QHostAddress kClientB(QStringLiteral("127.0.0.3"));

TEST(ConnectionLimits, OneAddressHoldsAtMostItsShareOfConnections)
{
    Child server;
    ASSERT_TRUE(server.start({"--max-per-address", "8"})) << server.log().toStdString();
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 20; ++i)
        flood.push_back(std::make_unique<Client>(server.port(), kClientA));
    spin(1000);
    int open = 0;
    for (auto& c : flood)
        open += c->connected();
    EXPECT_EQ(open, 8);
    // Another address is let in and served.
    Client other(server.port(), kClientB);
    EXPECT_TRUE(other.ask("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", "ok\n", 5000));
    // Once the first address lets go, it may connect again.
    flood.clear();
    spin(500);
    Client again(server.port(), kClientA);
    EXPECT_TRUE(again.ask("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", "ok\n", 5000));
}

TEST(ConnectionLimits, PastTheBufferLimitTheClientHoldingTheMostGivesWay)
{
    Child server;
    ASSERT_TRUE(server.start({"--max-buffered", "8"})) << server.log().toStdString();
    const QByteArray head = "POST /" + ServerHarness::kList.toUtf8()
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\nContent-Type: " + clientContentType() + "\r\n\r\n";
    auto upload = [&](const QHostAddress& from) {
        auto c = std::make_unique<Client>(server.port(), from);
        EXPECT_TRUE(QTest::qWaitFor([&c] { return c->connected(); }, 5000));
        c->socket->write(head + QByteArray(900000, 'x'));
        spin(100);
        return c;
    };
    // One client holds eight bodies of nearly 1 MB, under the limit; then
    // another starts two.
    std::vector<std::unique_ptr<Client>> a, b;
    for (int i = 0; i < 8; ++i)
        a.push_back(upload(kClientA));
    spin(300);
    for (auto& c : a)
        ASSERT_TRUE(c->got.isEmpty());
    for (int i = 0; i < 2; ++i)
        b.push_back(upload(kClientB));
    spin(500);
    int refused = 0;
    for (auto& c : a)
        refused += c->got.startsWith("HTTP/1.1 503 ");
    EXPECT_GE(refused, 1);
    for (auto& c : b) {
        EXPECT_TRUE(c->got.isEmpty()) << c->got.left(40).toStdString();
        EXPECT_TRUE(c->connected());
    }
}

TEST(ConnectionLimits, AnAnnouncedBodyTakesNoMemoryBeforeItArrives)
{
    Child server;
    ASSERT_TRUE(server.start({"--threads", "2"}, 4096)) << server.log().toStdString();
    spin(300);
    const double base = server.vmMib();
    // 600 heads announcing 1,000,000 bytes each, and no body.
    const QByteArray head = "POST /" + ServerHarness::kList.toUtf8()
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\nContent-Type: " + clientContentType() + "\r\n\r\n";
    std::vector<std::unique_ptr<Client>> heads;
    for (int i = 0; i < 600; ++i)
        heads.push_back(std::make_unique<Client>(server.port()));
    for (auto& c : heads) {
        WAIT_UNTIL_MS(c->connected(), 5000);
        c->socket->write(head);
    }
    spin(1500);
    EXPECT_LT(server.vmMib() - base, 200.0) << "base " << base << " MiB";
    EXPECT_TRUE(server.running());
}

TEST(ConnectionLimits, ALoginFloodFromOneAddressLeavesRoomForOthers)
{
    Child server;
    ASSERT_TRUE(server.start(
        {"--hash-cost", "interactive", "--hash-workers", "1", "--hash-queue", "8", "--hash-per-client", "3"}))
        << server.log().toStdString();
    const QString mobile
        = QStringLiteral("139%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10, QChar('0'));
    Client first(server.port(), kClientB);
    ASSERT_TRUE(first.ask(rawPost(ServerHarness::kRegister, clientMultipart({{"mobile", mobile}, {"passwd", "pw"}}),
                                  "Connection: close\r\n"),
                          "\r\n\r\n0", 30000));
    const QByteArray login
        = rawPost(ServerHarness::kLogin, clientMultipart({{"authkey", kKey}, {"mobile", mobile}, {"passwd", "pw"}}));
    // Twenty logins at once from one address, more than the pool and its
    // queue hold; then the owner's from another.
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 20; ++i)
        flood.push_back(std::make_unique<Client>(server.port(), kClientA));
    for (auto& c : flood)
        WAIT_UNTIL_MS(c->connected(), 5000);
    for (auto& c : flood)
        c->socket->write(login);
    spin(200);
    Client owner(server.port(), kClientB);
    EXPECT_TRUE(owner.ask(login, "\r\n\r\n0", 60000)) << owner.got.toStdString();
    QDeadlineTimer deadline(60000);
    int busy = 0, success = 0;
    while (busy + success < 20 && !deadline.hasExpired()) {
        spin(50);
        busy = success = 0;
        for (auto& c : flood) {
            busy += c->got.startsWith("HTTP/1.1 503 ");
            success += c->got.endsWith("\r\n\r\n0");
        }
    }
    EXPECT_EQ(success, 3);
    EXPECT_EQ(busy, 17);
}

}  // namespace
