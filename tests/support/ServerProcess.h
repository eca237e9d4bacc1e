#pragma once

#include "tests/support/PgTestDatabase.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// tevrin-server in a process of its own on a free loopback port, on a fresh
// SQLite file in the test home or, when TEVRIN_TEST_DATABASE names a
// PostgreSQL server (the PostgreSQL pass of the test command sets it), on a
// fresh database there, dropped when the object goes. Any other value of
// TEVRIN_TEST_DATABASE is used as the server's database URL as it is.
// Stopped with SIGTERM when it goes out of scope.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the binary with the given extra options (say {"--seed", "30"});
    // answers whether it is serving within timeoutMs. The access key is the
    // client's build-time key and the hashes are of the cheapest cost unless
    // extra options name others. After stop() or kill() it starts again on
    // the same database (unless the options name another).
    bool start(const QStringList& extraOptions = {}, int timeoutMs = 30000);
    void stop();
    // An environment variable for the next start() (say NOTIFY_SOCKET).
    void setEnvironment(const QString& name, const QString& value) { m_environment[name] = value; }
    // Sends the running server a signal (say SIGHUP).
    void sendSignal(int signalNumber);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Waits for it to end on its own; its exit code, or -1 when it did not.
    int waitForExit(int timeoutMs);
    // Ends it at once with SIGKILL, as a crash or the OOM killer would:
    // nothing of it runs after this.
    void kill();

    // "http://127.0.0.1:PORT/"; the market web site is baseUrl() + "AjaxServices/".
    QString baseUrl() const { return m_base; }
    QString marketUrl() const { return m_base + QStringLiteral("AjaxServices/"); }
    // What the server wrote to standard error so far.
    QString log();
    // The database URL the server was started with ("sqlite:..." or
    // "postgresql://..."); empty before start().
    QString databaseUrl() const { return m_database; }

private:
    QProcess m_process;
    QMap<QString, QString> m_environment;
    QString m_base;
    QString m_log;
    QString m_database;
    std::unique_ptr<PgTestDatabase> m_pg;
};
