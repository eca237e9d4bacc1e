/*
 * A timer arms its inner QTimer on construction and ends through fire or invalidate, whichever
 * clears m_valid first, after which deleteLater disposes of it.
 */
#include "foundation/Timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

Timer* Timer::scheduledTimer(double seconds, QObject* target, Callback callback, const QVariant& userInfo)
{
    return new Timer(seconds, target, std::move(callback), userInfo);
}

Timer::Timer(double seconds, QObject* target, Callback callback, const QVariant& userInfo)
    : QObject(target)
    , m_callback(std::move(callback))
    , m_userInfo(userInfo)
    , m_seconds(seconds)
{
    // NaN and infinity count as 0.
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::fire);
    m_timer.start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    m_timer.stop();
    m_callback = nullptr;
    deleteLater();
}

void Timer::fire()
{
    if (!m_valid)
        return;
    m_valid = false;
    // Moved to a local so the function stays alive while it runs; invalidate() called from it
    // returns at once.
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback)
        callback(this);
    deleteLater();
}
