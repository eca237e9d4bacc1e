#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// nginx as a reverse proxy on a free loopback port in front of servers
// (round robin), in a process of its own: its configuration, pid file, logs
// and temporary files in a folder of its own, removed when the object goes,
// so it runs as any user. Stopped with SIGTERM when it goes out of scope.
class NginxProcess {
public:
    NginxProcess() = default;
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    // The nginx program on this machine; empty when none is installed.
    static QString binary();

    // Starts it in front of the servers at these base URLs
    // ("http://127.0.0.1:PORT/"); answers whether it takes connections
    // within timeoutMs.
    bool start(const QStringList& upstreams, int timeoutMs = 30000);
    void stop();

    // "http://127.0.0.1:PORT/".
    QString baseUrl() const { return m_base; }
    // One line per request it passed on: "METHOD PATH STATUS UPSTREAM",
    // UPSTREAM being the server's "127.0.0.1:PORT" that answered it.
    QStringList accessLog() const;
    // Its error log and what it wrote to its standard error.
    QString log();

private:
    bool startOn(quint16 port, const QStringList& upstreams, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_base;
    QString m_output;
};
