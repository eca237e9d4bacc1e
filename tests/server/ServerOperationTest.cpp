// tevrin-server as an operator runs it, in a process of its own: its
// version, its readiness under a service manager, SIGHUP, its log lines and
// what it says when the store refuses it.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/PgTestDatabase.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestHome.h"

namespace {

int getStatus(const QString& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* r = nam.get(QNetworkRequest(QUrl(url)));
    if (!r->isFinished())
        QSignalSpy(r, &QNetworkReply::finished).wait(30000);
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r->deleteLater();
    return status;
}

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A service manager's notification socket (a datagram socket, as systemd's
// NOTIFY_SOCKET), collecting what the server tells it.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(qMin<qsizetype>(name.size(), 100)));
        ::unlink(name.constData());
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    bool isBound() const { return m_bound; }
    QString path() const { return m_path; }
    // Everything received so far, one message a line.
    QString received()
    {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            m_received += QString::fromUtf8(buffer, n) + u'\n';
        return m_received;
    }

private:
    QString m_path;
    QString m_received;
    int m_fd = -1;
    bool m_bound = false;
};

TEST(ServerOperation, VersionIsTheProjectsVersion)
{
    for (const char* option : {"--version", "-V"}) {
        QProcess p;
        p.start(QStringLiteral(TEVRIN_SERVER_BINARY), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << option;
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray("tevrin-server " TEVRIN_PROJECT_VERSION "\n")) << option;
    }
}

TEST(ServerOperation, TellsTheServiceManagerItIsReadyOnceItServesAndWhenItStops)
{
    NotifySocket notify(TestHome::path() + QStringLiteral("/notify"));
    ASSERT_TRUE(notify.isBound());
    ServerProcess server;
    server.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), notify.path());
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    WAIT_UNTIL_MS(notify.received().contains(QStringLiteral("READY=1")), 30000);
    EXPECT_EQ(getStatus(server.baseUrl() + QStringLiteral("healthz")), 200);
    EXPECT_FALSE(notify.received().contains(QStringLiteral("STOPPING=1")));

    // A second server on the taken port never says it is ready.
    const QString port = QUrl(server.baseUrl()).toString(QUrl::RemoveScheme).section(u':', 1, 1).section(u'/', 0, 0);
    NotifySocket second(TestHome::path() + QStringLiteral("/notify2"));
    ServerProcess taken;
    taken.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), second.path());
    EXPECT_FALSE(taken.start({"--listen", "127.0.0.1:" + port}));
    EXPECT_EQ(taken.waitForExit(30000), 1);
    EXPECT_FALSE(second.received().contains(QStringLiteral("READY=1"))) << second.received().toStdString();

    server.stop();
    EXPECT_TRUE(notify.received().contains(QStringLiteral("STOPPING=1")));
}

TEST(ServerOperation, SighupReopensTheAccessLogAndKeepsServing)
{
    const QString accessLog = TestHome::path() + QStringLiteral("/access.log");
    NotifySocket notify(TestHome::path() + QStringLiteral("/notify-hup"));
    ServerProcess server;
    server.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), notify.path());
    ASSERT_TRUE(server.start({"--access-log", accessLog})) << server.log().toStdString();
    EXPECT_EQ(getStatus(server.baseUrl() + QStringLiteral("healthz")), 200);
    WAIT_UNTIL(readFile(accessLog).contains(QStringLiteral("GET /healthz 200")));

    // As logrotate does: move the file away, then SIGHUP.
    ASSERT_TRUE(QFile::rename(accessLog, accessLog + QStringLiteral(".1")));
    server.sendSignal(SIGHUP);
    WAIT_UNTIL_MS(server.log().contains(QStringLiteral("reloaded")), 30000);
    EXPECT_TRUE(notify.received().contains(QStringLiteral("RELOADING=1")));
    EXPECT_EQ(getStatus(server.baseUrl() + QStringLiteral("nowhere")), 404);
    WAIT_UNTIL(readFile(accessLog).contains(QStringLiteral("GET /nowhere 404")));
    EXPECT_TRUE(server.isRunning());

    const QString before = readFile(accessLog + QStringLiteral(".1"));
    EXPECT_TRUE(before.contains(QStringLiteral("GET /healthz 200")));
    EXPECT_FALSE(before.contains(QStringLiteral("/nowhere")));
    EXPECT_FALSE(readFile(accessLog).contains(QStringLiteral("/healthz")));
    // The access lines are in the file, not among the other messages.
    EXPECT_FALSE(server.log().contains(QStringLiteral("GET /healthz"))) << server.log().toStdString();
    server.stop();
    EXPECT_EQ(server.waitForExit(30000), 0);
}

