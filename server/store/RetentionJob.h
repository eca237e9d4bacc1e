#pragma once

#include "server/store/Retention.h"

#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Runs the store's retention off the request path: a thread of its own
// that, every `intervalMs`, deletes in batches what is older than
// `keepDays` (a short pause between batches lets the writers in), then
// compacts the store. Stops, and closes its connection, when destroyed.
class RetentionJob {
public:
    RetentionJob(StoreDatabase& database, int keepDays, int intervalMs, std::function<qint64()> now);
    ~RetentionJob();
    RetentionJob(const RetentionJob&) = delete;
    RetentionJob& operator=(const RetentionJob&) = delete;

    // Rows deleted so far, and runs completed.
    qint64 deleted() const;
    int runs() const;

    static constexpr int pauseMs = 20;

private:
    void run();
    // Waits up to `ms`; false when asked to stop.
    bool pause(int ms);

    StoreDatabase& m_db;
    Retention m_retention;
    const int m_keepDays;
    const int m_intervalMs;
    const std::function<qint64()> m_now;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    qint64 m_deleted = 0;
    int m_runs = 0;
    std::unique_ptr<QThread> m_thread;
};
