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

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAccess, "tevrin.access")
Q_LOGGING_CATEGORY(lcServer, "tevrin.server")

// What one connection still owes its client, and what it is sending us.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    ConnectionState(QTcpSocket* socket, TevrinServer* server) : QObject(socket), server(server)
    {
        idle.setSingleShot(true);
        deadline.setSingleShot(true);
        resumePoll.setInterval(20);
    }
    ~ConnectionState() override
    {
        if (server)
            server->connectionGone(this);
    }

    QPointer<TevrinServer> server;
    // Nothing in progress for the idle timeout; a request not complete in time.
    QTimer idle;
    QTimer deadline;
    // While not read on: checks whether the client has taken its answers.
    QTimer resumePoll;
    quint64 nextSeq = 0;
    quint64 nextWrite = 0;
    QMap<quint64, std::pair<QByteArray, bool>> ready;  // seq -> bytes, close after
    qsizetype readyBytes = 0;
    // The request in progress: bytes the HTTP parser took for it so far, what
    // it found waiting at the last read, and whether it took all of that.
    qsizetype requestBytes = 0;
    qsizetype lastAvailable = 0;
    bool parsing = false;
    quint64 startedOrder = 0;
    // Its request line as it arrived (at most lineLimit bytes).
    QByteArray line;
    bool lineDone = false;
    // Bytes counted in the server's buffered total.
    qsizetype held = 0;
    bool refused = false;
    bool paused = false;
};

namespace {

constexpr qsizetype lineLimit = 8 * 1024;
// Descriptors kept free for the store, the workers and a batch of accepts.
constexpr int descriptorReserve = 64;

ConnectionState* stateOf(QTcpSocket* socket)
{
    return socket->findChild<ConnectionState*>(QString(), Qt::FindDirectChildrenOnly);
}

// Notes the request line of the request in progress from the bytes the
// parser has not taken yet. Leading line breaks between requests are skipped
// as the parser skips them.
void tapRequestLine(QTcpSocket* socket, ConnectionState* state)
{
    if (state->lineDone)
        return;
    const QByteArray seen = socket->peek(qMin<qint64>(socket->bytesAvailable(), lineLimit));
    qsizetype from = 0;
    if (state->line.isEmpty())
        while (from < seen.size() && QByteArrayView(" \t\r\n\v").contains(seen.at(from)))
            ++from;
    qsizetype end = seen.indexOf('\n', from);
    if (end >= 0)
        state->lineDone = true;
    else
        end = seen.size();
    state->line += seen.mid(from, end - from);
    if (state->line.endsWith('\r'))
        state->line.chop(1);
    if (state->line.size() >= lineLimit) {
        state->line.truncate(lineLimit);
        state->lineDone = true;
    }
}

QByteArray requestPath(const QByteArray& line)
{
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2)
        return {};
    const QByteArray target = parts.at(1);
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

bool isHttp10(const QByteArray& line)
{
    return line.simplified().endsWith(" HTTP/1.0");
}

// The comma-separated tokens of every header of that name, trimmed and in
// lower case.
QList<QByteArray> headerTokens(const QHttpServerRequest& request, const QByteArray& name)
{
    QList<QByteArray> out;
    for (const auto& h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            for (const QByteArray& t : h.second.split(','))
                out << t.trimmed().toLower();
    return out;
}

// True when the request's framing is ambiguous: Content-Length given twice
// with different values or not as a plain number, Content-Length together
// with Transfer-Encoding, or a transfer coding other than chunked alone. A
// peer in front of us may have framed such a request differently.
bool ambiguousFraming(const QHttpServerRequest& request)
{
    QList<QByteArray> lengths;
    bool chunkedSeen = false;
    int codings = 0;
    for (const auto& h : request.headers()) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            lengths << h.second.trimmed();
        } else if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& t : h.second.split(',')) {
                ++codings;
                if (t.trimmed().toLower() == "chunked")
                    chunkedSeen = true;
                else
                    return true;
            }
        }
    }
    if (codings > 0 && (!lengths.isEmpty() || codings != 1 || !chunkedSeen))
        return true;
    for (const QByteArray& l : lengths) {
        if (l.isEmpty() || l != lengths.first())
            return true;
        for (char c : l)
            if (c < '0' || c > '9')
                return true;
    }
    return false;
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

