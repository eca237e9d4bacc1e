#include "server/http/HttpTransport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/http/FormParser.h"
#include "server/metrics/Metrics.h"
#include "server/services/HashingPool.h"

Q_LOGGING_CATEGORY(lcAccess, "tevrin.access")
Q_LOGGING_CATEGORY(lcServer, "tevrin.server")
Q_LOGGING_CATEGORY(lcHttp, "tevrin.http", QtWarningMsg)

namespace {

// What MHD's pool per connection may hold: the head (within the limits
// above, with room to see that it is over them) and the read buffer.
constexpr size_t connectionMemory = 64 * 1024;
// Descriptors kept free for the store, the HTTP threads' own and a margin of
// connections being shed.
constexpr int descriptorReserve = 128;
// After a refusal written on a connection, how long its client has to read
// it before the connection's reading side is shut too.
constexpr qint64 lingerMs = 250;
// How long a connection must have been idle after an answer before the
// reaper looks whether its client has gone (MHD starts a request it holds
// at once).
constexpr qint64 endCheckDelayMs = 100;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* reason(int status)
{
    switch (status) {
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// The whole answer as bytes, for a connection refused outside MHD's own
// sending (a request that did not arrive in time, or shed).
QByteArray encodeClosing(const Reply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + reply.body;
    return out;
}

// The bytes as a log line may carry them: anything not printable ASCII
// (control characters that would drive the operator's terminal, bytes past
// ASCII) as \xNN, and the backslash itself doubled.
QString printable(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c >= 0x20 && c < 0x7f)
            out += QChar(c);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QHostAddress addressOf(const sockaddr* sa)
{
    if (!sa)
        return {};
    QHostAddress a(sa);
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : a;
}

QHostAddress peerAddress(MHD_Connection* mhd)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return addressOf(info ? info->client_addr : nullptr);
}

}  // namespace

// One open connection. Its fields below `mhd` are guarded by the server's
// mutex.
struct HttpTransport::Connection {
    MHD_Connection* mhd = nullptr;
    int fd = -1;
    quint64 acceptedOrder = 0;
    // The peer's address, and whether it is a trusted proxy (whose
    // connections carry many clients and are not counted per address).
    QHostAddress peer;
    bool proxy = false;
    // Since when it has been idle after an answer; -1 otherwise.
    qint64 idleSince = -1;
    // Since when it has a request not yet complete (or, fresh, none at all);
    // -1 while its request is being answered or it idles after an answer.
    qint64 unfinishedSince = 0;
    // When its head, and its whole request, must have arrived (0: no bound).
    qint64 headDeadline = 0;
    qint64 requestDeadline = 0;
    // Its request is complete and being answered: no deadline applies.
    bool answering = false;
    // Being closed without reading on; reading is shut at lingerUntil.
    bool doomed = false;
    bool readShut = false;
    qint64 lingerUntil = 0;
    // Idle after an answer: when to look whether the client has shut its
    // sending side (an end MHD read with the request does not wake it).
    qint64 endCheckAt = 0;
    Request* current = nullptr;
};

// One request, from its request line to its answer.
struct HttpTransport::Request {
    Connection* connection = nullptr;
    QByteArray target;  // as sent: path and query
    QByteArray path;
    quint64 order = 0;
    qint64 startedNs = 0;
    bool headSeen = false;
    bool chunked = false;
    bool close = false;
    bool http10 = false;
    bool head = false;
    bool counted = false;  // part of m_inFlight
    QByteArray method;
    QString logPath;
    QByteArray contentType;
    QByteArray forwardedFor;
    QByteArray authorization;
    QHostAddress client;  // known once the head is read
    qsizetype announced = -1;  // Content-Length, when given
    QByteArray body;
    qint64 held = 0;  // bytes of body counted in m_buffered
    // Work handed to a pool; its answer, once ready.
    bool dispatched = false;
    std::atomic<bool> ready{false};
    Reply reply;
};

struct HttpTransport::Hooks {
    // The head's headers, as the request's framing and routing need them.
    struct Head {
        int lines = 0;
        qsizetype bytes = 0;
        QList<QByteArray> contentLengths;
        QList<QByteArray> codings;
        int codingHeaders = 0;
        QList<QByteArray> connectionTokens;
        QByteArray contentType;
        QByteArray forwardedFor;
        QByteArray authorization;
        int hosts = 0;
        // A name that is no token (a space before the colon among them) or
        // a value holding a control character such as a bare CR.
        bool malformed = false;
    };

