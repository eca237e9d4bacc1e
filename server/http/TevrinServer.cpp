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
    m_accounts = std::make_unique<AccountService>(m_config, *m_store);
    m_market = std::make_unique<MarketService>(m_config, *m_store);
    m_routes = std::make_unique<Routes>(*m_accounts, *m_market);
    m_routes->keepOutcomes(m_store->idempotencyKeys(), m_config);
    const int cores = qMax(1, QThread::idealThreadCount());
    m_marketPool = std::make_unique<QThreadPool>();
    m_marketPool->setMaxThreadCount(m_config.marketWorkers > 0 ? m_config.marketWorkers : cores);
    m_hashing = std::make_unique<HashingPool>(
        m_config.accountWorkers > 0 ? m_config.accountWorkers : HashingPool::defaultThreads(cores), m_config.hashQueue);
    m_transport = std::make_unique<HttpTransport>(m_config, *m_routes, *m_marketPool, *m_hashing);
    connect(m_transport.get(), &HttpTransport::stopped, this, &TevrinServer::stopped);
}

TevrinServer::~TevrinServer()
{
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
    return m_transport->start(error);
}
