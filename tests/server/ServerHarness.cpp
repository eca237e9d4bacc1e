#include "ServerHarness.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>

#include "TestHome.h"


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

QByteArray clientMultipart(const FieldList& fields)
{
    QByteArray body = QByteArray("--") + kClientBoundary + "\r\n";
    for (const auto& [key, value] : fields) {
        body += "Content-Disposition: form-data; name=\"" + key.toUtf8() + "\"\r\n\r\n" + value.toUtf8() +
                "\r\n";
        body += QByteArray("--") + kClientBoundary + "\r\n";
    }
    return body;
}

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QJsonObject ServerHarness::Response::json() const
{
    return QJsonDocument::fromJson(body).object();
}

ServerHarness::ServerHarness() : clock(std::make_shared<std::atomic<qint64>>(QDateTime::currentSecsSinceEpoch()))
{
    static int counter = 0;
    ++counter;
    const QByteArray pg = qgetenv("TEVRIN_TEST_DATABASE");
    if (pg.startsWith("postgresql://") || pg.startsWith("postgres://")) {
        m_postgres = true;
        const QUrl admin(QString::fromUtf8(pg));
        m_pgDatabase = QStringLiteral("tevrin_t_%1_%2").arg(::getpid()).arg(counter);
        m_adminConnection = QStringLiteral("harness-admin-%1").arg(counter);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_adminConnection);
        db.setHostName(admin.host());
        db.setPort(admin.port(5432));
        db.setUserName(admin.userName());
        db.setPassword(admin.password());
        db.setDatabaseName(admin.path().mid(1));
        if (db.open()) {
            QSqlQuery q(db);
            // The name is ours (pid and counter), never outside input.
            if (!q.exec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase))
                m_error = q.lastError().text();
        } else {
            m_error = db.lastError().text();
        }
        QUrl mine = admin;
        mine.setPath(QLatin1Char('/') + m_pgDatabase);
        config.database = mine.toString();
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
    auto c = clock;
    config.clock = [c] { return c->load(); };
}

ServerHarness::~ServerHarness()
{
    stop();
    if (m_postgres) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
            if (db.isOpen()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgDatabase + QStringLiteral(" WITH (FORCE)"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_adminConnection);
    }
}

bool ServerHarness::dropServerSessions()
{
    if (!m_postgres)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                             "WHERE datname = ? AND pid <> pg_backend_pid()"));
    q.addBindValue(m_pgDatabase);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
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
    r.body = reply->readAll();
    r.error = reply->error();
    reply->deleteLater();
    return r;
}

ServerHarness::Response ServerHarness::post(const QString& path, const QByteArray& body,
                                            const QByteArray& contentType)
{
    QNetworkRequest req(QUrl(baseUrl() + path));
    if (!contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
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

QByteArray ServerHarness::rawExchange(const QByteArray& bytes, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    QDeadlineTimer deadline(timeoutMs);
    while (socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    socket.write(bytes);
    QByteArray got;
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        if (socket.isOpen())
            got += socket.readAll();
    }
    if (socket.isOpen())
        got += socket.readAll();
    return got;
}
