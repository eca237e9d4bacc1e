// Process start to the first list answer painted, and to a kept first page
// painted, next to an empty window.
//
// Starts tevrin-server (seeded, on a free loopback port), then runs, in
// turns, the client with --screenshot (it says when the first list answer
// is painted, then writes the picture and exits) once with nothing kept and
// once with the first page the run before kept (it also says when that is
// painted, in its first frame), and the empty-window yardstick (it says
// when its first frame is painted), each N times, and prints the medians of
// the time to those lines and their ratios.
//   startup_bench [runs]        (QT_QPA_PLATFORM as in the environment)
#include "bench/startup/BenchServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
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

// Milliseconds from the process start to each of the lines that say a
// frame is painted (the client writes them once the kept page, then the
// first list answer, is on screen, before the picture is encoded), -1 for a
// line that never came; *exitCode is the process's.
// With stopThere, the process is killed once the last line has come.
std::vector<double> timedLines(const QString& program, const QStringList& args, const QList<QByteArray>& lines,
                               int* exitCode, bool stopThere = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray err;
    std::vector<double> painted(lines.size(), -1);
    while (painted.back() < 0 && p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        p.setReadChannel(QProcess::StandardError);
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
        for (int i = 0; i < lines.size(); ++i)
            if (painted[i] < 0 && err.contains(lines[i]))
                painted[i] = double(t.nsecsElapsed()) / 1e6;
    }
    if (stopThere && p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
        *exitCode = painted.back() < 0 ? 1 : 0;
        return painted;
    }
    p.waitForFinished(60000);
    *exitCode = painted.back() < 0 ? 1 : p.exitCode();
    return painted;
}

double timed(const QString& program, const QStringList& args, const QByteArray& paintedLine, int* exitCode)
{
    return timedLines(program, args, {paintedLine}, exitCode).front();
}

void report(const char* what, const std::vector<double>& v)
{
    std::printf("%-52s median %.1f ms (min %.1f)\n", what, median(v), *std::min_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    const QString keptPages = home.path() + QStringLiteral("/cache/tevrin/listing.sqlite");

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
    const QStringList clientArgs{"--account-server", base,
                                 "--market-server",  base + "AjaxServices/",
                                 "--access-key",     QStringLiteral(TEVRIN_ACCESS_KEY),
                                 "--screenshot",     shot};
    // In turns: the client starting on an empty cache (as before pages were
    // kept), the client starting on its kept first page (painted first, then
    // the answer), and the two yardsticks.
    const QByteArray answerLine = "the first list answer is painted";
    const QByteArray keptLine = "the kept page is painted";
    QTcpServer unused;
    unused.listen(QHostAddress::LocalHost);
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(unused.serverPort());
    unused.close();
    QStringList offlineArgs = clientArgs;
    offlineArgs[1] = dead;
    offlineArgs[3] = dead + QStringLiteral("AjaxServices/");
    std::vector<double> client, kept, keptAnswer, empty, label;
    for (int i = 0; i < runs + 1; ++i) {
        int code = 0;
        QFile::remove(keptPages);
        const double c = timed(QStringLiteral(TEVRIN_CLIENT_BINARY), clientArgs, answerLine, &code);
        if (code != 0) {
            std::fprintf(stderr, "startup_bench: the client showed no list answer (exit %d)\n", code);
            return 1;
        }
        // The run before kept its first page: the network gone (nothing
        // listens where the market web site was), it is what the first
        // frame shows; then, the server there, the first answer after it.
        const std::vector<double> k
            = timedLines(QStringLiteral(TEVRIN_CLIENT_BINARY), offlineArgs, {keptLine}, &code, true);
        if (code != 0) {
            std::fprintf(stderr, "startup_bench: the client showed no kept page\n");
            return 1;
        }
        const double ka = timed(QStringLiteral(TEVRIN_CLIENT_BINARY), clientArgs, answerLine, &code);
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
            kept.push_back(k[0]);
            keptAnswer.push_back(ka);
            empty.push_back(e);
            label.push_back(l);
        }
    }
    server.terminate();
    server.waitForFinished(10000);
    std::printf("runs %d, QT_QPA_PLATFORM=%s\n", runs, qgetenv("QT_QPA_PLATFORM").constData());
    report("client, nothing kept: first list answer painted", client);
    report("client, first page kept, network gone: kept page", kept);
    report("client, first page kept: first list answer painted", keptAnswer);
    report("empty 320x480 window shown and painted", empty);
    report("the same with one line of Chinese at 17 pt", label);
    const double mc = median(client), mk = median(kept), me = median(empty), ml = median(label);
    std::printf("first answer: %.2fx the empty window, %.2fx the line of Chinese (which is %.2fx the empty one)\n",
                mc / me, mc / ml, ml / me);
    std::printf("kept page: %.2fx the line of Chinese, %.2fx the empty window\n", mk / ml, mk / me);
    return 0;
}