// A throwaway certificate and key for 127.0.0.1 with this common name.
bool makeCertificate(const QString& commonName, const QString& cert, const QString& key)
{
    QProcess gen;
    gen.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj",
               "/CN=" + commonName});
    return gen.waitForFinished(60000) && gen.exitCode() == 0;
}

// The common name of the certificate a new connection is handed.
QString servedName(quint16 port)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::QueryPeer);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(30000))
        return QStringLiteral("(no handshake: %1)").arg(socket.errorString());
    const QStringList names = socket.peerCertificate().subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QString() : names.first();
}

TEST(ServerOperation, SighupReloadsTheTlsCertificateForNewConnections)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed; no certificate to serve with";
    const QString dir = TestHome::path();
    const QString cert = dir + QStringLiteral("/tls.pem"), key = dir + QStringLiteral("/tls.key");
    ASSERT_TRUE(makeCertificate(QStringLiteral("first"), cert, key));
    ASSERT_TRUE(
        makeCertificate(QStringLiteral("renewed"), dir + QStringLiteral("/new.pem"), dir + QStringLiteral("/new.key")));
    ServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", cert, "--tls-key", key})) << server.log().toStdString();
    const quint16 port = quint16(QUrl(server.baseUrl()).port());
    EXPECT_EQ(servedName(port), QStringLiteral("first"));

    // Renewed in place, as certbot does, then SIGHUP.
    QFile::remove(cert);
    QFile::remove(key);
    ASSERT_TRUE(QFile::copy(dir + QStringLiteral("/new.pem"), cert));
    ASSERT_TRUE(QFile::copy(dir + QStringLiteral("/new.key"), key));
    server.sendSignal(SIGHUP);
    WAIT_UNTIL_MS(server.log().contains(QStringLiteral("reloaded the TLS certificate")), 30000);
    EXPECT_EQ(servedName(port), QStringLiteral("renewed"));

    // A key that is not the certificate's: the pair in use stays.
    QFile::remove(key);
    ASSERT_TRUE(makeCertificate(QStringLiteral("stray"), dir + QStringLiteral("/stray.pem"), key));
    server.sendSignal(SIGHUP);
    WAIT_UNTIL_MS(server.log().contains(QStringLiteral("certificate in use stays")), 30000);
    EXPECT_EQ(servedName(port), QStringLiteral("renewed"));
    EXPECT_TRUE(server.isRunning());
    server.stop();
    EXPECT_EQ(server.waitForExit(30000), 0);
}

TEST(ServerOperation, EveryLogLineStartsWithItsTimeAndLevel)
{
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    EXPECT_EQ(getStatus(server.baseUrl() + QStringLiteral("healthz")), 200);
    WAIT_UNTIL(server.log().contains(QStringLiteral("GET /healthz 200")));
    server.stop();
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (debug|info|warning|error) \\S"));
    const QStringList lines = server.log().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    for (const QString& l : lines)
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(server.log().contains(QStringLiteral(" info GET /healthz 200 ")));
}

// What a refused connection logs: PostgreSQL's own words, which tell a
// wrong password from a missing database, and never the password.
TEST(ServerOperation, AStoreThatRefusesIsNamedInTheDatabasesOwnWords)
{
    const QString admin = qEnvironmentVariable("TEVRIN_TEST_DATABASE");
    if (!PgTestDatabase::isPostgresUrl(admin))
        GTEST_SKIP() << "needs PostgreSQL (TEVRIN_TEST_DATABASE)";
    PgTestDatabase db(admin, QStringLiteral("tevrin_o"));
    ASSERT_TRUE(db.isValid()) << db.error().toStdString();
    const QUrl good(db.url());
    QUrl wrongPassword = good;
    wrongPassword.setPassword(QStringLiteral("Wrong-Secret-4711"));
    QUrl missing = good;
    missing.setPath(QStringLiteral("/tevrin_no_such_database"));

    struct Case {
        QUrl url;
        const char* said;
    };
    for (const Case& c : {Case{wrongPassword, "password authentication failed"},
                          Case{missing, "database \"tevrin_no_such_database\" does not exist"}}) {
        ServerProcess server;
        EXPECT_FALSE(server.start({"--database", c.url.toString()}));
        EXPECT_EQ(server.waitForExit(30000), 1);
        const QString log = server.log();
        EXPECT_TRUE(log.contains(QLatin1String(c.said))) << log.toStdString();
        EXPECT_FALSE(log.contains(c.url.password())) << log.toStdString();
    }
}

}  // namespace
