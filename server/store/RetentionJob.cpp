/*
 * Deletes old rows batch by batch on a low-priority thread, then gives free pages back and sleeps
 * until the next run. The constructor starts the thread; the destructor sets the stop flag, wakes
 * the sleeper and waits for it to end. The mutex guards that flag and both counters.
 */
#include "server/store/RetentionJob.h"

RetentionJob::RetentionJob(StoreDatabase& database, int keepDays, int intervalMs, std::function<qint64()> now)
    : m_db(database)
    , m_retention(database)
    , m_keepDays(keepDays)
    , m_intervalMs(intervalMs)
    , m_now(std::move(now))
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("retention"));
    m_thread->start(QThread::LowPriority);
}

RetentionJob::~RetentionJob()
{
    {
        // Set under the lock, or the flag could change between pause testing it and going to
        // sleep, and the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread->wait();
}

qint64 RetentionJob::deleted() const
{
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

int RetentionJob::runs() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

bool RetentionJob::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    return !m_stop;
}

void RetentionJob::run()
{
    do {
        const qint64 before = m_now() - qint64(m_keepDays) * 86400;
        bool more = true;
        bool good = true;
        while (more && good) {
            const Retention::Swept swept = m_retention.sweepBatch(before);
            good = swept.ok;
            // Posts add up two batches, so 150 supply and 60 purchase rows ask for another round
            // though neither batch was full.
            more = swept.posts >= Retention::defaultBatch || swept.withheld >= Retention::defaultBatch
                || swept.mirror >= Retention::defaultBatch;
            {
                std::lock_guard lock(m_mutex);
                m_deleted += swept.total();
            }
            if (more && !pause(pauseMs))
                break;
        }
        // The freed pages go back a few thousand at a time, each a short
        // write of its own.
        for (int i = 0; good && i < 256 && m_retention.freePages() > 0; ++i) {
            good = m_retention.compact();
            if (!pause(pauseMs))
                break;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_runs;
        }
    } while (pause(m_intervalMs));
    // Connections belong to threads, so this one has to be closed from here.
    m_db.releaseThreadConnection();
}
