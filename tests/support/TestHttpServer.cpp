/*
 * Answers HTTP requests on a loopback port from the event loop of the thread it lives in. Bytes
 * gather in a buffer per connection, from which whole requests are cut, recorded and matched to a
 * side route, the queue or the handler, in that order. The chosen response reaches send() at once,
 * after its delay, or when a held request is released. send() then writes it, leaves it to a paced
 * stream, parks the request or breaks the connection. Sockets are children of the server, which is
 * how stop() finds them.
 */
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <sys/socket.h>

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line complete for a code not listed: 418 goes out as "HTTP/1.1 418
        // Status".
        return "Status";
    }
}

// Parses one request from the front of buffer. Returns true and removes it
// when a whole request is there; false when more bytes are needed.
bool takeRequest(QByteArray& buffer, TestHttpServer::Request& out)
{
    // The buffer is left untouched until a whole request is there, so each call parses again from
    // its start.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QByteArray head = buffer.left(headEnd + 4);
    const QList<QByteArray> lines = head.left(headEnd).split('\n');
    TestHttpServer::Request r;
    r.head = head;
    // value() gives an empty array for a missing part, so a short request line leaves fields empty
    // instead of reading past the list.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    r.version = first.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    qsizetype pos = headEnd + 4;
    // Chunked coding is looked at first; a Content-Length sent along with it is ignored.
    if (r.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            // For "5\r\nhello\r\n0\r\n\r\n", counted from the start of the body: the size line
            // ends at 3, the data and its line end take pos to 10, the zero chunk to 13 and the
            // blank line to 15.
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal and anything after a semicolon is dropped, so "1a;x=y" means
            // 26 bytes.
            const qsizetype size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            pos = lineEnd + 2;
            if (size == 0) {
                // Skip trailers up to the blank line.
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return false;
                pos = end + 2;
                break;
            }
            if (buffer.size() < pos + size + 2)
                return false;
            body.append(buffer.mid(pos, size));
            pos += size + 2;
        }
        r.body = body;
    } else {
        // A missing header converts to 0, so a request without a length has an empty body.
        const qsizetype length = r.header("Content-Length").toLongLong();
        if (buffer.size() < pos + length)
            return false;
        r.body = buffer.mid(pos, length);
        pos += length;
    }
    // Bytes after this request stay, as they begin the next one on the same connection.
    buffer.remove(0, pos);
    out = r;
    return true;
}

}  // namespace

// What is kept for one connection: its number and the bytes received but not yet parsed. A socket
// property holds the pointer, and the socket's destruction frees it.
struct TestHttpServer::Connection {
    int id = 0;
    QByteArray buffer;
};

QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Tells a header sent with an empty value from one that was not sent at all.
bool TestHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray TestHttpServer::Request::path() const
{
    // Only the first question mark divides: "/a?b=c?d" has the path "/a" and the query "b=c?d".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray TestHttpServer::Request::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

TestHttpServer::Response TestHttpServer::Response::json(const QByteArray& body, int status)
{
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::text(const QByteArray& body, int status)
{
    Response r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::redirect(const QByteArray& location, int status,
                                                            const QByteArray& body)
{
    Response r;
    r.status = status;
    r.headers.append({"Location", location});
    // An empty type makes send() leave out the Content-Type line when there is no body to
    // describe.
    r.contentType = body.isEmpty() ? QByteArray() : QByteArray("text/plain");
    r.body = body;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::close()
{
    Response r;
    r.action = Action::Close;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::truncated(const QByteArray& body)
{
    Response r = json(body);
    r.action = Action::TruncateBody;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::streamed(const QByteArray& piece, qint64 size, bool chunked)
{
    Response r;
    r.contentType = "application/octet-stream";
    r.body = piece;
    // A size of zero or more is what makes send() stream the body; a size of 0 streams an empty
    // one.
    r.streamedSize = size;
    r.chunked = chunked;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::reset()
{
    Response r;
    r.action = Action::Reset;
    return r;
}

TestHttpServer::Response TestHttpServer::Response::hold()
{
    Response r;
    r.action = Action::Hold;
    return r;
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start()
{
    // A second call while listening succeeds and keeps the port, so URLs already handed out stay
    // valid.
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, 0);
}

void TestHttpServer::stop()
{
    m_server.close();
    // Closing the listener does not end accepted connections, so they are aborted one by one.
    // Recorded requests and queued responses are kept.
    for (QTcpSocket* s : findChildren<QTcpSocket*>()) {
        s->abort();
        s->deleteLater();
    }
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpServer::baseUrl() const
{
    // The port is 0 until start() has succeeded, so ask for the URL after it.
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void TestHttpServer::enqueue(const Response& response)
{
    m_queue.push_back(response);
}

void TestHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

int TestHttpServer::heldCount() const
{
    return static_cast<int>(std::count_if(m_held.begin(), m_held.end(), [](const Held& h) {
        // A client may have gone while its request was held: the pointer is then null or the
        // socket no longer connected. Such entries are not counted here, and releaseHeld()
        // discards them.
        return h.socket && h.socket->state() == QAbstractSocket::ConnectedState;
    }));
}

bool TestHttpServer::releaseHeld(const Response& response)
{
    while (!m_held.empty()) {
        // Copied and removed before sending, because a response that itself says Hold puts the
        // request back at the end of the queue.
        const Held held = m_held.front();
        m_held.pop_front();
        if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
            send(held.socket, held.request, response);
            return true;
        }
    }
    return false;
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The server works in this same event loop, so requests arrive only while events are
    // processed. n is a total since the server was made: after two recorded requests, wait for the
    // third with 3. Side requests do not count.
    while (requestCount() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return requestCount() >= n;
}

void TestHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto* state = new Connection;
        state->id = ++m_connections;
        socket->setProperty("tevrinConnection", QVariant::fromValue(static_cast<void*>(state)));
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Freed with the socket and not at disconnection, since onReadyRead() still uses the state
        // after send() has closed the connection. The lambda touches nothing of the server, so it
        // also works while the server is being destroyed.
        QObject::connect(socket, &QObject::destroyed, [state] { delete state; });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto* state = static_cast<Connection*>(socket->property("tevrinConnection").value<void*>());
    state->buffer.append(socket->readAll());
    Request request;
    // One read may complete several requests, and each is answered before the next is cut from the
    // buffer.
    while (takeRequest(state->buffer, request)) {
        request.connection = state->id;
        // Side requests raise no requestReceived signal and use up no queued response, so a test's
        // script keeps its order.
        if (const auto side = m_sideRoutes.constFind(request.path()); side != m_sideRoutes.cend()) {
            m_sideRequests.append(request);
            send(socket, request, (*side)(request));
            if (socket->state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        // Recorded and announced before a response is chosen, so a directly connected slot can
        // still enqueue the answer to this very request.
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        answer(socket, request);
        // After a response that closes the connection, requests left in the buffer are neither
        // recorded nor answered.
        if (socket->state() != QAbstractSocket::ConnectedState)
            break;
    }
}

void TestHttpServer::setSideRoute(const QByteArray& path, Handler handler)
{
    m_sideRoutes.insert(path, std::move(handler));
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    // With the queue empty and no handler set, this default goes out: status 200 without a body.
    Response response;
    if (!m_queue.empty()) {
        response = m_queue.front();
        m_queue.pop_front();
    } else if (m_handler) {
        response = m_handler(request);
    }
    if (response.delayMs > 0) {
        // The client may hang up during the delay, and the socket is then deleted. The request and
        // response are captured by value because the references end with this call.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, request, response] {
            if (guard)
                send(guard, request, response);
        });
        return;
    }
    send(socket, request, response);
}

void TestHttpServer::send(QTcpSocket* socket, const Request& request, const Response& response)
{
    switch (response.action) {
    case Response::Action::Hold:
        // The request is kept with its socket because its Connection header is needed when the
        // answer is finally sent.
        m_held.push_back({socket, request});
        return;
    case Response::Action::Close:
        socket->disconnectFromHost();
        return;
    case Response::Action::Reset: {
        // A zero linger time makes the close send RST instead of FIN.
        const struct linger abortive {
            1, 0
        };
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        socket->abort();
        return;
    }
    case Response::Action::Respond:
    case Response::Action::TruncateBody:
        break;
    }
    const bool truncate = response.action == Response::Action::TruncateBody;
    // A truncated answer must close the connection; otherwise the client would go on waiting for
    // the bytes it was promised.
    const bool closeAfter = truncate || request.header("Connection").toLower() == "close";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonFor(response.status) : response.reason) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    const bool streamed = response.streamedSize >= 0;
    // A truncated body of 40 bytes is announced as 140 and sent as 20. The extra 100 make even an
    // empty body fall short.
    const qsizetype announced = truncate ? response.body.size() + 100 : response.body.size();
    if (streamed && response.chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else
        out += "Content-Length: " + QByteArray::number(streamed ? response.streamedSize : announced) + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (streamed) {
        // The head goes first on its own; from here stream() is responsible for the body and for
        // closing the connection.
        socket->write(out);
        stream(socket, response, closeAfter);
        return;
    }
    out += truncate ? response.body.left(response.body.size() / 2) : response.body;
    socket->write(out);
    // Pending bytes are still written before the connection closes, so the client gets everything
    // queued above.
    if (closeAfter)
        socket->disconnectFromHost();
}

void TestHttpServer::stream(QTcpSocket* socket, const Response& response, bool closeAfter)
{
    // At most this much waits in the socket's own buffer at a time.
    constexpr qint64 kQueued = 256 * 1024;
    // The state of one transfer, shared by the copies of the lambda below so that it lives on
    // after stream() returns.
    struct Pump {
        QByteArray piece;
        qint64 left = 0;
        bool chunked = false;
        bool closeAfter = false;
        bool done = false;
    };
    auto pump = std::make_shared<Pump>();
    // An empty piece would never reduce the bytes left and the write loop would not end, so one
    // byte stands in for it.
    pump->piece = response.body.isEmpty() ? QByteArray(1, 'x') : response.body;
    pump->left = response.streamedSize;
    pump->chunked = response.chunked;
    pump->closeAfter = closeAfter;
    QPointer<QTcpSocket> guard(socket);
    auto more = [this, guard, pump] {
        if (!guard || pump->done || guard->state() != QAbstractSocket::ConnectedState)
            return;
        // Stops once enough bytes wait in the socket, so a slow client holds the transfer back
        // instead of filling memory.
        while (pump->left > 0 && guard->bytesToWrite() < kQueued) {
            // The last copy is cut to fit: 10 bytes from the piece "abcd" go out as 4, 4 and 2.
            const QByteArray bytes = pump->piece.left(qsizetype(std::min<qint64>(pump->left, pump->piece.size())));
            if (pump->chunked)
                guard->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
            else
                guard->write(bytes);
            pump->left -= bytes.size();
            // Counts body bytes alone, without the chunk size lines, and as handed to the socket,
            // not as received by the client.
            m_streamedBytes += bytes.size();
        }
        if (pump->left == 0) {
            // Set before the ending is written, so that later ticks add nothing after it.
            pump->done = true;
            if (pump->chunked)
                guard->write("0\r\n\r\n");
            if (pump->closeAfter)
                guard->disconnectFromHost();
        }
    };
    // Paced by a timer (at most a piece per tick, about 128 MB/s), so that a
    // client in this thread sees its data, and can stop the transfer, while
    // the body still flows.
    auto* ticker = new QTimer(socket);
    ticker->setInterval(2);
    QObject::connect(ticker, &QTimer::timeout, this, [more, pump, ticker] {
        more();
        if (pump->done)
            ticker->stop();
    });
    ticker->start();
    // The first bytes go out without waiting for a tick. A short body may be finished here, and
    // the first tick then only stops the timer.
    more();
}
