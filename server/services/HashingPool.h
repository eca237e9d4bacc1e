#pragma once

#include <QThreadPool>

#include <atomic>
#include <functional>

// The threads that hash passwords, with a bounded queue in front of them.
// Argon2id takes a core and tens of MiB per hash for a noticeable time, so
// the pool is small, its threads run at a lower scheduling priority than
// the rest of the server, and a job past the queue is refused at once
// rather than waiting behind the others.
class HashingPool {
public:
    // threads > 0; queueLimit >= 0 jobs may wait while all threads are busy.
    HashingPool(int threads, int queueLimit);
    ~HashingPool();
    HashingPool(const HashingPool&) = delete;
    HashingPool& operator=(const HashingPool&) = delete;

    // Runs the job on a hashing thread, or answers false (and drops it) when
    // every thread is busy and the queue is full.
    bool tryStart(std::function<void()> job);
    void waitForDone();

    int threads() const { return m_threads; }
    int queueLimit() const { return m_queueLimit; }
    // Jobs running or waiting.
    int admitted() const { return m_admitted.load(); }

    // Hashing threads for a machine with this many cores: an eighth of them,
    // at least one. Each hash streams through tens of MiB, so more threads
    // slow the listing through the memory and caches they share.
    static int defaultThreads(int cores);

private:
    QThreadPool m_pool;
    const int m_threads;
    const int m_queueLimit;
    std::atomic<int> m_admitted{0};
};
