#pragma once

// tevrin-server for the client benchmarks: started on a free loopback port
// with a SQLite store in `folder`, seeded with `seed` posts.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <cstdio>

// The server's base URL once it serves, or an empty text (with its log on
// standard error) when it did not start within timeoutMs.
inline QString startBenchServer(QProcess& server, const QString& folder, int seed, int timeoutMs = 120000)
{
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(TEVRIN_SERVER_BINARY),
                 {"--listen", "127.0.0.1:0", "--database", "sqlite:" + folder + "/bench.db", "--seed",
                  QString::number(seed), "--access-key", QStringLiteral(TEVRIN_ACCESS_KEY)});
    static const QRegularExpression serving(QStringLiteral("serving (http://127\\.0\\.0\\.1:\\d+/)"));
    QString log;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        log += QString::fromUtf8(server.readAllStandardError());
        const QRegularExpressionMatch m = serving.match(log);
        if (m.hasMatch())
            return m.captured(1);
    }
    std::fprintf(stderr, "the server did not start\n%s\n", qPrintable(log));
    return QString();
}
