#pragma once

#include "server/services/Reply.h"
#include "server/store/StoreDatabase.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

// Whether the server can do its work: the store answers a query within a
// second. The query runs on a thread of its own (a store that hangs holds
// up no caller); its result is kept for a second, so a flood of probes
// costs one query a second.
class Readiness {
public:
    explicit Readiness(StoreDatabase& database);
    ~Readiness();
    Readiness(const Readiness&) = delete;
    Readiness& operator=(const Readiness&) = delete;

    // 200 "ready" or 503 "store not answering"; waits at most a second.
    Reply check();
    // Queries run so far.
    quint64 probes() const;

    static constexpr int answerWithinMs = 1000;
    static constexpr int keepResultMs = 1000;

private:
    void run();

    StoreDatabase& m_db;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a probe is asked for, or the end
    std::condition_variable m_done;  // a probe has finished
    bool m_stop = false;
    bool m_wanted = false;
    bool m_running = false;
    quint64 m_finished = 0;  // probes finished
    bool m_lastOk = false;
    QElapsedTimer m_lastAt;  // when the last probe finished (invalid: none yet)
    QElapsedTimer m_startedAt;  // when the running probe started
    std::unique_ptr<QThread> m_thread;
};
