/*
 * Sliding-window limiting: each key has a queue of event times, trimmed from the front before the
 * rest are counted against the limit.
 */
#include "server/http/RateLimits.h"

RateLimits::RateLimits(std::function<qint64()> now)
    : m_now(std::move(now))
{
}

std::optional<int> RateLimits::take(const QString& key, int limit, int windowSecs)
{
    if (limit <= 0)
        return std::nullopt;
    const qint64 now = m_now();
    std::lock_guard lock(m_mutex);
    // Now and then, the keys with nothing left in their window go.
    if (now - m_sweptAt >= windowSecs) {
        m_sweptAt = now;
        for (auto it = m_events.begin(); it != m_events.end();)
            it = (it->empty() || it->back() <= now - windowSecs) ? m_events.erase(it) : std::next(it);
    }
    std::deque<qint64>& events = m_events[key];
    // An event exactly `windowSecs` old no longer counts.
    while (!events.empty() && events.front() <= now - windowSecs)
        events.pop_front();
    // The limit is at least 1 here, so a full queue has a front: 1000 with a window of 3600 at
    // 4000 gives 600.
    if (int(events.size()) >= limit)
        return int(qMax<qint64>(1, events.front() + windowSecs - now));
    events.push_back(now);
    return std::nullopt;
}
