#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// A loopback TCP proxy in front of a real server that injects network
// faults between the client and the server. Every connection it accepts is
// forwarded to 127.0.0.1:targetPort, with the fault in force when the
// connection was opened:
//  - None: bytes pass both ways;
//  - HoldAnswer: the request reaches the server, its answer never leaves;
//  - DropAfterRequest: the request reaches the server; when its answer
//    starts, the client's connection is closed instead (the answer is lost);
//  - Trickle: the answer is let through one byte every trickleIntervalMs;
//  - Reset: the client's connection is reset (TCP RST) when its first bytes
//    come; nothing reaches the server;
//  - StallAfterBytes: the first faultBytes bytes of the answer pass, then
//    nothing more.
// partition() cuts every connection, open or new: nothing passes either
// way. heal() lets new connections through again; open ones stay cut, as
// TCP's backoff keeps them after a real partition. setCloseIdleAfterMs()
// plays a server that closes idle connections: a request that comes on a
// connection idle for that long is dropped with the connection.
class FaultProxy : public QObject {
    Q_OBJECT
public:
    enum class Fault { None, HoldAnswer, DropAfterRequest, Trickle, Reset, StallAfterBytes };

    explicit FaultProxy(quint16 targetPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1 and a free port.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    // For connections opened from now on.
    void setFault(Fault fault, int faultBytes = 0);
    int trickleIntervalMs = 200;
    void partition();
    void heal();
    void setCloseIdleAfterMs(int ms) { m_closeIdleAfterMs = ms; }

    // Connections accepted so far.
    int connections() const { return m_accepted; }
    // Bytes of requests that reached the server.
    qint64 forwardedRequestBytes() const { return m_forwarded; }
    // Connections closed because they came to a closing server.
    int droppedOnIdle() const { return m_droppedOnIdle; }

private:
    struct Link;
    void onNewConnection();
    void clientData(Link* link);
    void upstreamData(Link* link);
    void closeLink(Link* link);

    QTcpServer m_server;
    quint16 m_target;
    Fault m_fault = Fault::None;
    int m_faultBytes = 0;
    bool m_partitioned = false;
    int m_closeIdleAfterMs = 0;
    int m_accepted = 0;
    qint64 m_forwarded = 0;
    int m_droppedOnIdle = 0;
    std::vector<std::unique_ptr<Link>> m_links;
};
