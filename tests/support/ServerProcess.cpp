#include "ServerProcess.h"

#include "TestHome.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <csignal>
#include <sys/types.h>

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QStringList& extraOptions, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TEVRIN_LISTEN"));
    env.remove(QStringLiteral("TEVRIN_DATABASE"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);

    QString database = qEnvironmentVariable("TEVRIN_TEST_DATABASE");
    if (database.isEmpty())
        database = QStringLiteral("sqlite:") + TestHome::path() + QStringLiteral("/server-")
                   + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--database"), database,
                     QStringLiteral("--hash-cost"), QStringLiteral("minimum")};
    if (!extraOptions.contains(QStringLiteral("--access-key")))
        args << QStringLiteral("--access-key") << QStringLiteral(TEVRIN_TEST_ACCESS_KEY);
    args << extraOptions;
    m_process.start(QStringLiteral(TEVRIN_TEST_SERVER_BINARY), args);
    if (!m_process.waitForStarted(timeoutMs))
        return false;

    static const QRegularExpression serving(QStringLiteral("serving (http://127\\.0\\.0\\.1:\\d+/)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QRegularExpressionMatch m = serving.match(log());
        if (m.hasMatch()) {
            m_base = m.captured(1);
            return true;
        }
        if (m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    log();
}

QString ServerProcess::log()
{
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}
