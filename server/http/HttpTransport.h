#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "server/ServerConfig.h"
#include "server/http/Routes.h"
#include "server/http/TlsCertificates.h"
#include "server/services/Reply.h"

class HashingPool;
class Metrics;
class QThreadPool;
struct MHD_Daemon;
struct MHD_Connection;

// The HTTP side of the server: libmicrohttpd on a pool of threads each
// polling its connections with epoll, the accounting of connections and of
// the bytes they hold, the reaper that enforces their deadlines, and the
// stop. What a request leads to is the business of the route table: the
// transport finds the row, reads the form, and runs the row's handler on the
// HTTP thread that read the request or, with the connection suspended
// meanwhile, on the market workers or the bounded hashing pool. One
// connection carries one request at a time, so answers leave in request
// order.
//
// What one client can hold is bounded: a head within the line, count and
// size limits and within headTimeoutMs, a whole request within the request
// timeout and within connectionByteLimit bytes; unfinished requests across
// all connections hold at most maxBufferedBytes; and when the connection
// table is full, the oldest connection that has not completed a request is
// closed to admit a new one.
class HttpTransport : public QObject {
    Q_OBJECT
public:
    // The most one request's bytes may reach before the connection is refused
    // without reading on (the body limit plus room for the head).
    static constexpr qsizetype connectionByteLimit = 1024 * 1024 + 64 * 1024;
    // A head past any of these is refused (431, or 414 for the request line)
    // and the connection closed.
    static constexpr int headerLineLimit = 100;
    static constexpr qsizetype headerBlockLimit = 16 * 1024;
    static constexpr qsizetype requestLineLimit = 8 * 1024;

    // The routes and pools outlive the transport; its destructor waits for
    // the work it handed to the pools.
    HttpTransport(const ServerConfig& config, const Routes& routes, QThreadPool& marketPool, HashingPool& hashing,
                  QObject* parent = nullptr);
    ~HttpTransport() override;

    // Where requests, their latency and the connections shed are counted
    // (none: not counted); set before start().
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }

    // Starts listening.
    bool start(QString* error);
    // Reads the TLS certificate and key again: new connections get the new
    // pair, open ones keep theirs. On failure the pair in use stays.
    bool reloadTls(QString* error);
    quint16 port() const { return m_port; }
    bool isTls() const { return !m_config.tlsCert.isEmpty(); }

    // Stops accepting, finishes the requests in flight, then emits stopped().
    void shutdown();
    int inFlight() const { return m_inFlight.load(); }
    // Requests read since start.
    quint64 received() const { return m_received.load(); }
    int openConnections() const;
    // Open connections with no request in progress (fresh, or kept alive
    // after an answer).
    int idleConnections() const;
    int connectionLimit() const { return m_connectionLimit; }
    int threads() const { return m_threads; }
    // Bytes held for requests not yet complete, across all connections.
    qint64 bufferedBytes() const;

    // Connection and request records (HttpTransport.cpp).
    struct Connection;
    struct Request;
    struct Hooks;

Q_SIGNALS:
    void stopped();

private:
    friend struct Hooks;

    // Closes the connection without reading on: `status` (when not 0) is
    // written to a plain connection first. Caller holds m_mutex.
    void doomLocked(Connection* c, int status, const char* why);
    void reaperLoop();
    // The client's address: the peer's, or behind a trusted proxy the one it
    // names in X-Forwarded-For.
    QHostAddress clientAddress(MHD_Connection* mhd, const QByteArray& forwardedFor) const;
    void finishShutdownIfIdle();
    void finishShutdownIfIdleLocked();

    const ServerConfig& m_config;
    const Routes& m_routes;
    QThreadPool& m_marketPool;
    HashingPool& m_hashing;
    MHD_Daemon* m_daemon = nullptr;
    int m_listenFd = -1;
    quint16 m_port = 0;
    int m_threads = 1;
    int m_connectionLimit = 0;
    std::unique_ptr<TlsCertificates> m_tls;
    Metrics* m_metrics = nullptr;
    QByteArray m_tlsPriority;

    std::atomic<int> m_inFlight{0};
    std::atomic<quint64> m_received{0};
    // Connections, their deadlines and the bytes they hold: shared by the
    // HTTP threads, the workers and the reaper.
    mutable std::mutex m_mutex;
    std::unordered_set<Connection*> m_connections;
    // Open connections per peer address (trusted proxies not counted), and
    // places in the hashing pool per client.
    QHash<QHostAddress, int> m_perAddress;
    QHash<QHostAddress, int> m_hashingPerClient;
    int m_doomed = 0;
    qint64 m_buffered = 0;
    quint64 m_requestOrder = 0;
    std::condition_variable m_reaperWake;
    std::thread m_reaper;
    bool m_reaperStop = false;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopped{false};
};
