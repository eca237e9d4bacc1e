#include "TevrinServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrlQuery>

#include "Seeder.h"

Q_LOGGING_CATEGORY(lcAccess, "tevrin.access")
Q_LOGGING_CATEGORY(lcServer, "tevrin.server")

namespace {

// What one connection still owes its client, and how much it has sent us.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    explicit ConnectionState(QObject* parent) : QObject(parent) { idle.setSingleShot(true); }
    QTimer idle;
    quint64 nextSeq = 0;
    quint64 nextWrite = 0;
    QMap<quint64, std::pair<QByteArray, bool>> ready;  // seq -> bytes, close after
    qsizetype unanswered = 0;
    bool refused = false;
};

ConnectionState* stateOf(QTcpSocket* socket)
{
    auto* s = socket->findChild<ConnectionState*>(QString(), Qt::FindDirectChildrenOnly);
    return s ? s : new ConnectionState(socket);
}

// Hands out accepted sockets to the HTTP server, after giving each a byte
// guard that runs before the server's own reading.
template <class Base>
class GuardedServer : public Base {
public:
    std::function<void(QTcpSocket*)> onSocket;
    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* s = Base::nextPendingConnection();
        if (s && onSocket)
            onSocket(s);
        return s;
    }
};

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray encode(const Reply& reply, bool close, bool head = false)
{
    QByteArray out;
    out.reserve(reply.body.size() + 160);
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!head)
        out += reply.body;
    return out;
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "OTHER";
    }
}

// A refusal before the call runs: plain text for the account server, JSON
// with the HTTP status as its errno for the market web site.
Reply familyError(bool account, int status, const QString& message)
{
    if (account)
        return Reply::text(status, message.toUtf8());
    return Reply::json(status, {{QStringLiteral("errno"), status}, {QStringLiteral("error"), message}});
}

}  // namespace

TevrinServer::TevrinServer(ServerConfig config, QObject* parent)
    : QAbstractHttpServer(parent), m_config(std::move(config))
{
    m_store = std::make_unique<Store>(m_config.database);
    m_accounts = std::make_unique<AccountService>(m_config, *m_store);
    m_market = std::make_unique<MarketService>(m_config, *m_store);
    const int cores = qMax(1, QThread::idealThreadCount());
    m_marketPool = std::make_unique<QThreadPool>();
    m_marketPool->setMaxThreadCount(m_config.marketWorkers > 0 ? m_config.marketWorkers : cores);
    m_accountPool = std::make_unique<QThreadPool>();
    m_accountPool->setMaxThreadCount(m_config.accountWorkers > 0 ? m_config.accountWorkers
                                                                 : qMax(2, cores / 2));
    m_shutdownCap.setSingleShot(true);
    connect(&m_shutdownCap, &QTimer::timeout, this, [this] {
        qCWarning(lcServer) << "stopping with" << m_inFlight << "requests unanswered";
        m_inFlight = 0;
        finishShutdownIfIdle();
    });
}

TevrinServer::~TevrinServer()
{
    // Work still queued or running finishes before what it uses goes away.
    m_marketPool.reset();
    m_accountPool.reset();
}