// close: the connection ends after this answer; keepAlive: say that it does
// not (an HTTP/1.0 client assumes it does otherwise).
QByteArray encode(const Reply& reply, bool close, bool head = false, bool keepAlive = false)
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
    else if (keepAlive)
        out += "Connection: keep-alive\r\n";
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
    m_hashing = std::make_unique<HashingPool>(
        m_config.accountWorkers > 0 ? m_config.accountWorkers : HashingPool::defaultThreads(cores),
        m_config.hashQueue);
    m_shutdownCap.setSingleShot(true);
    connect(&m_shutdownCap, &QTimer::timeout, this, [this] {
        qCWarning(lcServer) << "stopping with" << m_inFlight << "requests unanswered";
        m_inFlight = 0;
        finishShutdownIfIdle();
    });
    m_acceptBackoff.setSingleShot(true);
    connect(&m_acceptBackoff, &QTimer::timeout, this, [this] {
        if (descriptorsLow()) {
            m_backoffMs = qMin(1000, m_backoffMs * 2);
            m_acceptBackoff.start(m_backoffMs);
            return;
        }
        m_acceptHeld = false;
        m_backoffMs = 0;
        updateAccepting();
    });
}

TevrinServer::~TevrinServer()
{
    // Work still queued or running finishes before what it uses goes away.
    m_marketPool.reset();
    m_hashing.reset();
    // Connections outlive nothing they report to.
    for (ConnectionState* c : std::as_const(m_connections))
        c->server = nullptr;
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

    struct rlimit rl {};
    m_descriptorLimit = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                            ? int(qMin<rlim_t>(rl.rlim_cur, 1 << 30))
                            : 1 << 30;
    m_connectionLimit = m_config.maxConnections;
    if (m_connectionLimit <= 0) {
        // A few thousand, leaving descriptors for the store and the workers.
        m_connectionLimit = qBound(16, m_descriptorLimit > 256 ? m_descriptorLimit - 128 : m_descriptorLimit / 2, 4000);
    }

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
    connect(m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        holdAccepting("accepting failed");
    });
    m_port = m_listener->serverPort();
    bind(m_listener);
    return true;
}

void TevrinServer::installGuard(QTcpSocket* socket)
{
    auto* state = new ConnectionState(socket, this);
    m_connections.insert(state);
    ++m_open;
    // The system hands out the lowest free descriptor, so this one's number
    // says how many are taken at least.
    if (socket->socketDescriptor() >= m_descriptorLimit - descriptorReserve)
        holdAccepting("descriptors running out");
    updateAccepting();

    // Idle connections, and those the HTTP parser gave up on, are closed.
    connect(&state->idle, &QTimer::timeout, state, [socket, state] {
        if (state->nextWrite < state->nextSeq) {
            state->idle.start();
            return;
        }
        socket->blockSignals(false);
        socket->abort();
    });
    state->idle.start(m_config.idleTimeoutMs);
    state->deadline.setInterval(m_config.requestTimeoutMs);
    connect(&state->deadline, &QTimer::timeout, state, [this, socket] {
        refuse(socket, 408, QStringLiteral("请求超时"), "request not complete in time");
    });
    connect(&state->resumePoll, &QTimer::timeout, state, [this, socket] { updateFlow(socket); });
    // Runs before the HTTP parser's own slot (connected after this returns).
    connect(socket, &QTcpSocket::readyRead, state, [this, socket, state] { onBytes(socket, state); });
}

void TevrinServer::onBytes(QTcpSocket* socket, ConnectionState* state)
{
    state->idle.start();
    // The parser took all it found last time without finishing a request.
    if (state->parsing)
        state->requestBytes += state->lastAvailable;
    const qsizetype available = socket->bytesAvailable();
    state->lastAvailable = available;
    state->parsing = available > 0;
    if (available > 0 && !state->deadline.isActive()) {
        state->deadline.start();
        state->startedOrder = ++m_requestOrder;
    }
    if (available > 0)
        tapRequestLine(socket, state);
    setHeld(state, state->requestBytes + available);
    if (state->requestBytes + available > connectionByteLimit) {
        // Once the parser has had these bytes: if it is still on the same
        // request, that request took them all and is far over any body we
        // take. Answer, stop the parser, and close.
        QMetaObject::invokeMethod(
            state, [this, socket, state] {
                if (!state->refused && state->parsing &&
                    state->requestBytes + state->lastAvailable > connectionByteLimit)
                    refuse(socket, 413, QStringLiteral("请求内容过大"), "request over the byte limit");
            },
            Qt::QueuedConnection);
    }
    if (m_buffered > m_config.maxBufferedBytes)
        shedNewest();
}

void TevrinServer::setHeld(ConnectionState* state, qsizetype bytes)
{
    m_buffered += bytes - state->held;
    state->held = bytes;
}

void TevrinServer::shedNewest()
{
    while (m_buffered > m_config.maxBufferedBytes) {
        ConnectionState* newest = nullptr;
        for (ConnectionState* c : std::as_const(m_connections))
            if (!c->refused && c->held > 0 && c->deadline.isActive() &&
                (!newest || c->startedOrder > newest->startedOrder))
                newest = c;
        if (!newest)
            return;
        refuse(qobject_cast<QTcpSocket*>(newest->parent()), 503, QStringLiteral("服务器繁忙，请稍后再试"),
               "unfinished requests over the buffer limit");
    }
}

