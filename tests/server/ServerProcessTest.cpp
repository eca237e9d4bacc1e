// The built tevrin-server program itself: start, serve, stop on a signal.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "tests/server/ServerHarness.h"
#include "tests/support/TestHome.h"

namespace {

// Runs the built binary once with --help and looks for each option or command as a substring of
// the output. EXPECT rather than ASSERT keeps the loop going, so one run names all the missing
// ones.
TEST(ServerProcess, HelpNamesEveryOption)
{
    QProcess p;
    p.start(QStringLiteral(TEVRIN_SERVER_BINARY), {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    // Wrapped as the terminal's width allows: read as one line.
    const QString help = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    for (const char* option :
         {"--listen",          "--database",     "--access-key",      "--seed",          "--registration",
          "--tls-cert",        "--tls-key",      "--hash-workers",    "--hash-queue",    "--request-timeout",
          "--max-connections", "--max-buffered", "--threads",         "--trusted-proxy", "--retention-days",
          "--audit-log",       "backup FILE",    "restore FILE",      "remove-post",     "--tls-priority",
          "--max-per-address", "--stop-grace",   "--hash-per-client", "--writes",        "--posts-per-account",
          "--metrics-allow",   "--access-log"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// One round per signal, each with its own process and database file: list, hang up, list again,
// then send the signal and check the exit and the log.
TEST(ServerProcess, ServesAndStopsCleanlyOnSigterm)
{
    for (int sig : {SIGTERM, SIGINT}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The calls below send TEVRIN_BUILD_ACCESS_KEY and no --access-key is passed, so a key set
        // in the shell that runs the tests must not reach the child.
        env.remove(QStringLiteral("TEVRIN_ACCESS_KEY"));
        env.remove(QStringLiteral("TEVRIN_DATABASE"));
        env.remove(QStringLiteral("TEVRIN_LISTEN"));
        p.setProcessEnvironment(env);
        const QString db = TestHome::path() + QStringLiteral("/process-%1.db").arg(sig);
        p.start(QStringLiteral(TEVRIN_SERVER_BINARY),
                {"--listen", "127.0.0.1:0", "--database", "sqlite:" + db, "--seed", "30", "--hash-cost", "minimum"});
        ASSERT_TRUE(p.waitForStarted(30000));
        // The port it picked is in its start line.
        QString err;
        QRegularExpressionMatch m;
        WAIT_UNTIL_MS(
            (err += QString::fromUtf8(p.readAllStandardError()),
             (m = QRegularExpression(QStringLiteral("serving http://127.0.0.1:(\\d+)/")).match(err)).hasMatch()),
            30000);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(m.captured(1));
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(base + ServerHarness::kList));
        req.setRawHeader("Content-Type", clientContentType());
        auto list = [&] {
            QNetworkReply* r
                = nam.post(req, clientMultipart({{"authkey", QStringLiteral(TEVRIN_BUILD_ACCESS_KEY)}, {"type", "1"}}));
            if (!r->isFinished())
                QSignalSpy(r, &QNetworkReply::finished).wait(30000);
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r->deleteLater();
            return status;
        };
        EXPECT_EQ(list(), 200);
        // A hangup does not stop it.
        ::kill(pid_t(p.processId()), SIGHUP);
        // kill() returns before the signal has taken effect. The wait gives a wrong stop time to
        // happen, and runs the event loop through which p.state() learns of it.
        QTest::qWait(300);
        ASSERT_EQ(p.state(), QProcess::Running);
        // Without a kept-alive connection the second call has to open a new one, which shows that
        // the server still accepts.
        nam.clearConnectionCache();
        EXPECT_EQ(list(), 200);
        // processId() is 0 once the process is gone, and kill(0, sig) would signal the test's own
        // process group.
        ASSERT_GT(p.processId(), 0);
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(30000));
        // A process that died of the signal itself would report CrashExit; NormalExit means that
        // it caught the signal and returned.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        err += QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("stopped"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("POST /AjaxServices/DuzuVavGetInformation.ashx 200")));
    }
}

}  // namespace