    // RFC 9110's token characters.
    static bool isTokenChar(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    }

    static MHD_Result collect(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                              size_t valueSize)
    {
        auto* h = static_cast<Head*>(cls);
        ++h->lines;
        h->bytes += qsizetype(keySize + valueSize + 4);
        const QByteArrayView name(key, qsizetype(keySize));
        const QByteArray v = value ? QByteArray(value, qsizetype(valueSize)) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar))
            h->malformed = true;
        for (char c : v)
            if ((uchar(c) < 0x20 && c != '\t') || c == 0x7f)
                h->malformed = true;
        if (name.compare("Host", Qt::CaseInsensitive) == 0) {
            ++h->hosts;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            h->contentLengths << v.trimmed();
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            ++h->codingHeaders;
            // As the HTTP library reads it: the value as it stands, compared
            // without regard to case. Any other coding, or whitespace it
            // leaves in, is refused rather than read two ways.
            h->codings << v.toLower();
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& t : v.split(','))
                h->connectionTokens << t.trimmed().toLower();
        } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            if (h->contentType.isNull())
                h->contentType = v;
        } else if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            if (h->authorization.isNull())
                h->authorization = v;
        } else if (name.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0) {
            h->forwardedFor += (h->forwardedFor.isEmpty() ? "" : ",") + v;
        }
        return MHD_YES;
    }

    // True when the request's framing is ambiguous: Content-Length given
    // twice with different values or not as a plain number, Content-Length
    // together with Transfer-Encoding, or a transfer coding other than
    // chunked alone. A peer in front of us may have framed it differently.
    static bool ambiguousFraming(const Head& h)
    {
        if (!h.codings.isEmpty()
            && (!h.contentLengths.isEmpty() || h.codings.size() != 1 || h.codings.first() != "chunked"))
            return true;
        for (const QByteArray& l : h.contentLengths) {
            if (l.isEmpty() || l != h.contentLengths.first())
                return true;
            for (char c : l)
                if (c < '0' || c > '9')
                    return true;
        }
        return false;
    }

    static Connection* connectionOf(MHD_Connection* mhd)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static MHD_Result accept(void* cls, const sockaddr* sa, socklen_t)
    {
        auto* self = static_cast<HttpTransport*>(cls);
        if (self->m_stopping)
            return MHD_NO;
        const QHostAddress peer = addressOf(sa);
        std::lock_guard lock(self->m_mutex);
        if (self->m_perAddress.value(peer) >= self->m_config.maxPerAddress && !self->m_config.isTrustedProxy(peer)) {
            qCWarning(lcServer).noquote() << "connection refused:" << peer.toString() << "holds"
                                          << self->m_perAddress.value(peer) << "connections";
            return MHD_NO;
        }
        if (int(self->m_connections.size()) - self->m_doomed < self->m_connectionLimit)
            return MHD_YES;
        // The table is full: a connection idle after an answer makes room,
        // the longest idle first; then the oldest connection that has not
        // completed a request; without one, the new connection is refused.
        Connection* idle = nullptr;
        for (Connection* c : self->m_connections)
            if (!c->doomed && !c->answering && !c->current && c->idleSince >= 0
                && (!idle || c->idleSince < idle->idleSince
                    || (c->idleSince == idle->idleSince && c->acceptedOrder < idle->acceptedOrder)))
                idle = c;
        if (idle) {
            self->doomLocked(idle, 0, "idle, shed to admit a new connection");
            return MHD_YES;
        }
        Connection* oldest = nullptr;
        for (Connection* c : self->m_connections)
            if (!c->doomed && !c->answering && c->unfinishedSince >= 0
                && (!oldest || c->unfinishedSince < oldest->unfinishedSince
                    || (c->unfinishedSince == oldest->unfinishedSince && c->acceptedOrder < oldest->acceptedOrder)))
                oldest = c;
        if (!oldest) {
            qCWarning(lcServer) << "connection refused: all" << self->m_connections.size()
                                << "connections are being answered or idle";
            if (self->m_metrics)
                self->m_metrics->connectionShed("full");
            return MHD_NO;
        }
        self->doomLocked(oldest, 0, "shed to admit a new connection");
        return MHD_YES;
    }

    static void notifyConnection(void* cls, MHD_Connection* mhd, void** socketContext,
                                 MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<HttpTransport*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new Connection;
            c->mhd = mhd;
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD))
                c->fd = info->connect_fd;
            const qint64 now = nowMs();
            c->unfinishedSince = now;
            c->headDeadline = now + qMin(self->m_config.headTimeoutMs, self->m_config.requestTimeoutMs);
            c->requestDeadline = now + self->m_config.requestTimeoutMs;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            c->peer = addressOf(info ? info->client_addr : nullptr);
            c->proxy = self->m_config.isTrustedProxy(c->peer);
            *socketContext = c;
            std::lock_guard lock(self->m_mutex);
            c->acceptedOrder = ++self->m_requestOrder;
            self->m_connections.insert(c);
            if (!c->proxy)
                ++self->m_perAddress[c->peer];
            return;
        }
        auto* c = static_cast<Connection*>(*socketContext);
        if (!c)
            return;
        Request* left = nullptr;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_connections.erase(c);
            if (c->doomed)
                --self->m_doomed;
            if (!c->proxy) {
                auto it = self->m_perAddress.find(c->peer);
                if (it != self->m_perAddress.end() && --it.value() <= 0)
                    self->m_perAddress.erase(it);
            }
            left = c->current;
            if (left) {
                self->m_buffered -= left->held;
                left->held = 0;
                left->connection = nullptr;
            }
        }
        // A request whose head never completed was never handed to MHD's
        // completion callback.
        if (left && !left->headSeen)
            delete left;
        delete c;
        *socketContext = nullptr;
    }

    static void* requestLine(void* cls, const char* uri, MHD_Connection* mhd)
    {
        auto* self = static_cast<HttpTransport*>(cls);
        auto* r = new Request;
        r->target = QByteArray(uri);
        const qsizetype q = r->target.indexOf('?');
        r->path = q < 0 ? r->target : r->target.left(q);
        r->startedNs = std::chrono::steady_clock::now().time_since_epoch().count();
        Connection* c = connectionOf(mhd);
        r->connection = c;
        if (c) {
            const qint64 now = nowMs();
            std::lock_guard lock(self->m_mutex);
            r->order = ++self->m_requestOrder;
            c->current = r;
            c->endCheckAt = 0;
            c->idleSince = -1;
            if (c->unfinishedSince < 0)
                c->unfinishedSince = now;
            const qint64 head = now + qMin(self->m_config.headTimeoutMs, self->m_config.requestTimeoutMs);
            c->headDeadline = c->headDeadline > 0 ? qMin(c->headDeadline, head) : head;
            const qint64 whole = now + self->m_config.requestTimeoutMs;
            c->requestDeadline = c->requestDeadline > 0 ? qMin(c->requestDeadline, whole) : whole;
        }
        return r;
    }

    static void completed(void* cls, MHD_Connection*, void** reqCls, MHD_RequestTerminationCode)
    {
        auto* self = static_cast<HttpTransport*>(cls);
        auto* r = static_cast<Request*>(*reqCls);
        if (!r)
            return;
        *reqCls = nullptr;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_buffered -= r->held;
            r->held = 0;
            if (Connection* c = r->connection) {
                if (c->current == r)
                    c->current = nullptr;
                c->answering = false;
                c->unfinishedSince = -1;
                // The next head must come within the idle time and then
                // arrive in its own time.
                const qint64 now = nowMs();
                c->headDeadline = now + self->m_config.idleTimeoutMs + self->m_config.headTimeoutMs;
                c->requestDeadline = 0;
                c->endCheckAt = now + endCheckDelayMs;
                c->idleSince = now;
                // Stopping: an idle connection is not kept.
                if (self->m_stopping)
                    self->doomLocked(c, 0, "idle at stop");
            }
        }
        const bool counted = r->counted;
        delete r;
        if (counted) {
            self->m_inFlight.fetch_sub(1);
            self->finishShutdownIfIdle();
        }
    }

    static void log(void*, const char* format, va_list ap)
    {
        char line[512];
        vsnprintf(line, sizeof line, format, ap);
        qCDebug(lcHttp).noquote() << QString::fromUtf8(line).trimmed();
    }

    // Queues the answer; false when the connection is already being closed.
    static MHD_Result answer(HttpTransport* self, MHD_Connection* mhd, Request* r, const Reply& reply)
    {
        {
            std::lock_guard lock(self->m_mutex);
            if (r->connection) {
                if (r->connection->doomed)
                    return MHD_NO;
                r->connection->answering = true;
                r->connection->headDeadline = r->connection->requestDeadline = 0;
            }
        }
        const qint64 ns = std::chrono::steady_clock::now().time_since_epoch().count() - r->startedNs;
        if (self->m_config.accessLog)
            qCInfo(lcAccess).noquote() << printable(r->method) << printable(r->logPath.toUtf8()) << reply.status
                                       << QString::number(double(ns) / 1e6, 'f', 1) + QStringLiteral(" ms");
        if (self->m_metrics) {
            const auto route = Metrics::routeOf(r->path, r->target);
            self->m_metrics->requestAnswered(route, reply.status, double(ns) / 1e9);
            // A limit per client answered: counted by the call it held back.
            if (reply.status == 429)
                self->m_metrics->limitHit(route);
        }
        MHD_Response* response = MHD_create_response_from_buffer(
            size_t(reply.body.size()), const_cast<char*>(reply.body.constData()), MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        if (!reply.contentType.isEmpty())
            MHD_add_response_header(response, "Content-Type", reply.contentType.constData());
        MHD_add_response_header(response, "Cache-Control", "no-store");
        for (const auto& [name, value] : reply.headers)
            MHD_add_response_header(response, name.constData(), value.constData());
        if (r->close || self->m_stopping)
            MHD_add_response_header(response, "Connection", "close");
        else if (r->http10)
            MHD_add_response_header(response, "Connection", "keep-alive");
        const MHD_Result queued = MHD_queue_response(mhd, unsigned(reply.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // Answers a request refused before its body was read on: the connection
    // closes after it.
    static MHD_Result refuse(HttpTransport* self, MHD_Connection* mhd, Request* r, int status, const QString& message)
    {
        r->close = true;
        return answer(self, mhd, r, Routes::refusal(Routes::familyOf(r->path), status, message));
    }

    static MHD_Result handle(void* cls, MHD_Connection* mhd, const char*, const char* method, const char* version,
                             const char* uploadData, size_t* uploadSize, void** reqCls)
    {
        auto* self = static_cast<HttpTransport*>(cls);
        auto* r = static_cast<Request*>(*reqCls);
        if (!r)
            return MHD_NO;
        if (!r->headSeen)
            return headArrived(self, mhd, r, method, version);
        if (r->dispatched) {
            if (!r->ready.load())
                return MHD_YES;
            return answer(self, mhd, r, r->reply);
        }
        if (*uploadSize > 0) {
            const size_t n = *uploadSize;
            *uploadSize = 0;
            std::lock_guard lock(self->m_mutex);
            Connection* c = r->connection;
            // Being closed: what else arrives is dropped unread.
            if (!c || c->doomed) {
                r->body = QByteArray();
                return MHD_YES;
            }
            // MHD takes no answer while a body arrives: these refusals are
            // written on the connection as it is, and it is closed.
            if (c->requestDeadline > 0 && nowMs() >= c->requestDeadline) {
                self->doomLocked(c, 408, "request not complete in time");
                r->body = QByteArray();
                return MHD_YES;
            }
            if (r->body.size() + qsizetype(n) > connectionByteLimit) {
                self->doomLocked(c, 413, "request over the byte limit");
                r->body = QByteArray();
                return MHD_YES;
            }
            // The body grows as its bytes arrive: nothing is reserved for
            // what a head announces. It doubles, up to the length announced;
            // its spare room is held as much as its bytes.
            const qsizetype needed = r->body.size() + qsizetype(n);
            if (needed > r->body.capacity()) {
                qsizetype room = qMax(needed, 2 * r->body.capacity());
                if (r->announced >= needed)
                    room = qMin(room, r->announced);
                r->body.reserve(room);
            }
            r->body.append(uploadData, qsizetype(n));
            const qint64 held = r->body.capacity();
            self->m_buffered += held - r->held;
            r->held = held;
            // The client holding the most gives way, its newest request
            // first, until the rest fit: a client cannot push others out by
            // holding many requests of its own.
            while (self->m_buffered > self->m_config.maxBufferedBytes) {
                QHash<QHostAddress, qint64> byClient;
                for (Connection* o : self->m_connections)
                    if (!o->doomed && !o->answering && o->current && o->current->held > 0)
                        byClient[o->current->client] += o->current->held;
                if (byClient.isEmpty())
                    break;
                auto most = byClient.cbegin();
                for (auto it = byClient.cbegin(); it != byClient.cend(); ++it)
                    if (it.value() > most.value())
                        most = it;
                Connection* newest = nullptr;
                for (Connection* o : self->m_connections)
                    if (!o->doomed && !o->answering && o->current && o->current->held > 0
                        && o->current->client == most.key() && (!newest || o->current->order > newest->current->order))
                        newest = o;
                self->doomLocked(newest, 503, "the client holding the most unfinished bytes gives way");
                if (newest == c)
                    r->body = QByteArray();
            }
            return MHD_YES;
        }
        {
            std::lock_guard lock(self->m_mutex);
            if (!r->connection || r->connection->doomed)
                return MHD_NO;
        }
        return requestArrived(self, mhd, r);
    }

    static MHD_Result headArrived(HttpTransport* self, MHD_Connection* mhd, Request* r, const char* method,
                                  const char* version)
    {
        r->headSeen = true;
        r->method = QByteArray(method);
        r->head = r->method == "HEAD";
        {
            std::lock_guard lock(self->m_mutex);
            // Already refused (out of time): read on until it is closed.
            if (!r->connection || r->connection->doomed)
                return MHD_YES;
            r->connection->headDeadline = 0;
        }
        // Logged as sent, escapes kept: a decoded line break would forge a line.
        const QUrl url = QUrl::fromEncoded(r->target);
        r->logPath = url.path(QUrl::FullyEncoded);
        // A path of kilobytes is logged shortened, with its length.
        if (constexpr qsizetype kLogged = 1024; r->logPath.size() > kLogged)
            r->logPath = r->logPath.left(kLogged) + QStringLiteral("... (%1 characters)").arg(r->logPath.size());

        Head h;
        MHD_get_connection_values_n(mhd, MHD_HEADER_KIND, &Hooks::collect, &h);
        const QByteArray ver(version);
        r->http10 = ver == "HTTP/1.0";
        r->close = h.connectionTokens.contains("close") || (r->http10 && !h.connectionTokens.contains("keep-alive"));
        r->contentType = h.contentType;
        r->forwardedFor = h.forwardedFor;
        r->authorization = h.authorization;
        r->client = self->clientAddress(mhd, r->forwardedFor);
        r->chunked = !h.codings.isEmpty();

        const qsizetype lineBytes = r->method.size() + r->target.size() + ver.size() + 4;
        if (lineBytes > requestLineLimit)
            return refuse(self, mhd, r, 414, QStringLiteral("请求地址过长"));
        if (h.lines > headerLineLimit || h.bytes > headerBlockLimit)
            return refuse(self, mhd, r, 431, QStringLiteral("请求头过大"));
        if (ambiguousFraming(h) || h.malformed || h.hosts > 1)
            return refuse(self, mhd, r, 400, QStringLiteral("请求格式错误"));
        if (!h.contentLengths.isEmpty()) {
            bool ok = false;
            const qint64 length = h.contentLengths.first().toLongLong(&ok);
            if (ok && length > connectionByteLimit && !self->isTls()) {
                // The body is on its way: answered by MHD, the refusal would
                // be followed by a close with the body unread, and the reset
                // that brings can wipe the answer before the client reads it.
                // Refused on the socket instead, the rest is read and dropped
                // while the client takes the answer in.
                std::lock_guard lock(self->m_mutex);
                if (Connection* c = r->connection) {
                    self->doomLocked(c, 413, "request over the byte limit");
                    return MHD_YES;
                }
            }
            if (!ok || length > connectionByteLimit)
                return refuse(self, mhd, r, 413, QStringLiteral("请求内容过大"));
            r->announced = qsizetype(length);
        }
        return MHD_YES;
    }

    static MHD_Result requestArrived(HttpTransport* self, MHD_Connection* mhd, Request* r)
    {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_buffered -= r->held;
            r->held = 0;
            if (Connection* c = r->connection) {
                if (c->doomed)
                    return MHD_NO;
                c->answering = true;
                c->unfinishedSince = -1;
                c->headDeadline = c->requestDeadline = 0;
            }
        }
        self->m_received.fetch_add(1);
        // Read before or after a stop was asked for, a request is answered;
        // after one, its connection closes with the answer.
        if (self->m_stopping)
            r->close = true;
        r->counted = true;
        self->m_inFlight.fetch_add(1);

        const Routes::Match match = self->m_routes.find(r->method, r->path, r->target);
        const Routes::Route* route = match.route;
        if (route && !route->action.isEmpty())
            r->logPath += QStringLiteral("?action=") + route->action;
        if (match.refused)
            return answer(self, mhd, r, match.refusal);

        Routes::Call call;
        call.method = r->method;
        call.target = r->target;
        call.client = r->client;
        call.peer = peerAddress(mhd);
        call.forwarded = !r->forwardedFor.isEmpty();
        call.authorization = r->authorization;
        if (const char* key = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "Idempotency-Key")) {
            const QByteArray bytes(key);
            if (!Routes::isValidIdempotencyKey(bytes))
                return answer(self, mhd, r,
                              Routes::refusal(route->family, 400, QStringLiteral("Idempotency-Key 格式错误")));
            call.idempotencyKey = QString::fromLatin1(bytes);
        }
        if (route->takesForm) {
            const FormParser::Result form = FormParser::parse(r->contentType, r->body);
            r->body = QByteArray();
            const Routes::Family family = route->family;
            switch (form.status) {
            case FormParser::Status::Ok:
                break;
            case FormParser::Status::TooLarge:
                return answer(self, mhd, r, Routes::refusal(family, 413, QStringLiteral("请求内容过大")));
            case FormParser::Status::UnsupportedType:
                return answer(self, mhd, r, Routes::refusal(family, 415, QStringLiteral("不支持的请求格式")));
            case FormParser::Status::FieldTooLong:
            case FormParser::Status::TooManyFields:
            case FormParser::Status::Malformed:
                return answer(self, mhd, r, Routes::refusal(family, 400, QStringLiteral("请求格式错误")));
            }
            call.fields = form.fields;
        }
        r->body = QByteArray();
        // A keyed call whose outcome is kept is counted once its key is
        // known to be new, in its handler.
        if (route->admit && !(route->keepsOutcome && !call.idempotencyKey.isEmpty()))
            if (const std::optional<Reply> refusal = route->admit(call))
                return answer(self, mhd, r, *refusal);
        if (route->runsOn == Routes::RunsOn::HttpThread)
            return answer(self, mhd, r, route->handler(call));

        r->dispatched = true;
        MHD_suspend_connection(mhd);
        if (route->runsOn == Routes::RunsOn::MarketPool) {
            self->m_marketPool.start([r, mhd, route, call = std::move(call)] {
                r->reply = route->handler(call);
                r->ready.store(true);
                MHD_resume_connection(mhd);
            });
            return MHD_YES;
        }
        // One client holds at most a few places of the hashing pool and its
        // queue, so a flood from one address leaves room for the others.
        const QHostAddress client = r->client;
        bool admitted = false;
        {
            std::lock_guard lock(self->m_mutex);
            int& held = self->m_hashingPerClient[client];
            if (held < self->m_config.hashPerClient) {
                ++held;
                admitted = true;
            }
        }
        auto release = [self, client] {
            std::lock_guard lock(self->m_mutex);
            auto it = self->m_hashingPerClient.find(client);
            if (it != self->m_hashingPerClient.end() && --it.value() <= 0)
                self->m_hashingPerClient.erase(it);
        };
        if (admitted && self->m_hashing.tryStart([r, mhd, route, call = std::move(call), release] {
                r->reply = route->handler(call);
                release();
                r->ready.store(true);
                MHD_resume_connection(mhd);
            }))
            return MHD_YES;
        if (admitted)
            release();
        // Every hashing thread is busy and enough calls wait for one, or this
        // client holds its share: say so now rather than after them. Not a
        // reply code, so the client shows it.
        if (self->m_metrics)
            self->m_metrics->hashingRefused();
        r->reply = Routes::refusal(route->family, 503, QStringLiteral("服务器繁忙，请稍后再试"));
        r->ready.store(true);
        MHD_resume_connection(mhd);
        return MHD_YES;
    }
};

HttpTransport::HttpTransport(const ServerConfig& config, const Routes& routes, QThreadPool& marketPool,
                             HashingPool& hashing, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_routes(routes)
    , m_marketPool(marketPool)
    , m_hashing(hashing)
{
    m_threads = m_config.httpThreads > 0 ? m_config.httpThreads : ServerConfig::usableCores();
}

HttpTransport::~HttpTransport()
{
    if (m_reaper.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_reaperStop = true;
        }
        m_reaperWake.notify_all();
        m_reaper.join();
    }
    // Work still queued or running finishes before what it uses goes away;
    // its connections are resumed before the daemon stops.
    m_marketPool.waitForDone();
    m_hashing.waitForDone();
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int HttpTransport::openConnections() const
{
    std::lock_guard lock(m_mutex);
    return int(m_connections.size());
}

int HttpTransport::idleConnections() const
{
    std::lock_guard lock(m_mutex);
    int idle = 0;
    for (const Connection* c : m_connections)
        if (!c->doomed && !c->current)
            ++idle;
    return idle;
}

qint64 HttpTransport::bufferedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_buffered;
}

QHostAddress HttpTransport::clientAddress(MHD_Connection* mhd, const QByteArray& forwardedFor) const
{
    return m_config.clientBehind(peerAddress(mhd), forwardedFor);
}

bool HttpTransport::start(QString* error)
{
    struct rlimit rl {};
    const int descriptors = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
        ? int(qMin<rlim_t>(rl.rlim_cur, 1 << 30))
        : 1 << 30;
    // A few thousand, leaving descriptors for the store, the HTTP threads and
    // connections being shed; never more than the descriptors allow.
    const int fitting
        = qMax(16, descriptors > 2 * descriptorReserve ? descriptors - descriptorReserve : descriptors / 2);
    m_connectionLimit = m_config.maxConnections > 0 ? qMin(m_config.maxConnections, fitting) : qMin(fitting, 4000);
    // MHD's own table has room for the connections being shed, shared among
    // its threads.
    const int margin = qMax(2 * m_threads, m_connectionLimit / 4);
    const unsigned mhdLimit = unsigned(qMax(m_connectionLimit + margin, 2 * m_threads));

    if (isTls()) {
        // The pair is handed out at each handshake, so a reload reaches the
        // next connection.
        m_tls = std::make_unique<TlsCertificates>([this](int socket) {
            std::lock_guard lock(m_mutex);
            for (const Connection* c : m_connections)
                if (c->fd == socket)
                    return true;
            return false;
        });
        m_tlsPriority = m_config.tlsPriority.toUtf8();
        if (!m_tls->load(m_config.tlsCert, m_config.tlsKey, error))
            return false;
    }

    // The listening socket is ours: MHD's threads share it, and shutdown
    // closes it while the connections finish.
    const bool v6 = m_config.host.protocol() == QAbstractSocket::IPv6Protocol;
    m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(m_config.port);
        const Q_IPV6ADDR ip = m_config.host.toIPv6Address();
        memcpy(&a->sin6_addr, &ip, sizeof ip);
        addrLen = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(m_config.port);
        a->sin_addr.s_addr = htonl(m_config.host.toIPv4Address());
        addrLen = sizeof *a;
    }
    const int one = 1;
    if (m_listenFd < 0 || ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || ::listen(m_listenFd, 1024) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_config.host.toString())
                     .arg(m_config.port)
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    const unsigned idleSeconds = unsigned(qMax(1, (m_config.idleTimeoutMs + 999) / 1000));
    unsigned flags
        = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_SUPPRESS_DATE_NO_CLOCK | MHD_USE_ERROR_LOG;
    if (isTls())
        flags |= MHD_USE_TLS;
    const unsigned threads = unsigned(m_threads);
    const size_t memory = connectionMemory;
#define TEVRIN_MHD_OPTIONS                                                                                             \
    MHD_OPTION_EXTERNAL_LOGGER, &Hooks::log, this, MHD_OPTION_LISTEN_SOCKET, MHD_socket(m_listenFd),                   \
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, mhdLimit,                                   \
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,                        \
        MHD_OPTION_STRICT_FOR_CLIENT, int(1), MHD_OPTION_NOTIFY_COMPLETED, &Hooks::completed, this,                    \
        MHD_OPTION_NOTIFY_CONNECTION, &Hooks::notifyConnection, this, MHD_OPTION_URI_LOG_CALLBACK,                     \
        &Hooks::requestLine, this
    if (isTls())
        m_daemon = MHD_start_daemon(flags, 0, &Hooks::accept, this, &Hooks::handle, this, TEVRIN_MHD_OPTIONS,
                                    MHD_OPTION_HTTPS_CERT_CALLBACK, TlsCertificates::retrieveFunction(),
                                    MHD_OPTION_HTTPS_PRIORITIES, m_tlsPriority.constData(), MHD_OPTION_END);
    else
        m_daemon = MHD_start_daemon(flags, 0, &Hooks::accept, this, &Hooks::handle, this, TEVRIN_MHD_OPTIONS,
                                    MHD_OPTION_END);
#undef TEVRIN_MHD_OPTIONS
    if (!m_daemon) {
        *error = isTls() ? QStringLiteral("cannot start HTTPS: is the TLS certificate and key a PEM pair, and "
                                          "the TLS priority string valid?")
                         : QStringLiteral("cannot start the HTTP server");
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_reaper = std::thread([this] { reaperLoop(); });
    return true;
}

bool HttpTransport::reloadTls(QString* error)
{
    if (!m_tls)
        return true;
    return m_tls->load(m_config.tlsCert, m_config.tlsKey, error);
}

void HttpTransport::doomLocked(Connection* c, int status, const char* why)
{
    if (c->doomed)
        return;
    c->doomed = true;
    ++m_doomed;
    if (m_metrics)
        m_metrics->connectionShed(status == 0         ? "admit"
                                      : status == 408 ? "timeout"
                                      : status == 413 ? "too_large"
                                                      : "buffered");
    if (c->current) {
        m_buffered -= c->current->held;
        c->current->held = 0;
    }
    if (m_config.accessLog)
        qCInfo(lcAccess).noquote() << "- (connection)" << (status ? QByteArray::number(status) : QByteArray("closed"))
                                   << why;
    if (c->fd < 0)
        return;
    if (status != 0 && !isTls()) {
        // MHD writes nothing while a request is still arriving, so the
        // refusal goes out on the socket as it is; then the client has a
        // moment to read it before the connection is shut.
        const Routes::Family family = Routes::familyOf(c->current ? c->current->path : QByteArray());
        const QString message = status == 408 ? QStringLiteral("请求超时")
            : status == 413                   ? QStringLiteral("请求内容过大")
                                              : QStringLiteral("服务器繁忙，请稍后再试");
        const QByteArray bytes = encodeClosing(Routes::refusal(family, status, message));
        (void)!::send(c->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(c->fd, SHUT_WR);
        c->lingerUntil = nowMs() + lingerMs;
        m_reaperWake.notify_all();
        return;
    }
    // MHD's thread sees the end of the stream and closes the connection.
    ::shutdown(c->fd, SHUT_RDWR);
    c->readShut = true;
}

void HttpTransport::reaperLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_reaperStop) {
        m_reaperWake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_reaperStop)
            break;
        const qint64 now = nowMs();
        finishShutdownIfIdleLocked();
        for (Connection* c : m_connections) {
            if (c->doomed) {
                if (!c->readShut && now >= c->lingerUntil) {
                    ::shutdown(c->fd, SHUT_RD);
                    c->readShut = true;
                }
                continue;
            }
            if (c->answering)
                continue;
            if (c->endCheckAt > 0 && now >= c->endCheckAt && !c->current) {
                c->endCheckAt = 0;
                char next = 0;
                if (c->fd >= 0 && ::recv(c->fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                    // Answered, and nothing more can come: close it.
                    c->doomed = true;
                    ++m_doomed;
                    c->readShut = true;
                    ::shutdown(c->fd, SHUT_RDWR);
                    continue;
                }
            }
            if ((c->headDeadline > 0 && now >= c->headDeadline)
                || (c->requestDeadline > 0 && now >= c->requestDeadline))
                doomLocked(c, 408,
                           c->headDeadline > 0 && now >= c->headDeadline ? "head not complete in time"
                                                                         : "request not complete in time");
        }
    }
}

