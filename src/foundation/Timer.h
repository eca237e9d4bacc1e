#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <functional>

// A one-shot timer on the event loop of the thread it was made in (the main
// thread in this client), carrying a payload for its callback.
//
//     Timer::scheduledTimer(2.0, this, [this](Timer* t) { done(t->userInfo()); }, info);
//
// It fires once, then is no longer valid and deletes itself. invalidate()
// stops it for good. It is a child of its target, so it never fires after
// the target is gone. Since it deletes itself, keep it in a QPointer<Timer>
// if you may want to invalidate it later.
class Timer : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(Timer*)>;

    // Starts a timer that calls callback(timer) once, `seconds` from now
    // (negative counts as 0).
    static Timer* scheduledTimer(double seconds, QObject* target, Callback callback,
                                 const QVariant& userInfo = QVariant());

    QVariant userInfo() const { return m_userInfo; }
    double timeInterval() const { return m_seconds; }
    // True until it has fired or been invalidated.
    bool isValid() const { return m_valid; }
    // Stops it; it will not fire. Harmless on a timer that has fired.
    void invalidate();

private:
    Timer(double seconds, QObject* target, Callback callback, const QVariant& userInfo);
    void fire();

    QTimer m_timer;
    Callback m_callback;
    QVariant m_userInfo;
    double m_seconds;
    bool m_valid = true;
};
