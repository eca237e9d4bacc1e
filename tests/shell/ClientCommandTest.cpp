// The client executable as a person starts it: options, errors, help, and a
// start that brings up the window.

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct ClientRun {
    int code = -1;
    QString out;
    QString err;
};

ClientRun runClient(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TEVRIN_CLIENT), args);
    ClientRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(ClientCommand, HelpNamesTheOptions)
{
    const ClientRun r = runClient({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--account-server", "--market-server", "--access-key", "TEVRIN_MARKET_SERVER"})
        EXPECT_TRUE(r.out.contains(QLatin1String(option))) << option;
}

TEST(ClientCommand, BadOptionsStopWithCodeTwo)
{
    const QList<QStringList> cases = {
        {"--bogus"},
        {"stray-argument"},
        {"--market-server", "ftp://127.0.0.1/AjaxServices/"},
        {"--account-server", "not a url"},
        {"--access-key"},
        {"--access-key", "  "},
    };
    for (const QStringList& args : cases) {
        const ClientRun r = runClient(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("tevrin: ")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("screens are not built")) << args.join(' ').toStdString();
    }
}

TEST(ClientCommand, ErrorsNeverShowTheAccessKey)
{
    const ClientRun r = runClient({"--access-key=0123ABCDSECRET", "--market-server", "gopher://x/"});
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(r.err.contains("0123ABCDSECRET"));
    EXPECT_FALSE(r.out.contains("0123ABCDSECRET"));
}

TEST(ClientCommand, BadEnvironmentStopsWithCodeTwo)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TEVRIN_ACCOUNT_SERVER", "mailto:nobody");
    const ClientRun r = runClient({}, env);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("TEVRIN_ACCOUNT_SERVER"));
}

TEST(ClientCommand, StartsAndSaysTheScreensAreNotBuiltYet)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TEVRIN_CLIENT),
            {"--account-server", "http://127.0.0.1:9/", "--market-server=http://127.0.0.1:9/AjaxServices/"});
    p.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(p.waitForStarted(10000));
    QString err;
    while (!err.contains("screens are not built") && p.state() == QProcess::Running && p.waitForReadyRead(20000))
        err += QString::fromUtf8(p.readAllStandardError());
    // Still running: the client never ends by itself.
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_TRUE(err.contains("tevrin: the screens are not built yet")) << err.toStdString();
    p.kill();
    p.waitForFinished(10000);
}

} // namespace
