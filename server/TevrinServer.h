#pragma once

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "AccountService.h"
#include "FormParser.h"
#include "MarketService.h"
#include "Reply.h"
#include "ServerConfig.h"
#include "Store.h"

class QThreadPool;
class QTcpServer;
class QTcpSocket;

// Both servers on one address: the account server under /tevrin/api/ and the
// market web site under /AjaxServices/, plus GET /healthz. Requests are read
// on the event loop; their work runs on two thread pools (market calls; and
// account calls, which hash passwords), and answers go back in request order
// on each connection.
class TevrinServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The most a request's bytes may reach before the connection is refused
    // without reading on (the body limit plus room for the head).
    static constexpr qsizetype connectionByteLimit = 1024 * 1024 + 64 * 1024;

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
        bool counted = false;  // part of m_inFlight
    };

    void installGuard(QTcpSocket* socket);
    void dispatch(Pending pending, QThreadPool* pool, std::function<Reply()> work);
    void complete(Pending pending, const Reply& reply);
    void writeInOrder(QTcpSocket* socket);
    void finishShutdownIfIdle();

    ServerConfig m_config;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<MarketService> m_market;
    std::unique_ptr<QThreadPool> m_marketPool;
    std::unique_ptr<QThreadPool> m_accountPool;
    QTcpServer* m_listener = nullptr;
    quint16 m_port = 0;
    int m_inFlight = 0;
    quint64 m_received = 0;
    bool m_stopping = false;
    bool m_stopped = false;
    QTimer m_shutdownCap;
};
