/*
 * Runs the server binary as a child process and learns its address from what it logs. start()
 * settles the database, builds the environment and arguments, then reads standard error until a
 * line gives the port; stop(), kill() and waitForExit() end the process or wait for it. The log
 * text and the database URL outlive a run, so a later start() continues both.
 */
#include "tests/support/ServerProcess.h"

#include "tests/support/PgTestDatabase.h"
#include "tests/support/TestHome.h"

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
    // Removed before the variables from setEnvironment() are added, so a test can still set either
    // of them on purpose.
    env.remove(QStringLiteral("TEVRIN_LISTEN"));
    env.remove(QStringLiteral("TEVRIN_DATABASE"));
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);

    // A database named here is remembered, so a later start() without the option returns to it.
    const qsizetype named = extraOptions.indexOf(QStringLiteral("--database"));
    if (named >= 0 && named + 1 < extraOptions.size())
        m_database = extraOptions.at(named + 1);
    QString database = m_database;
    if (database.isEmpty()) {
        const QString given = qEnvironmentVariable("TEVRIN_TEST_DATABASE");
        if (PgTestDatabase::isPostgresUrl(given)) {
            m_pg = std::make_unique<PgTestDatabase>(given, QStringLiteral("tevrin_p"));
            if (!m_pg->isValid()) {
                // No server has run at this point, so the reason is put where a test looks for
                // server output. m_database stays empty, and the next start() chooses again.
                m_log += QStringLiteral("test: ") + m_pg->error() + u'\n';
                return false;
            }
            database = m_pg->url();
        } else if (!given.isEmpty()) {
            database = given;
        } else {
            database = QStringLiteral("sqlite:") + TestHome::path() + QStringLiteral("/server-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
        }
        m_database = database;
    }
    // Port 0 lets the system pick a free port, so servers running side by side do not collide; the
    // real one is read from the log below.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (!extraOptions.contains(QStringLiteral("--hash-cost")))
        args << QStringLiteral("--hash-cost") << QStringLiteral("minimum");
    if (named < 0)
        args << QStringLiteral("--database") << database;
    if (!extraOptions.contains(QStringLiteral("--access-key")))
        args << QStringLiteral("--access-key") << QStringLiteral(TEVRIN_TEST_ACCESS_KEY);
    // Every test client comes from loopback: no shares per client address
    // unless the test asks for them.
    if (!extraOptions.contains(QStringLiteral("--hash-per-client")))
        args << QStringLiteral("--hash-per-client") << QStringLiteral("100000");
    if (!extraOptions.contains(QStringLiteral("--max-per-address")))
        args << QStringLiteral("--max-per-address") << QStringLiteral("1000000");
    // Each default is left out when the test names the option itself. The check compares whole
    // list elements, so an option and its value must be separate strings.
    for (const auto& [option, value] :
         {std::pair{"--writes", "open"}, std::pair{"--posts-per-account", "0"}, std::pair{"--posts-per-address", "0"},
          std::pair{"--registrations-per-address", "0"}})
        if (!extraOptions.contains(QLatin1String(option)))
            args << QLatin1String(option) << QLatin1String(value);
    args << extraOptions;
    // A start line of an earlier run names an earlier port.
    m_base.clear();
    // Marks where this run's output begins, so the search below cannot match the serving line of
    // an earlier run.
    const qsizetype logFrom = log().size();
    m_process.start(QStringLiteral(TEVRIN_TEST_SERVER_BINARY), args);
    if (!m_process.waitForStarted(timeoutMs))
        return false;

    // The closing slash is part of the pattern: a port number that has only partly arrived does
    // not match yet.
    static const QRegularExpression serving(QStringLiteral("serving (https?://127\\.0\\.0\\.1:\\d+/)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QRegularExpressionMatch m = serving.match(log(), logFrom);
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
    // Without a process the id is 0, and signalling 0 would reach the test's own process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    log();
}

void ServerProcess::sendSignal(int signalNumber)
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), signalNumber);
}

// The result is -1 both when time runs out, with the process still running, and when a signal
// ended it.
int ServerProcess::waitForExit(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    log();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ServerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10000);
    log();
}

QString ServerProcess::log()
{
    // Each read takes only the bytes not yet fetched, hence the accumulated copy.
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}