void TevrinServer::refuse(QTcpSocket* socket, int status, const QString& message, const char* why)
{
    ConnectionState* state = stateOf(socket);
    if (!state || state->refused)
        return;
    stopReading(socket, state);
    const QByteArray path = requestPath(state->line);
    const bool market = path.startsWith("/AjaxServices/");
    const Reply reply = familyError(!market, status, message);
    if (m_config.accessLog)
        qCInfo(lcAccess).noquote() << "- (connection)" << status << why;
    state->ready.insert(state->nextSeq++, {encode(reply, true), true});
    state->readyBytes += state->ready.last().first.size();
    writeInOrder(socket);
    if (state->paused)
        resume(socket, state);
}

void TevrinServer::stopReading(QTcpSocket* socket, ConnectionState* state)
{
    state->refused = true;
    state->deadline.stop();
    setHeld(state, 0);
    // The parser reads no more; what else arrives is dropped unread.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    connect(socket, &QTcpSocket::readyRead, state, [socket] { socket->skip(socket->bytesAvailable()); });
    socket->skip(socket->bytesAvailable());
}

void TevrinServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // Every request is answered by handleRequest.
}

bool TevrinServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    if (!state || state->refused)
        return true;
    // This request is complete: what the parser left belongs to the next.
    const qsizetype left = socket->bytesAvailable();
    state->requestBytes = 0;
    state->parsing = false;
    state->lastAvailable = left;
    state->deadline.stop();
    setHeld(state, left);
    const QByteArray line = state->line;
    state->line.clear();
    state->lineDone = false;
    ++m_received;

    Pending p;
    p.socket = socket;
    p.seq = state->nextSeq++;
    p.timer.start();
    p.method = methodName(request.method());
    const QList<QByteArray> connection = headerTokens(request, "Connection");
    p.http10 = isHttp10(line);
    p.close = connection.contains("close") || (p.http10 && !connection.contains("keep-alive"));

    const QString path = request.url().path();
    using Fields = QHash<QString, QString>;
    Family family = Family::None;
    // The call's work and whether it hashes; no work for an unknown call.
    std::function<Reply(const Fields&)> work;
    bool hashing = false;
    // Logged as sent, escapes kept: a decoded line break would forge a line.
    p.logPath = request.url().path(QUrl::FullyEncoded);
    // A path of kilobytes is logged shortened, with its length.
    if (constexpr qsizetype kLogged = 1024; p.logPath.size() > kLogged)
        p.logPath = p.logPath.left(kLogged) + QStringLiteral("... (%1 characters)").arg(p.logPath.size());
    if (path == QLatin1String("/healthz")) {
        family = Family::Health;
    } else if (path == QLatin1String("/tevrin/api/user.php")) {
        family = Family::Account;
        hashing = true;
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
    const bool account = family != Family::Market;

    if (ambiguousFraming(request)) {
        // Where this request ends is in doubt, so nothing after it is read.
        p.close = true;
        stopReading(socket, state);
        complete(std::move(p), familyError(account, 400, QStringLiteral("请求格式错误")));
        return true;
    }
    // Where the parser found the end of chunks cannot be checked from here
    // (it passes over what follows the last chunk): nothing after is read.
    if (!headerTokens(request, "Transfer-Encoding").isEmpty())
        p.close = true;
    // The connection ends with this answer: no request after it is read.
    if (p.close)
        stopReading(socket, state);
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

    auto job = [work = std::move(work), fields = form.fields] { return work(fields); };
    if (hashing)
        dispatchHashing(std::move(p), std::move(job));
    else
        dispatch(std::move(p), std::move(job));
    updateFlow(socket);
    return true;
}

void TevrinServer::dispatch(Pending pending, std::function<Reply()> work)
{
    auto shared = std::make_shared<Pending>(std::move(pending));
    QPointer<TevrinServer> self(this);
    m_marketPool->start([self, shared, work = std::move(work)] {
        Reply reply = work();
        QMetaObject::invokeMethod(
            self.data(), [self, shared, reply] {
                if (self)
                    self->complete(std::move(*shared), reply);
            },
            Qt::QueuedConnection);
    });
}

void TevrinServer::dispatchHashing(Pending pending, std::function<Reply()> work)
{
    auto shared = std::make_shared<Pending>(std::move(pending));
    QPointer<TevrinServer> self(this);
    const bool started = m_hashing->tryStart([self, shared, work] {
        Reply reply = work();
        QMetaObject::invokeMethod(
            self.data(), [self, shared, reply] {
                if (self)
                    self->complete(std::move(*shared), reply);
            },
            Qt::QueuedConnection);
    });
    if (!started) {
        // Every hashing thread is busy and enough calls wait for one: say so
        // now rather than after them. Not a reply code, so the client shows it.
        complete(std::move(*shared), familyError(true, 503, QStringLiteral("服务器繁忙，请稍后再试")));
    }
}

