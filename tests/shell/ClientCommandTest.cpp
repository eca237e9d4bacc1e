// The client executable as a person starts it: options, errors, help, and a
// start that brings up the window.

#include "tests/support/ServerProcess.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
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

// Help and version are answered without a display: no platform plugin, no
// X or Wayland server in the environment.
TEST(ClientCommand, HelpAndVersionNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    const ClientRun help = runClient({"--help"}, env);
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    for (const char* option : {"--account-server", "--market-server", "--access-key", "--max-response-bytes",
                               "--screenshot", "--tab", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    const ClientRun version = runClient({"--version"}, env);
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith(QLatin1String("tevrin "))) << version.out.toStdString();
}

// Every service setting is an option of the program: a bad value is refused
// for what it is, not as an unknown option.
TEST(ClientCommand, ServiceOptionsAreTheProgramsOptions)
{
    const ClientRun r = runClient({"--max-response-bytes", "0"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("--max-response-bytes: '0' is not a positive number of bytes")) << r.err.toStdString();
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

// --screenshot: the window as a PNG once the first list answer is shown.
TEST(ClientCommand, ScreenshotOfTheFirstListing)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({"--seed", "12", "--hash-cost", "minimum"})) << server.log().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath("listing.png");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    const ClientRun r = runClient(
        {"--account-server", server.baseUrl(), "--market-server", server.marketUrl(), "--screenshot", file}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QImage shot(file);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(320, 480));
    // Rows were painted: the list area is not one flat colour.
    QSet<QRgb> colours;
    for (int y = 50; y < 420; y += 3)
        for (int x = 0; x < 320; x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

TEST(ClientCommand, ScreenshotWithoutAnAnswerExitsWithOne)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    QTemporaryDir dir;
    const QString file = dir.filePath("none.png");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    QElapsedTimer clock;
    clock.start();
    const ClientRun r = runClient(
        {"--account-server", refused, "--market-server", refused + "AjaxServices/", "--screenshot", file}, env);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_GE(clock.elapsed(), 9000);
    EXPECT_FALSE(QImage(file).isNull());
}

}  // namespace
