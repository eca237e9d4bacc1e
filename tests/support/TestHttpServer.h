#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <deque>
#include <functional>

class QTcpSocket;

// An HTTP/1.1 server for tests, in process on 127.0.0.1 and a free port.
// It records every request exactly as it came off the wire (method, target
// with its query, headers in order, body bytes) and answers from a queue of
// scripted responses, or from a handler once the queue is empty (by default
// 200 with an empty body). A response can be delayed, or replaced by
// dropping the connection or cutting the body short, to produce transfer
// failures. Keep-alive and Content-Length or chunked request bodies are
// handled. A large body can be streamed: made from a repeated piece and
// written as the connection drains, so it is never held whole.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;  // exactly as sent, e.g. "post"
        QByteArray target;  // path with query, e.g. "/tevrin/api/user.php?action=login"
        QByteArray version;  // "HTTP/1.1"
        Headers headers;  // in order, names as sent
        QByteArray body;  // decoded from chunks when chunked
        QByteArray head;  // the raw head, up to and including the blank line
        int connection = 0;  // which connection carried it (1, 2, ...)

        // The first header of that name (case-insensitive); null if absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        QByteArray path() const;  // target without the query
        QByteArray query() const;  // the part after "?", or empty
    };

    struct Response {
        enum class Action {
            Respond,  // send the response
            Close,  // close the connection without answering
            TruncateBody,  // send the head and part of the body, then close
            Hold,  // answer only when released (releaseHeld), if ever
            Reset,  // abort the connection with a TCP reset, without answering
        };
        int status = 200;
        QByteArray reason;  // default: the usual phrase for the status
        QByteArray contentType;
        Headers headers;
        QByteArray body;
        Action action = Action::Respond;
        int delayMs = 0;
        // When not negative: the body is this many bytes, body repeated (the
        // last copy cut), written as the connection drains; with chunked it
        // goes in chunks without a Content-Length.
        qint64 streamedSize = -1;
        bool chunked = false;

        static Response json(const QByteArray& body, int status = 200);
        static Response text(const QByteArray& body, int status = 200);
        static Response redirect(const QByteArray& location, int status = 302, const QByteArray& body = {});
        static Response close();
        static Response truncated(const QByteArray& body);
        static Response hold();
        static Response reset();
        static Response streamed(const QByteArray& piece, qint64 size, bool chunked = false);
    };

    using Handler = std::function<Response(const Request&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Starts listening on 127.0.0.1 and a free port; true on success.
    bool start();
    void stop();
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;

    void enqueue(const Response& response);
    void setHandler(Handler handler);
    // Requests for this path (without the query) are answered by `handler`
    // alone, past the queue and the handler above, and recorded apart in
    // sideRequests(): a call a screen makes beside the ones a test scripts.
    void setSideRoute(const QByteArray& path, Handler handler);
    const QList<Request>& sideRequests() const { return m_sideRequests; }

    // Requests answered with Hold that still wait, on open connections.
    int heldCount() const;
    // Answers the oldest held request that still waits with response; false
    // when none does.
    bool releaseHeld(const Response& response);

    const QList<Request>& requests() const { return m_requests; }
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    Request lastRequest() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    // Spins the event loop until n requests have been recorded or the time
    // is up; true when they have.
    bool waitForRequests(int n, int timeoutMs = 10000);
    // Body bytes of streamed responses handed to the sockets so far.
    qint64 streamedBytes() const { return m_streamedBytes; }

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request& request);

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void send(QTcpSocket* socket, const Request& request, const Response& response);
    void stream(QTcpSocket* socket, const Response& response, bool closeAfter);

    QTcpServer m_server;
    QList<Request> m_requests;
    QList<Request> m_sideRequests;
    QHash<QByteArray, Handler> m_sideRoutes;
    std::deque<Response> m_queue;
    struct Held {
        QPointer<QTcpSocket> socket;
        Request request;
    };
    std::deque<Held> m_held;
    Handler m_handler;
    int m_connections = 0;
    qint64 m_streamedBytes = 0;
};