bool TevrinServer::start(QString* error)
{
    if (!m_store->open(error))
        return false;
    if (m_config.seed > 0) {
        const int added = Seeder::seedIfEmpty(*m_store, m_config.seed, m_config.now(), m_config.validityDays);
        if (added < 0) {
            *error = QStringLiteral("cannot seed the store");
            return false;
        }
        if (added > 0)
            qCInfo(lcServer) << "seeded the store with" << added << "demo posts";
    }
    // The main thread's connection was for setting up only.
    m_store->releaseThreadConnection();

    auto guard = [this](QTcpSocket* s) { installGuard(s); };
    if (isTls()) {
        QFile certFile(m_config.tlsCert), keyFile(m_config.tlsKey);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the TLS certificate or key");
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty() || key.isNull()) {
            *error = QStringLiteral("the TLS certificate or key is not PEM");
            return false;
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificateChain(chain);
        ssl.setPrivateKey(key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* server = new GuardedServer<QSslServer>();
        server->setParent(this);
        server->setSslConfiguration(ssl);
        server->onSocket = guard;
        m_listener = server;
    } else {
        auto* server = new GuardedServer<QTcpServer>();
        server->setParent(this);
        server->onSocket = guard;
        m_listener = server;
    }
    if (!m_listener->listen(m_config.host, m_config.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_config.host.toString())
                     .arg(m_config.port)
                     .arg(m_listener->errorString());
        return false;
    }
    m_port = m_listener->serverPort();
    bind(m_listener);
    return true;
}

void TevrinServer::installGuard(QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    // Idle connections, and those the HTTP parser gave up on, are closed.
    connect(&state->idle, &QTimer::timeout, state, [socket, state] {
        if (state->nextWrite < state->nextSeq)
            state->idle.start();
        else
            socket->abort();
    });
    state->idle.start(m_config.idleTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, state, [this, socket, state] {
        state->idle.start();
        if (state->refused) {
            socket->readAll();  // drained, never parsed
            return;
        }
        state->unanswered += socket->bytesAvailable();
        if (state->unanswered <= connectionByteLimit)
            return;
        // Far over any body we take: answer, stop the parser, and close.
        state->refused = true;
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket, &QTcpSocket::readyRead, state, [socket] { socket->readAll(); });
        socket->readAll();
        socket->write(encode(Reply::text(413, QByteArrayLiteral("request too large")), true));
        socket->disconnectFromHost();
        if (m_config.accessLog)
            qCInfo(lcAccess).noquote() << "- (connection) 413 refused after" << connectionByteLimit << "bytes";
    });
}

void TevrinServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // Every request is answered by handleRequest.
}

bool TevrinServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    if (state->refused)
        return true;
    state->unanswered = 0;
    ++m_received;

    Pending p;
    p.socket = socket;
    p.seq = state->nextSeq++;
    p.timer.start();
    p.method = methodName(request.method());
    p.close = header(request, "Connection").toLower().contains("close");

    const QString path = request.url().path();
    using Fields = QHash<QString, QString>;
    Family family = Family::None;
    // The call's work and the pool it runs on; no work for an unknown call.
    std::function<Reply(const Fields&)> work;
    QThreadPool* pool = m_marketPool.get();
    // Logged as sent, escapes kept: a decoded line break would forge a line.
    p.logPath = request.url().path(QUrl::FullyEncoded);
    // A path of kilobytes is logged shortened, with its length.
    if (constexpr qsizetype kLogged = 1024; p.logPath.size() > kLogged)
        p.logPath = p.logPath.left(kLogged) + QStringLiteral("... (%1 characters)").arg(p.logPath.size());
    if (path == QLatin1String("/healthz")) {
        family = Family::Health;
    } else if (path == QLatin1String("/tevrin/api/user.php")) {
        family = Family::Account;
        pool = m_accountPool.get();
        const QString action = QUrlQuery(request.url()).queryItemValue(QStringLiteral("action"));
        const QHostAddress client = socket->peerAddress();
        if (action == QLatin1String("login"))
            work = [this, client](const Fields& f) { return m_accounts->login(f, client); };
        else if (action == QLatin1String("reg"))
            work = [this](const Fields& f) { return m_accounts->registerAccount(f); };
        else if (action == QLatin1String("passwd"))
            work = [this, client](const Fields& f) { return m_accounts->changePassword(f, client); };
        if (work)
            p.logPath += QStringLiteral("?action=") + action;
    } else if (path == QLatin1String("/tevrin/api/post.php")) {
        family = Family::Account;
        work = [this](const Fields& f) { return m_accounts->mirrorPost(f); };
    } else if (path == QLatin1String("/AjaxServices/DuzuVavGetInformation.ashx")) {
        family = Family::Market;
        work = [this](const Fields& f) { return m_market->list(f); };
    } else if (path == QLatin1String("/AjaxServices/DuzuVavInsertInformation.ashx")) {
        family = Family::Market;
        work = [this](const Fields& f) { return m_market->insert(f); };
    }

    if (m_stopping) {
        p.close = true;
        complete(std::move(p), Reply::text(503, QByteArrayLiteral("shutting down")));
        return true;
    }
    ++m_inFlight;
    p.counted = true;

    if (family == Family::Health) {
        if (request.method() != QHttpServerRequest::Method::Get &&
            request.method() != QHttpServerRequest::Method::Head)
            complete(std::move(p), Reply::text(405, QByteArrayLiteral("GET only")));
        else
            complete(std::move(p), Reply::text(200, QByteArrayLiteral("ok\n")));
        return true;
    }
    if (!work) {
        complete(std::move(p), Reply{404, {}, {}});
        return true;
    }
    const bool account = family == Family::Account;
    if (request.method() != QHttpServerRequest::Method::Post) {
        complete(std::move(p), familyError(account, 405, QStringLiteral("只接受 POST 请求")));
        return true;
    }
    const FormParser::Result form = FormParser::parse(header(request, "Content-Type"), request.body());
    switch (form.status) {
    case FormParser::Status::Ok:
        break;
    case FormParser::Status::TooLarge:
        complete(std::move(p), familyError(account, 413, QStringLiteral("请求内容过大")));
        return true;
    case FormParser::Status::UnsupportedType:
        complete(std::move(p), familyError(account, 415, QStringLiteral("不支持的请求格式")));
        return true;
    case FormParser::Status::FieldTooLong:
    case FormParser::Status::TooManyFields:
    case FormParser::Status::Malformed:
        complete(std::move(p), familyError(account, 400, QStringLiteral("请求格式错误")));
        return true;
    }

    dispatch(std::move(p), pool, [work = std::move(work), fields = form.fields] { return work(fields); });
    return true;
}

