#include "server/services/HashingPool.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Linux keeps a nice value per thread: a hashing thread yields the cores to
// the threads that answer the listing whenever both want them.
void lowerThisThreadsPriority()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    }
#endif
}

}  // namespace

HashingPool::HashingPool(int threads, int queueLimit)
    : m_threads(qMax(1, threads))
    , m_queueLimit(qMax(0, queueLimit))
{
    m_pool.setMaxThreadCount(m_threads);
}

HashingPool::~HashingPool()
{
    m_pool.waitForDone();
}

bool HashingPool::tryStart(std::function<void()> job)
{
    const int limit = m_threads + m_queueLimit;
    int n = m_admitted.load();
    do {
        if (n >= limit)
            return false;
    } while (!m_admitted.compare_exchange_weak(n, n + 1));
    m_pool.start([this, job = std::move(job)] {
        lowerThisThreadsPriority();
        job();
        m_admitted.fetch_sub(1);
    });
    return true;
}

void HashingPool::waitForDone()
{
    m_pool.waitForDone();
}

int HashingPool::defaultThreads(int cores)
{
    return qMax(1, cores / 8);
}