void HttpTransport::shutdown()
{
    if (m_stopping.exchange(true))
        return;
    // Stop accepting; the connections open finish what they have.
    if (m_daemon) {
        const MHD_socket fd = MHD_quiesce_daemon(m_daemon);
        if (fd >= 0 && fd == m_listenFd) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
    }
    // Connections idle after an answer are closed at once; those with a
    // request on its way or being answered close after their answer.
    {
        std::lock_guard lock(m_mutex);
        for (Connection* c : m_connections)
            if (!c->doomed && !c->answering && !c->current && c->idleSince >= 0)
                doomLocked(c, 0, "idle at stop");
    }
    // Requests that never finish do not hold the stop back for long.
    QTimer::singleShot(m_config.stopGraceMs, this, [this] {
        if (m_stopped.exchange(true))
            return;
        qCWarning(lcServer) << "stopping with" << m_inFlight.load() << "requests unanswered";
        Q_EMIT stopped();
    });
    finishShutdownIfIdle();
}

void HttpTransport::finishShutdownIfIdle()
{
    std::lock_guard lock(m_mutex);
    finishShutdownIfIdleLocked();
}

void HttpTransport::finishShutdownIfIdleLocked()
{
    // Done when nothing is being answered and no request is on its way.
    if (!m_stopping || m_inFlight.load() > 0)
        return;
    for (Connection* c : m_connections)
        if (!c->doomed && c->current)
            return;
    if (m_stopped.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            qCInfo(lcServer) << "stopped";
            Q_EMIT stopped();
        },
        Qt::QueuedConnection);
}
