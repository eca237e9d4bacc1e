#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// tevrin-server in a process of its own on a free loopback port, on a fresh
// SQLite file in the test home (or the database URL in TEVRIN_TEST_DATABASE,
// which the PostgreSQL pass of the test command sets). Stopped with SIGTERM
// when it goes out of scope.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the binary with the given extra options (say {"--seed", "30"});
    // answers whether it is serving within timeoutMs. The access key is the
    // client's build-time key unless extra options name another one.
    bool start(const QStringList& extraOptions = {}, int timeoutMs = 30000);
    void stop();

    // "http://127.0.0.1:PORT/"; the market web site is baseUrl() + "AjaxServices/".
    QString baseUrl() const { return m_base; }
    QString marketUrl() const { return m_base + QStringLiteral("AjaxServices/"); }
    // What the server wrote to standard error so far.
    QString log();

private:
    QProcess m_process;
    QString m_base;
    QString m_log;
};
