#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (stop) and SIGHUP (reload) into Qt signals on
// the event loop (through a self-pipe), so they are handled between
// requests, not inside one.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

Q_SIGNALS:
    void stopRequested(int signalNumber);
    void reloadRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
