/*
 * Tells whether the store answers, using one background thread for the query so that callers wait
 * on a condition variable and not on the database. check() returns the kept result while it is
 * fresh; otherwise it asks run() for a probe and waits for the finished count to move. run()
 * writes the result under the mutex they share and wakes every waiter.
 */
#include "server/services/Readiness.h"

#include <QSqlQuery>
#include <QThread>

Readiness::Readiness(StoreDatabase& database)
    : m_db(database)
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("readiness"));
    m_thread->start();
}

Readiness::~Readiness()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Waits for a query in progress to end, since run() sees the stop flag only between probes.
    m_thread->wait();
}

quint64 Readiness::probes() const
{
    std::lock_guard lock(m_mutex);
    return m_finished + (m_running ? 1 : 0);
}

Reply Readiness::check()
{
    static const Reply ready = Reply::text(200, QByteArrayLiteral("ready\n"));
    static const Reply notReady = Reply::text(503, QByteArrayLiteral("store not answering\n"));
    std::unique_lock lock(m_mutex);
    if (m_lastAt.isValid() && !m_lastAt.hasExpired(keepResultMs))
        return m_lastOk ? ready : notReady;
    // A probe that has run for a second already has its answer.
    if (m_running && m_startedAt.hasExpired(answerWithinMs))
        return notReady;
    // The answer is that of the probe running now or of the one asked for.
    const quint64 wait = m_finished + 1;
    if (!m_running) {
        m_wanted = true;
        m_wake.notify_one();
    }
    // Joining a probe that started 300 ms ago leaves 700 ms to wait.
    const int left = m_running ? int(qMax<qint64>(0, answerWithinMs - m_startedAt.elapsed())) : answerWithinMs;
    const bool answered
        = m_done.wait_for(lock, std::chrono::milliseconds(left), [&] { return m_finished >= wait || m_stop; });
    return answered && m_lastOk ? ready : notReady;
}

void Readiness::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stop; });
        if (m_stop)
            break;
        m_wanted = false;
        m_running = true;
        m_startedAt.start();
        // The query runs unlocked, or callers would block on the mutex and miss their time limit.
        lock.unlock();
        // A table of the schema, read through this thread's connection.
        bool ok = false;
        {
            QSqlDatabase db = m_db.connection();
            if (db.isValid()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next();
                if (!ok)
                    m_db.reportFailure("readiness probe", q.lastError());
            }
        }
        lock.lock();
        m_running = false;
        m_lastOk = ok;
        m_lastAt.start();
        ++m_finished;
        m_done.notify_all();
    }
    lock.unlock();
    // A Qt connection belongs to the thread that opened it, so it is released here.
    m_db.releaseThreadConnection();
}
