#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Counts of recent events per key (a client address, an account) within a
// sliding window, for the limits per client. Kept in memory: each server of
// several on one store counts its own. Thread-safe.
class RateLimits {
public:
    // `now` gives seconds.
    explicit RateLimits(std::function<qint64()> now);

    // Counts an event under `key` when fewer than `limit` were counted in
    // the last `windowSecs` seconds and answers nothing; otherwise counts
    // nothing and answers the seconds until the oldest lets go. A limit of
    // 0 takes every event.
    std::optional<int> take(const QString& key, int limit, int windowSecs);

private:
    std::function<qint64()> m_now;
    std::mutex m_mutex;
    QHash<QString, std::deque<qint64>> m_events;
    qint64 m_sweptAt = 0;
};
