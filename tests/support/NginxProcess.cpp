/*
 * Runs nginx as a child process with a configuration written for the occasion. Starting picks a
 * free port, writes the configuration into a new temporary folder, launches the program and polls
 * the port until it takes a connection; a lost race for the port leads to another try. Stopping
 * ends the process but leaves the folder, so the logs can still be read until the next start or
 * the end of the object.
 */
#include "tests/support/NginxProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "tests/support/TestHome.h"

NginxProcess::~NginxProcess()
{
    stop();
}

QString NginxProcess::binary()
{
    // Debian puts it in sbin, which a user's PATH may lack.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

bool NginxProcess::start(const QStringList& upstreams, int timeoutMs)
{
    if (binary().isEmpty()) {
        m_output += QStringLiteral("test: nginx is not installed (scripts/setup.sh installs it)\n");
        return false;
    }
    // A free port now may be taken before nginx binds it: then another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Port 0 lets the system choose a free port; the probe must be closed before nginx can
        // bind the same one.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        const quint16 port = probe.serverPort();
        probe.close();
        if (startOn(port, upstreams, timeoutMs))
            return true;
        // Without this text in the log another port would not help, so the failure is final.
        if (!log().contains(QStringLiteral("Address already in use")))
            return false;
    }
    return false;
}

bool NginxProcess::startOn(quint16 port, const QStringList& upstreams, int timeoutMs)
{
    // The old process has to end before its folder is replaced, since replacing m_dir deletes the
    // folder it runs in.
    stop();
    m_dir = std::make_unique<QTemporaryDir>(TestHome::path() + QStringLiteral("/nginx-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    const QString prefix = m_dir->path();
    QString servers;
    for (const QString& upstream : upstreams) {
        const QUrl u(upstream);
        servers += QStringLiteral("        server %1:%2;\n").arg(u.host()).arg(u.port());
    }
    // The master runs with the privileges of whoever runs the test; as
    // root the worker stays root too, to reach the test's private folder.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root root;") : QString();
    // "daemon off" keeps the master as the direct child of m_process, so its state and process id
    // are those of nginx itself.
    const QString text = QStringLiteral(R"(daemon off;
worker_processes 1;
%1
pid %2/nginx.pid;
error_log %2/error.log info;
events { worker_connections 256; }
http {
    log_format upstream '$request_method $request_uri $status $upstream_addr';
    access_log %2/access.log upstream;
    client_body_temp_path %2/client_body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    upstream tevrin {
%3        keepalive 8;
    }
    server {
        listen 127.0.0.1:%4;
        client_max_body_size 1m;
        location / {
            proxy_pass http://tevrin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
        }
    }
}
)")
                             .arg(user, prefix, servers, QString::number(port));
    QFile conf(prefix + QStringLiteral("/nginx.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write(text.toUtf8()) < 0)
        return false;
    // Closing flushes the text to disk before nginx reads it.
    conf.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The error log is also given by -e because nginx opens one before it has read the
    // configuration.
    m_process.start(binary(),
                    {QStringLiteral("-p"), prefix + QLatin1Char('/'), QStringLiteral("-e"),
                     prefix + QStringLiteral("/error.log"), QStringLiteral("-c"), conf.fileName()});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    // A started process may not listen yet, so only a connection counts as success. The deadline
    // begins anew here: one attempt can take timeoutMs for the launch and again for the
    // connection.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            m_base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
            return true;
        }
        // Serves as the pause between tries and also notices an early exit, which ends the loop
        // without waiting for the deadline.
        m_process.waitForFinished(50);
    }
    // Called for its side effect: it moves the pending output of the process into m_output.
    log();
    return false;
}

void NginxProcess::stop()
{
    m_base.clear();
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM: a fast shutdown of the master and its worker.
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // Ten seconds for an orderly end, then a hard kill, so that a hanging nginx cannot block
        // the test for good.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    log();
}

QStringList NginxProcess::accessLog() const
{
    if (!m_dir)
        return {};
    QFile f(m_dir->path() + QStringLiteral("/access.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Process output can be read only once, so it is added to m_output and kept over restarts. The
// error log is read whole from the current folder at each call and so is not added, which would
// repeat its lines.
QString NginxProcess::log()
{
    if (m_process.isOpen())
        m_output += QString::fromUtf8(m_process.readAll());
    QString errors;
    if (m_dir) {
        QFile f(m_dir->path() + QStringLiteral("/error.log"));
        if (f.open(QIODevice::ReadOnly))
            errors = QString::fromUtf8(f.readAll());
    }
    return m_output + errors;
}
