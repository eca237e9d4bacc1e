#include "ServerProcess.h"

#include "TestHome.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

ServerProcess::~ServerProcess()
{
    stop();
    dropPostgresDatabase();
}

QString ServerProcess::createPostgresDatabase(const QString& adminUrl)
{
    static int counter = 0;
    ++counter;
    const QUrl admin(adminUrl);
    // The name is ours (pid and counter), never outside input.
    m_pgDatabase = QStringLiteral("tevrin_p_%1_%2").arg(::getpid()).arg(counter);
    m_adminConnection = QStringLiteral("server-process-admin-%1").arg(counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_adminConnection);
    db.setHostName(admin.host());
    db.setPort(admin.port(5432));
    db.setUserName(admin.userName());
    db.setPassword(admin.password());
    db.setDatabaseName(admin.path().mid(1));
    if (!db.open()) {
        m_log += QStringLiteral("test: cannot reach PostgreSQL: ") + db.lastError().text() + u'\n';
        return {};
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase)) {
        m_log += QStringLiteral("test: cannot create the database: ") + q.lastError().text() + u'\n';
        m_pgDatabase.clear();
        return {};
    }
    QUrl mine = admin;
    mine.setPath(QLatin1Char('/') + m_pgDatabase);
    return mine.toString();
}

void ServerProcess::dropPostgresDatabase()
{
    if (m_adminConnection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
        if (db.isOpen() && !m_pgDatabase.isEmpty()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgDatabase + QStringLiteral(" WITH (FORCE)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_adminConnection);
    m_adminConnection.clear();
    m_pgDatabase.clear();
}

bool ServerProcess::start(const QStringList& extraOptions, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TEVRIN_LISTEN"));
    env.remove(QStringLiteral("TEVRIN_DATABASE"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);

    const qsizetype named = extraOptions.indexOf(QStringLiteral("--database"));
    if (named >= 0 && named + 1 < extraOptions.size())
        m_database = extraOptions.at(named + 1);
    QString database = m_database;
    if (database.isEmpty()) {
        const QString given = qEnvironmentVariable("TEVRIN_TEST_DATABASE");
        if (given.startsWith(QLatin1String("postgresql://")) || given.startsWith(QLatin1String("postgres://"))) {
            database = createPostgresDatabase(given);
            if (database.isEmpty())
                return false;
        } else if (!given.isEmpty()) {
            database = given;
        } else {
            database = QStringLiteral("sqlite:") + TestHome::path() + QStringLiteral("/server-")
                       + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
        }
        m_database = database;
    }
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--hash-cost"),
                     QStringLiteral("minimum")};
    if (named < 0)
        args << QStringLiteral("--database") << database;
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
