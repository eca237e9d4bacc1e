// Process start to the first list answer painted, next to an empty window.
//
// Starts tevrin-server (seeded, on a free loopback port), then runs, in
// turns, the client with --screenshot (it says when the first list answer
// is painted, then writes the picture and exits) and the empty-window
// yardstick (it says when its first frame is painted), each N times, and
// prints the medians of the time to that line and their ratio.
//   startup_bench [runs]        (QT_QPA_PLATFORM as in the environment)
#include "BenchServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from the process start to the line that says its first
// frame is painted (the client writes it once the first list answer is on
// screen, before the picture is encoded); *exitCode is the process's.
double timed(const QString& program, const QStringList& args, const QByteArray& paintedLine, int* exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray err;
    double painted = -1;
    while (painted < 0 && p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        p.setReadChannel(QProcess::StandardError);
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
        if (err.contains(paintedLine))
            painted = double(t.nsecsElapsed()) / 1e6;
    }
    p.waitForFinished(60000);
    *exitCode = painted < 0 ? 1 : p.exitCode();
    return painted;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());

    // A returning user, logged in: the listing is what the window shows, so
    // the first answer is painted on screen (logged out, the login form
    // covers it).
    QDir().mkpath(home.path() + QStringLiteral("/config/tevrin"));
    QFile conf(home.path() + QStringLiteral("/config/tevrin/tevrin.conf"));
    // With a refresh date of long ago, as on nearly every real start: start-up
    // must not write it (nor anything else) over.
    const QByteArray settings = "[General]\nLoginState=1\nPullRefreshLastUpdated=\"\xe4\xb8\x8a\xe6\xac\xa1\xe5\x88\xb7"
                                "\xe6\x96\xb0\xe6\x97\xb6\xe9\x97\xb4: 2020/1/1 08:00\"\nisRegister=0\n"
                                "mobileRegister=13812345678\n";
    if (!conf.open(QIODevice::WriteOnly) || conf.write(settings) < 0) {
        std::fprintf(stderr, "startup_bench: cannot write %s\n", qPrintable(conf.fileName()));
        return 1;
    }
    conf.close();

    QProcess server;
    const QString base = startBenchServer(server, home.path(), 200, 30000);
    if (base.isEmpty())
        return 1;

    const QString shot = home.path() + QStringLiteral("/shot.png");
    const QStringList clientArgs{"--account-server", base, "--market-server", base + "AjaxServices/",
                                 "--access-key", QStringLiteral(TEVRIN_ACCESS_KEY), "--screenshot", shot};
    std::vector<double> client, empty, label;
    for (int i = 0; i < runs + 1; ++i) {
        int code = 0;
        const double c = timed(QStringLiteral(TEVRIN_CLIENT_BINARY), clientArgs,
                               "the first list answer is painted", &code);
        if (code != 0) {
            std::fprintf(stderr, "startup_bench: the client showed no list answer (exit %d)\n", code);
            return 1;
        }
        if (!conf.open(QIODevice::ReadOnly) || conf.readAll() != settings) {
            std::fprintf(stderr, "startup_bench: start-up wrote the settings file\n");
            return 1;
        }
        conf.close();
        const double e = timed(QStringLiteral(TEVRIN_EMPTY_WINDOW_BINARY), {}, "empty window: painted", &code);
        const double l = timed(QStringLiteral(TEVRIN_EMPTY_WINDOW_BINARY), {QStringLiteral("label")},
                               "empty window: painted", &code);
        if (i > 0) {  // the first round warms the caches
            client.push_back(c);
            empty.push_back(e);
            label.push_back(l);
        }
    }
    server.terminate();
    server.waitForFinished(10000);
    const double mc = median(client), me = median(empty);
    std::printf("runs %d, QT_QPA_PLATFORM=%s\n", runs, qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("client start to first list answer painted: median %.1f ms (min %.1f)\n", mc,
                *std::min_element(client.begin(), client.end()));
    std::printf("empty 320x480 window shown and painted:    median %.1f ms (min %.1f)\n", me,
                *std::min_element(empty.begin(), empty.end()));
    const double ml = median(label);
    std::printf("the same with one line of Chinese at 17 pt: median %.1f ms (min %.1f)\n", ml,
                *std::min_element(label.begin(), label.end()));
    std::printf("ratio %.2fx to the empty window, %.2fx to the one with a line of Chinese "
                "(which is %.2fx the empty one)\n", mc / me, mc / ml, ml / me);
    return 0;
}
