#include "tests/server/ServerHarness.h"

#include "tests/support/PgTestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrl>

#include "tests/support/TestHome.h"

// None of these paths starts with a slash, because baseUrl() ends in one and the two are simply
// joined.
const QString ServerHarness::kLogin = QStringLiteral("tevrin/api/user.php?action=login");
const QString ServerHarness::kRegister = QStringLiteral("tevrin/api/user.php?action=reg");
const QString ServerHarness::kPasswd = QStringLiteral("tevrin/api/user.php?action=passwd");
const QString ServerHarness::kMirror = QStringLiteral("tevrin/api/post.php");
const QString ServerHarness::kList = QStringLiteral("AjaxServices/DuzuVavGetInformation.ashx");
const QString ServerHarness::kInsert = QStringLiteral("AjaxServices/DuzuVavInsertInformation.ashx");

QByteArray clientContentType()
{
    return QByteArray("multipart/form-data; boundary=") + kClientBoundary;
}

// A boundary line opens the body and another follows each field, so n fields give n + 1 of them
// and an empty list still gives one. Names and values go in unescaped.
QByteArray clientMultipart(const FieldList& fields)
{
    QByteArray body = QByteArray("--") + kClientBoundary + "\r\n";
    for (const auto& [key, value] : fields) {
        body += "Content-Disposition: form-data; name=\"" + key.toUtf8() + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
        body += QByteArray("--") + kClientBoundary + "\r\n";
    }
    return body;
}

FieldList clientPost(const QString& type, const QString& name, const QString& standard, const QString& origin)
{
    // Any type other than "1" gets the purchase label. The digest joins name, standard and origin
    // without separators and covers nothing else, so posts that differ just in price or quantity
    // share one.
    return {{"api", type == "1" ? QStringLiteral("供货") : QStringLiteral("求购")},
            {"type", type},
            {"authkey", md5Hex(name + standard + origin)},
            {"name", name},
            {"standard", standard},
            {"origin", origin},
            {"quantity", "500"},
            {"unit", QStringLiteral("公斤")},
            {"price", QStringLiteral("35元/公斤")},
            {"province", QStringLiteral("甘肃")},
            {"contact", QStringLiteral("王先生")},
            {"telephone", "0931-1234567"},
            {"mobile", "13912345678 18612345678"},
            {"address", QStringLiteral("岷县药材市场")},
            {"company", QStringLiteral("岷县药业")},
            {"operate", "0"},
            {"code", "0"}};
}

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QJsonObject ServerHarness::Response::json() const
{
    return QJsonDocument::fromJson(body).object();
}

ServerHarness::ServerHarness()
    : clock(std::make_shared<std::atomic<qint64>>(QDateTime::currentSecsSinceEpoch()))
{
    static int counter = 0;
    ++counter;
    const QByteArray pg = qgetenv("TEVRIN_TEST_DATABASE");
    if (PgTestDatabase::isPostgresUrl(QString::fromUtf8(pg))) {
        m_postgres = true;
        m_pg = std::make_unique<PgTestDatabase>(QString::fromUtf8(pg), QStringLiteral("tevrin_t"));
        m_error = m_pg->error();
        config.database = m_pg->url();
    } else {
        m_sqlitePath = TestHome::path() + QStringLiteral("/server-%1.db").arg(counter);
        config.database = QStringLiteral("sqlite:") + m_sqlitePath;
    }
    config.host = QHostAddress::LocalHost;
    config.port = 0;
    config.accessKey = kKey;
    config.hashCost = ServerConfig::HashCost::Minimum;
    config.accessLog = false;
    config.marketWorkers = 2;
    config.accountWorkers = 2;
    // Every test client comes from loopback: the shares per client are the
    // business of the tests about them.
    config.hashPerClient = 100000;
    config.maxPerAddress = 1000000;
    config.postsPerAccountHour = config.postsPerAddressHour = config.registrationsPerAddressHour = 0;
    // The open protocol: the tests of writes by their owner ask for them.
    config.writes = ServerConfig::Writes::Open;
    auto c = clock;
    config.clock = [c] { return c->load(); };
}

ServerHarness::~ServerHarness()
{
    // m_pg is declared after m_server, so it would be destroyed first; stopping here ends the
    // server before its database goes.
    stop();
}

bool ServerHarness::dropServerSessions()
{
    return m_pg && m_pg->terminateSessions();
}

bool ServerHarness::start()
{
    if (!m_error.isEmpty())
        return false;
    m_server = std::make_unique<TevrinServer>(config);
    if (!m_server->start(&m_error)) {
        m_server.reset();
        return false;
    }
    return true;
}

void ServerHarness::stop()
{
    // Kept-alive connections belong to the server about to go; after a restart, requests must open
    // new ones.
    m_nam.clearConnectionCache();
    m_server.reset();
}

QString ServerHarness::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

ServerHarness::Response ServerHarness::finish(QNetworkReply* reply)
{
    Response r;
    if (!reply->isFinished()) {
        QSignalSpy spy(reply, &QNetworkReply::finished);
        spy.wait(60000);
    }
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.contentType = reply->rawHeader("Content-Type");
    r.session = reply->rawHeader("X-Tevrin-Session");
    r.retryAfter = reply->rawHeader("Retry-After");
    r.body = reply->readAll();
    r.error = reply->error();
    reply->deleteLater();
    return r;
}

ServerHarness::Response ServerHarness::post(const QString& path, const QByteArray& body, const QByteArray& contentType,
                                            const QByteArray& session, const HeaderList& headers)
{
    QNetworkRequest req(QUrl(baseUrl() + path));
    if (!contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
    if (!session.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + session);
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    return finish(m_nam.post(req, body));
}

QNetworkReply* ServerHarness::postFieldsAsync(const QString& path, const FieldList& fields)
{
    QNetworkRequest req(QUrl(baseUrl() + path));
    req.setRawHeader("Content-Type", clientContentType());
    return m_nam.post(req, clientMultipart(fields));
}

ServerHarness::Response ServerHarness::get(const QString& path)
{
    return finish(m_nam.get(QNetworkRequest(QUrl(baseUrl() + path))));
}

QByteArray ServerHarness::rawExchange(const QByteArray& bytes, int timeoutMs, bool* closed)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    // One deadline covers connecting and reading together: with 10000 ms, a connection that takes
    // 2000 leaves 8000 for the answer.
    QDeadlineTimer deadline(timeoutMs);
    // Runs the event loop rather than blocking in waitForConnected(), so other objects living on
    // this thread keep working.
    while (socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    socket.write(bytes);
    QByteArray got;
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        if (socket.isOpen())
            got += socket.readAll();
    }
    if (closed)
        *closed = socket.state() != QAbstractSocket::ConnectedState;
    if (socket.isOpen())
        got += socket.readAll();
    return got;
}
