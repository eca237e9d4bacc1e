#pragma once

#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "server/ServerConfig.h"
#include "server/http/FormParser.h"
#include "server/services/AccountService.h"
#include "server/services/HashingPool.h"
#include "server/services/MarketService.h"
#include "server/services/Reply.h"
#include "server/store/Store.h"

class QThreadPool;
struct MHD_Daemon;
struct MHD_Connection;

// Both servers on one address: the account server under /tevrin/api/ and the
// market web site under /AjaxServices/, plus GET /healthz. HTTP is
// libmicrohttpd's, on a pool of threads each polling its connections with
// epoll. The listing runs on the thread that read it; inserts and the post
// mirror run on a pool of market workers and account calls on a bounded
// hashing pool, their connections suspended meanwhile. One connection
// carries one request at a time, so answers leave in request order.
//
// What one client can hold is bounded: a head within the line, count and
// size limits and within headTimeoutMs, a whole request within the request
// timeout and within connectionByteLimit bytes; unfinished requests across
// all connections hold at most maxBufferedBytes; and when the connection
// table is full, the oldest connection that has not completed a request is
// closed to admit a new one.
class TevrinServer : public QObject {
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

    explicit TevrinServer(ServerConfig config, QObject* parent = nullptr);
    ~TevrinServer() override;

    // Opens the store (creating the schema), seeds it when asked, and starts
    // listening. The message never carries the database password.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    bool isTls() const { return !m_config.tlsCert.isEmpty(); }
    const ServerConfig& config() const { return m_config; }
    Store& store() { return *m_store; }

    // Stops accepting, finishes the requests in flight, then emits stopped().
    void shutdown();
    int inFlight() const { return m_inFlight.load(); }
    // Requests read since start.
    quint64 received() const { return m_received.load(); }
    int openConnections() const;
    int connectionLimit() const { return m_connectionLimit; }
    int threads() const { return m_threads; }
    // Bytes held for requests not yet complete, across all connections.
    qint64 bufferedBytes() const;

    // Connection and request records of the HTTP layer (TevrinServer.cpp).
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

    ServerConfig m_config;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<MarketService> m_market;
    std::unique_ptr<QThreadPool> m_marketPool;
    std::unique_ptr<HashingPool> m_hashing;
    MHD_Daemon* m_daemon = nullptr;
    int m_listenFd = -1;
    quint16 m_port = 0;
    int m_threads = 1;
    int m_connectionLimit = 0;
    QByteArray m_tlsCert, m_tlsKey;

    std::atomic<int> m_inFlight{0};
    std::atomic<quint64> m_received{0};
    // Connections, their deadlines and the bytes they hold: shared by the
    // HTTP threads, the workers and the reaper.
    mutable std::mutex m_mutex;
    std::unordered_set<Connection*> m_connections;
    int m_doomed = 0;
    qint64 m_buffered = 0;
    quint64 m_requestOrder = 0;
    std::condition_variable m_reaperWake;
    std::thread m_reaper;
    bool m_reaperStop = false;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopped{false};
};
