#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

#include "server/ServerConfig.h"
#include "server/http/TevrinServer.h"
#include "tests/support/PgTestDatabase.h"

using FieldList = QList<QPair<QString, QString>>;

// The access key the harness's servers are started with.
inline const QString kKey = QStringLiteral("5A3F9C2E7B1D4068");
// Upper-case hex MD5 of the text's UTF-8: the digest a post carries as its key.
QString md5Hex(const QString& text);

// The client's multipart body for these fields, byte for byte: boundary
// lines, UTF-8 values, and no closing delimiter.
QByteArray clientMultipart(const FieldList& fields);
inline constexpr char kClientBoundary[] = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";
QByteArray clientContentType();
// A post as the client's form sends it ("1" supply, "0" purchase), with its
// content digest.
FieldList clientPost(const QString& type, const QString& name, const QString& standard = QStringLiteral("统货"),
                     const QString& origin = QStringLiteral("较广"));

// A reference server running in this process on a free loopback port, on a
// fresh SQLite file in the test home or, when TEVRIN_TEST_DATABASE names a
// PostgreSQL server, on a fresh database there (dropped afterwards).
class ServerHarness {
public:
    struct Response {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QByteArray session;  // X-Tevrin-Session
        QByteArray retryAfter;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QJsonObject json() const;
        QString text() const { return QString::fromUtf8(body); }
    };

    ServerHarness();
    ~ServerHarness();

    // Editable until start(); cheap password hashes, a movable clock, no log,
    // no shares or limits per client address, writes open to anyone.
    ServerConfig config;
    std::shared_ptr<std::atomic<qint64>> clock;

    bool start();
    void stop();
    bool restart()
    {
        stop();
        return start();
    }
    TevrinServer* server() const { return m_server.get(); }
    quint16 port() const { return m_server ? m_server->port() : 0; }
    QString baseUrl() const;
    bool isPostgres() const { return m_postgres; }
    // PostgreSQL only: ends every session the server holds on its database,
    // as a restart of the database server would. False on SQLite.
    bool dropServerSessions();
    QString sqlitePath() const { return m_sqlitePath; }
    QString startError() const { return m_error; }

    using HeaderList = QList<QPair<QByteArray, QByteArray>>;
    // With `session`, sent as "Authorization: Bearer SESSION"; `headers` go
    // as they are.
    Response post(const QString& path, const QByteArray& body, const QByteArray& contentType,
                  const QByteArray& session = {}, const HeaderList& headers = {});
    Response post(const QString& path, const QByteArray& body, const QByteArray& contentType, const HeaderList& headers)
    {
        return post(path, body, contentType, QByteArray(), headers);
    }
    Response postFields(const QString& path, const FieldList& fields, const HeaderList& headers)
    {
        return post(path, clientMultipart(fields), clientContentType(), QByteArray(), headers);
    }
    Response postFields(const QString& path, const FieldList& fields, const QByteArray& session = {},
                        const HeaderList& headers = {})
    {
        return post(path, clientMultipart(fields), clientContentType(), session, headers);
    }
    Response get(const QString& path);
    // Sends the fields without waiting for the answer; finish() waits for it
    // (up to a minute) and reads it.
    QNetworkReply* postFieldsAsync(const QString& path, const FieldList& fields);
    Response finish(QNetworkReply* reply);
    // Writes bytes on a fresh connection and reads until the server closes
    // it or `timeoutMs` passes; *closed (if given) tells which came first.
    QByteArray rawExchange(const QByteArray& bytes, int timeoutMs = 10000, bool* closed = nullptr);

    // Paths of the six calls.
    static const QString kLogin, kRegister, kPasswd, kMirror, kList, kInsert;

private:
    std::unique_ptr<TevrinServer> m_server;
    QNetworkAccessManager m_nam;
    bool m_postgres = false;
    std::unique_ptr<PgTestDatabase> m_pg;
    QString m_sqlitePath;
    QString m_error;
};
