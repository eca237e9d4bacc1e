#pragma once

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

#include "AccountService.h"
#include "FormParser.h"
#include "HashingPool.h"
#include "MarketService.h"
#include "Reply.h"
#include "ServerConfig.h"
#include "Store.h"

class QThreadPool;
class QTcpServer;
class QTcpSocket;

class ConnectionState;

// Both servers on one address: the account server under /tevrin/api/ and the
// market web site under /AjaxServices/, plus GET /healthz. Requests are read
// on the event loop; their work runs on a thread pool for market calls and a
// bounded hashing pool for account calls, and answers go back in request
// order on each connection.
//
// What one client can hold is bounded: a request must arrive within the
// request timeout and within connectionByteLimit bytes; a connection is not
// read on while it owes more than pendingOutputLimit bytes or
// pipelineLimit answers; unfinished requests across all connections hold at
// most maxBufferedBytes; and no more than maxConnections are open.
class TevrinServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The most one request's bytes may reach before the connection is refused
    // without reading on (the body limit plus room for the head).
    static constexpr qsizetype connectionByteLimit = 1024 * 1024 + 64 * 1024;
    // Answers a connection may owe its client (written but unsent, or ready
    // behind a slower one) before the server stops reading its requests.
    static constexpr qsizetype pendingOutputLimit = 1024 * 1024;
    // Requests of one connection in progress at once before it is not read on.
    static constexpr int pipelineLimit = 32;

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
    int inFlight() const { return m_inFlight; }
    // Requests read since start.
    quint64 received() const { return m_received; }
    int openConnections() const { return m_open; }
    int connectionLimit() const { return m_connectionLimit; }
    // Bytes held for requests not yet complete, across all connections.
    qint64 bufferedBytes() const { return m_buffered; }

Q_SIGNALS:
    void stopped();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    enum class Family { None, Account, Market, Health };
    struct Pending {
        QPointer<QTcpSocket> socket;
        quint64 seq = 0;
        QElapsedTimer timer;
        QByteArray method;
        QString logPath;
        bool close = false;
        bool http10 = false;
        bool counted = false;  // part of m_inFlight
    };

    friend class ConnectionState;

    void installGuard(QTcpSocket* socket);
    void onBytes(QTcpSocket* socket, ConnectionState* state);
    void dispatch(Pending pending, std::function<Reply()> work);
    void dispatchHashing(Pending pending, std::function<Reply()> work);
    void complete(Pending pending, const Reply& reply);
    void writeInOrder(QTcpSocket* socket);
    // Answers on the connection (after those it owes) and closes it without
    // reading another request.
    void refuse(QTcpSocket* socket, int status, const QString& message, const char* why);
    void stopReading(QTcpSocket* socket, ConnectionState* state);
    void setHeld(ConnectionState* state, qsizetype bytes);
    void shedNewest();
    void updateFlow(QTcpSocket* socket);
    void pause(QTcpSocket* socket, ConnectionState* state);
    void resume(QTcpSocket* socket, ConnectionState* state);
    void connectionGone(ConnectionState* state);
    void updateAccepting();
    void holdAccepting(const char* why);
    bool descriptorsLow() const;
    void finishShutdownIfIdle();

    ServerConfig m_config;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<MarketService> m_market;
    std::unique_ptr<QThreadPool> m_marketPool;
    std::unique_ptr<HashingPool> m_hashing;
    QTcpServer* m_listener = nullptr;
    quint16 m_port = 0;
    int m_inFlight = 0;
    quint64 m_received = 0;
    int m_open = 0;
    int m_connectionLimit = 0;
    qint64 m_buffered = 0;
    quint64 m_requestOrder = 0;
    QSet<ConnectionState*> m_connections;
    // Accepting held back while descriptors run low (or accepting failed),
    // looked at again after a growing pause.
    int m_descriptorLimit = 0;
    bool m_acceptHeld = false;
    QTimer m_acceptBackoff;
    int m_backoffMs = 0;
    bool m_stopping = false;
    bool m_stopped = false;
    QTimer m_shutdownCap;
};
