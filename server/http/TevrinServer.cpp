#include "server/http/TevrinServer.h"

#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>

#include "server/store/Seeder.h"

Q_LOGGING_CATEGORY(lcStart, "tevrin.server")

TevrinServer::TevrinServer(ServerConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    m_store = std::make_unique<Store>(m_config.database);
    m_metrics = std::make_unique<Metrics>([this] {
        Metrics::Sample s;
        s.openConnections = m_transport->openConnections();
        s.idleConnections = m_transport->idleConnections();
        const int admitted = m_hashing->admitted();
        s.hashingBusy = qMin(admitted, m_hashing->threads());
        s.hashingQueued = qMax(0, admitted - m_hashing->threads());
        s.storeBytes = double(m_store->database().sizeBytes());
        return s;
    });
    m_store->database().setFailureObserver(
        [metrics = m_metrics.get()](const char* operation, const char* kind) { metrics->storeError(operation, kind); });
    m_accounts = std::make_unique<AccountService>(m_config, *m_store);
    m_market = std::make_unique<MarketService>(m_config, *m_store);
    m_readiness = std::make_unique<Readiness>(m_store->database());
    m_limits = std::make_unique<RateLimits>([this] { return m_config.now(); });
    m_routes = std::make_unique<Routes>(m_config, *m_accounts, *m_market, *m_limits, *m_readiness,
                                        &m_store->idempotencyKeys());
    m_routes->add({"GET",
                   "/metrics",
                   {},
                   Routes::RunsOn::MarketPool,
                   Routes::Family::Plain,
                   false,
                   [this](const Routes::Call& c) {
                       const bool allowed = c.forwarded
                           ? m_config.isTrustedProxy(c.peer) && m_config.mayReadMetrics(c.client)
                           : m_config.mayReadMetrics(c.peer);
                       if (!allowed)
                           return Reply::text(403, QByteArrayLiteral("metrics are not served to this address\n"));
                       return Reply{200,
                                    QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                    QByteArray::fromStdString(m_metrics->render()),
                                    {}};
                   },
                   {}});
    const int cores = ServerConfig::usableCores();
    m_marketPool = std::make_unique<QThreadPool>();
    m_marketPool->setMaxThreadCount(m_config.marketWorkers > 0 ? m_config.marketWorkers : cores);
    m_hashing = std::make_unique<HashingPool>(
        m_config.accountWorkers > 0 ? m_config.accountWorkers : HashingPool::defaultThreads(cores), m_config.hashQueue);
    m_transport = std::make_unique<HttpTransport>(m_config, *m_routes, *m_marketPool, *m_hashing);
    m_transport->setMetrics(m_metrics.get());
    connect(m_transport.get(), &HttpTransport::stopped, this, &TevrinServer::stopped);
}

TevrinServer::~TevrinServer()
{
    m_retention.reset();
    m_transport.reset();
    m_marketPool.reset();
    m_hashing.reset();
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
            qCInfo(lcStart) << "seeded the store with" << added << "demo posts";
    }
    // The main thread's connection was for setting up only.
    m_store->releaseThreadConnection();
    if (!m_transport->start(error))
        return false;
    if (m_config.retentionDays > 0)
        m_retention = std::make_unique<RetentionJob>(m_store->database(), m_config.retentionDays,
                                                     m_config.retentionIntervalMs, [this] { return m_config.now(); });
    return true;
}