void TevrinServer::dispatch(Pending pending, QThreadPool* pool, std::function<Reply()> work)
{
    auto shared = std::make_shared<Pending>(std::move(pending));
    QPointer<TevrinServer> self(this);
    pool->start([self, shared, work = std::move(work)] {
        Reply reply = work();
        QMetaObject::invokeMethod(
            self.data(), [self, shared, reply] {
                if (self)
                    self->complete(std::move(*shared), reply);
            },
            Qt::QueuedConnection);
    });
}

void TevrinServer::complete(Pending p, const Reply& reply)
{
    const double ms = double(p.timer.nsecsElapsed()) / 1e6;
    if (m_config.accessLog)
        qCInfo(lcAccess).noquote() << p.method << p.logPath << reply.status
                                   << QString::number(ms, 'f', 1) + QStringLiteral(" ms");
    if (p.socket) {
        ConnectionState* state = stateOf(p.socket);
        if (state->idle.interval() > 0)
            state->idle.start();
        state->ready.insert(p.seq, {encode(reply, p.close, p.method == "HEAD"), p.close});
        writeInOrder(p.socket);
    }
    if (p.counted && m_inFlight > 0)
        --m_inFlight;
    finishShutdownIfIdle();
}

void TevrinServer::writeInOrder(QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    while (!state->ready.isEmpty() && state->ready.firstKey() == state->nextWrite) {
        auto [bytes, close] = state->ready.take(state->nextWrite);
        ++state->nextWrite;
        socket->write(bytes);
        if (close) {
            socket->disconnectFromHost();
            state->ready.clear();
            return;
        }
    }
}

void TevrinServer::shutdown()
{
    if (m_stopping)
        return;
    m_stopping = true;
    for (QTcpServer* s : servers())
        s->close();
    m_shutdownCap.start(15000);
    finishShutdownIfIdle();
}

void TevrinServer::finishShutdownIfIdle()
{
    if (!m_stopping || m_stopped || m_inFlight > 0)
        return;
    m_stopped = true;
    m_shutdownCap.stop();
    m_marketPool->waitForDone();
    m_accountPool->waitForDone();
    for (QTcpSocket* s : findChildren<QTcpSocket*>())
        s->flush();
    qCInfo(lcServer) << "stopped";
    Q_EMIT stopped();
}

#include "TevrinServer.moc"
