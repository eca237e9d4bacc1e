#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the event loop (through a
// self-pipe), so a stop request is handled between requests, not inside one.
// SIGHUP is caught too and never stops the server.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

Q_SIGNALS:
    void stopRequested(int signalNumber);
    void hangupReceived();

private:
    QSocketNotifier* m_notifier = nullptr;
};
