/*
 * Relays bytes between each accepted client socket and a second socket opened to the real server,
 * entirely from Qt signals. A Link ties the two sockets together with the fault copied when the
 * client connected and the bytes that cannot go on yet. Client bytes pass through clientData and
 * answers through upstreamData, which apply the fault, and closeLink ends the server's side once
 * the client has gone. Links stay in the list until the proxy is destroyed, so the plain Link
 * pointers captured by the signal handlers remain valid.
 */
#include "tests/support/FaultProxy.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <utility>

struct FaultProxy::Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> upstream;
    Fault fault = Fault::None;
    bool cut = false;  // partitioned: nothing passes
    QByteArray toServer;  // client bytes waiting for the upstream connection
    QByteArray held;  // answer bytes not let through (yet)
    qint64 answered = 0;  // answer bytes let through
    // Made when the first answer bytes of a Trickle link arrive; null for the other faults.
    QTimer* trickle = nullptr;
    QElapsedTimer idle;  // since the last byte either way
};

FaultProxy::FaultProxy(quint16 targetPort, QObject* parent)
    : QObject(parent)
    , m_target(targetPort)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
}

FaultProxy::~FaultProxy()
{
    // The signals are disconnected first, because deleting an open socket makes it emit
    // disconnected, which would call back into links that are being taken apart.
    for (auto& link : m_links) {
        for (QObject* part : {static_cast<QObject*>(link->client.data()), static_cast<QObject*>(link->upstream.data()),
                              static_cast<QObject*>(link->trickle)})
            if (part)
                QObject::disconnect(part, nullptr, this, nullptr);
        delete link->trickle;
        link->trickle = nullptr;
        delete link->client.data();
        delete link->upstream.data();
    }
}

bool FaultProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString FaultProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void FaultProxy::setFault(Fault fault, int faultBytes)
{
    m_fault = fault;
    m_faultBytes = faultBytes;
}

void FaultProxy::partition()
{
    m_partitioned = true;
    for (auto& link : m_links)
        link->cut = true;
}

void FaultProxy::heal()
{
    m_partitioned = false;
}

void FaultProxy::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto owned = std::make_unique<Link>();
        // Stays valid after the move and when the vector grows, since the Link itself stays where
        // it is on the heap.
        Link* link = owned.get();
        m_links.push_back(std::move(owned));
        link->client = client;
        link->fault = m_fault;
        link->cut = m_partitioned;
        link->idle.start();
        // The server hands out its sockets as its own children; without a parent, this one's
        // lifetime is left to the link and the destructor.
        client->setParent(nullptr);
        link->upstream = new QTcpSocket;
        QObject::connect(client, &QTcpSocket::readyRead, this, [this, link] { clientData(link); });
        QObject::connect(client, &QTcpSocket::disconnected, this, [this, link] { closeLink(link); });
        QObject::connect(link->upstream, &QTcpSocket::connected, this, [link] {
            // Sends what the client wrote before this connection was up; the exchange empties the
            // buffer, so nothing goes out twice.
            if (!link->toServer.isEmpty())
                link->upstream->write(std::exchange(link->toServer, QByteArray()));
        });
        QObject::connect(link->upstream, &QTcpSocket::readyRead, this, [this, link] { upstreamData(link); });
        QObject::connect(link->upstream, &QTcpSocket::disconnected, this, [link] {
            // The server closed: so does the client's side, once what it
            // may see has gone.
            if (!link->cut && link->held.isEmpty() && link->client)
                link->client->disconnectFromHost();
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void FaultProxy::clientData(Link* link)
{
    if (!link->client)
        return;
    // Read even when the link is cut, so that the bytes are taken off the socket and lost.
    const QByteArray bytes = link->client->readAll();
    if (link->cut)
        return;  // lost in the partition
    // Zero turns this off. With a limit of 500, bytes that come 600 ms after the last traffic
    // close the connection, while after 100 ms they pass. For the first request the time runs from
    // the accept.
    if (m_closeIdleAfterMs > 0 && link->idle.elapsed() >= m_closeIdleAfterMs) {
        // The server was closing this connection as the request came.
        ++m_droppedOnIdle;
        // Set before abort(), which emits disconnected at once and so runs closeLink within this
        // call.
        link->cut = true;
        link->client->abort();
        return;
    }
    link->idle.restart();
    if (link->fault == Fault::Reset) {
        // Lingering switched on with a time of zero makes the close send a reset instead of the
        // normal end of a connection.
        const struct linger reset = {1, 0};
        ::setsockopt(int(link->client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        link->cut = true;
        link->client->abort();
        return;
    }
    m_forwarded += bytes.size();
    if (link->upstream->state() == QAbstractSocket::ConnectedState)
        link->upstream->write(bytes);
    else
        link->toServer += bytes;
}

void FaultProxy::upstreamData(Link* link)
{
    const QByteArray bytes = link->upstream->readAll();
    if (link->cut || !link->client)
        return;
    link->idle.restart();
    switch (link->fault) {
    case Fault::None:
    // The link is cut at the client's first bytes, so an answer gets here only if the server
    // speaks first.
    case Fault::Reset:
        link->client->write(bytes);
        return;
    case Fault::HoldAnswer:
        link->held += bytes;
        return;
    case Fault::DropAfterRequest:
        link->cut = true;
        link->client->abort();
        return;
    case Fault::StallAfterBytes: {
        // With faultBytes 10 and chunks of 6 and 8 bytes, the first passes whole, the second
        // passes 10 - 6 = 4 and has 4 held, and later chunks pass 0.
        const qint64 pass = qBound<qint64>(0, m_faultBytes - link->answered, bytes.size());
        link->client->write(bytes.left(pass));
        link->answered += pass;
        link->held += bytes.mid(pass);
        return;
    }
    case Fault::Trickle:
        link->held += bytes;
        // Later chunks only lengthen held; the one timer goes on working through it in order.
        if (!link->trickle) {
            link->trickle = new QTimer;
            QObject::connect(link->trickle, &QTimer::timeout, this, [link] {
                if (link->cut || !link->client || link->held.isEmpty())
                    return;
                link->client->write(link->held.left(1));
                link->held.remove(0, 1);
                ++link->answered;
            });
            // The interval is read here, so a later change affects only links whose answer has not
            // begun.
            link->trickle->start(trickleIntervalMs);
        }
        return;
    }
}

void FaultProxy::closeLink(Link* link)
{
    if (link->trickle)
        link->trickle->stop();
    if (link->upstream)
        link->upstream->disconnectFromHost();
}