void TevrinServer::complete(Pending p, const Reply& reply)
{
    const double ms = double(p.timer.nsecsElapsed()) / 1e6;
    if (m_config.accessLog)
        qCInfo(lcAccess).noquote() << p.method << p.logPath << reply.status
                                   << QString::number(ms, 'f', 1) + QStringLiteral(" ms");
    if (p.socket) {
        if (ConnectionState* state = stateOf(p.socket)) {
            if (state->idle.interval() > 0)
                state->idle.start();
            QByteArray bytes = encode(reply, p.close, p.method == "HEAD", p.http10);
            state->readyBytes += bytes.size();
            state->ready.insert(p.seq, {std::move(bytes), p.close});
            writeInOrder(p.socket);
            if (p.socket)
                updateFlow(p.socket);
        }
    }
    if (p.counted && m_inFlight > 0)
        --m_inFlight;
    finishShutdownIfIdle();
}

void TevrinServer::writeInOrder(QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    if (!state)
        return;
    while (!state->ready.isEmpty() && state->ready.firstKey() == state->nextWrite) {
        auto [bytes, close] = state->ready.take(state->nextWrite);
        state->readyBytes -= bytes.size();
        ++state->nextWrite;
        socket->write(bytes);
        if (close) {
            state->refused = true;
            state->ready.clear();
            state->readyBytes = 0;
            if (state->paused)
                resume(socket, state);
            socket->disconnectFromHost();
            return;
        }
    }
}

void TevrinServer::updateFlow(QTcpSocket* socket)
{
    ConnectionState* state = stateOf(socket);
    if (!state)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // Gone while not read on: its signals were held back, so the HTTP
        // server never heard of it.
        if (state->paused) {
            resume(socket, state);
            socket->deleteLater();
        }
        return;
    }
    const qint64 owed = socket->bytesToWrite() + state->readyBytes;
    const quint64 inProgress = state->nextSeq - state->nextWrite;
    if (!state->paused) {
        if (!state->refused && (owed > pendingOutputLimit || inProgress >= quint64(pipelineLimit)))
            pause(socket, state);
    } else if (owed <= pendingOutputLimit / 2 && inProgress <= quint64(pipelineLimit / 2)) {
        resume(socket, state);
    }
}

void TevrinServer::pause(QTcpSocket* socket, ConnectionState* state)
{
    // Hold the parser back (its slot runs on readyRead) and let the socket
    // stop taking bytes from the system, so the client's sending stalls.
    state->paused = true;
    state->deadline.stop();
    socket->setReadBufferSize(4096);
    socket->blockSignals(true);
    state->resumePoll.start();
}

void TevrinServer::resume(QTcpSocket* socket, ConnectionState* state)
{
    state->paused = false;
    state->resumePoll.stop();
    socket->blockSignals(false);
    socket->setReadBufferSize(0);
    if (!state->refused && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
}

void TevrinServer::connectionGone(ConnectionState* state)
{
    m_connections.remove(state);
    m_buffered -= state->held;
    state->held = 0;
    --m_open;
    if (m_acceptHeld && !descriptorsLow()) {
        m_acceptHeld = false;
        m_acceptBackoff.stop();
    }
    updateAccepting();
}

void TevrinServer::holdAccepting(const char* why)
{
    if (m_acceptHeld)
        return;
    m_acceptHeld = true;
    m_backoffMs = 50;
    m_acceptBackoff.start(m_backoffMs);
    qCWarning(lcServer).noquote() << "not accepting for now:" << why << "with" << m_open << "connections open";
    updateAccepting();
}

bool TevrinServer::descriptorsLow() const
{
    if (!m_listener)
        return false;
    // The lowest free descriptor, as the next connection would get it.
    const int probe = ::fcntl(int(m_listener->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (probe < 0)
        return true;
    ::close(probe);
    return probe >= m_descriptorLimit - descriptorReserve;
}

void TevrinServer::updateAccepting()
{
    if (!m_listener || m_stopping || !m_listener->isListening())
        return;
    if (m_open >= m_connectionLimit || m_acceptHeld)
        m_listener->pauseAccepting();
    else
        m_listener->resumeAccepting();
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
    m_hashing->waitForDone();
    for (QTcpSocket* s : findChildren<QTcpSocket*>())
        s->flush();
    qCInfo(lcServer) << "stopped";
    Q_EMIT stopped();
}

#include "TevrinServer.moc"
