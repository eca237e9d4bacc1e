#pragma once

#include <QObject>

#include <memory>

#include "server/ServerConfig.h"
#include "server/http/HttpTransport.h"
#include "server/http/RateLimits.h"
#include "server/http/Routes.h"
#include "server/metrics/Metrics.h"
#include "server/services/AccountService.h"
#include "server/services/HashingPool.h"
#include "server/services/MarketService.h"
#include "server/services/Readiness.h"
#include "server/store/RetentionJob.h"
#include "server/store/Store.h"

class QThreadPool;

// Both servers on one address: the account server under /tevrin/api/ and the
// market web site under /AjaxServices/, plus GET /healthz, GET /readyz and
// GET /metrics (the Prometheus text format, to the addresses of
// --metrics-allow). The server puts
// together the store, the services, the route table that leads requests to
// them, the pools the calls run on, and the HTTP transport.
class TevrinServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype connectionByteLimit = HttpTransport::connectionByteLimit;

    explicit TevrinServer(ServerConfig config, QObject* parent = nullptr);
    ~TevrinServer() override;

    // Opens the store (creating the schema), seeds it when asked, and starts
    // listening. The message never carries the database password.
    bool start(QString* error);
    quint16 port() const { return m_transport->port(); }
    bool isTls() const { return m_transport->isTls(); }
    const ServerConfig& config() const { return m_config; }
    Store& store() { return *m_store; }
    Readiness& readiness() { return *m_readiness; }
    // Null when retention is off (--retention-days 0) or before start().
    RetentionJob* retention() { return m_retention.get(); }
    HttpTransport& transport() { return *m_transport; }
    Metrics& metrics() { return *m_metrics; }
    // Reads the TLS certificate and key again (SIGHUP); the pair in use
    // stays when they do not load.
    bool reloadTls(QString* error) { return m_transport->reloadTls(error); }

    // Stops accepting, finishes the requests in flight, then emits stopped().
    void shutdown() { m_transport->shutdown(); }
    int inFlight() const { return m_transport->inFlight(); }
    // Requests read since start.
    quint64 received() const { return m_transport->received(); }
    int openConnections() const { return m_transport->openConnections(); }
    int connectionLimit() const { return m_transport->connectionLimit(); }
    int threads() const { return m_transport->threads(); }
    // Bytes held for requests not yet complete, across all connections.
    qint64 bufferedBytes() const { return m_transport->bufferedBytes(); }

Q_SIGNALS:
    void stopped();

private:
    // In the order they are needed: the transport goes first, after the work
    // it handed to the pools.
    ServerConfig m_config;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Metrics> m_metrics;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<MarketService> m_market;
    std::unique_ptr<Readiness> m_readiness;
    std::unique_ptr<RateLimits> m_limits;
    std::unique_ptr<Routes> m_routes;
    std::unique_ptr<QThreadPool> m_marketPool;
    std::unique_ptr<HashingPool> m_hashing;
    std::unique_ptr<HttpTransport> m_transport;
    // Started once the store is open; stopped first.
    std::unique_ptr<RetentionJob> m_retention;
};
