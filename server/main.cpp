// tevrin-server: the account server and the market web site on one address.

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include <sys/resource.h>

#include "server/ServerCommands.h"
#include "server/ServerConfig.h"
#include "server/SignalBridge.h"
#include "server/http/TevrinServer.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tevrin-server"));
    qSetMessagePattern(QStringLiteral(
        "%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-warning}warning %{endif}%{if-critical}error %{endif}%{message}"));

    ServerConfig config;
    QString error;
    bool exitNow = false;
    if (!parseServerConfig(app.arguments(), &config, &error, &exitNow)) {
        QTextStream(stderr) << "tevrin-server: " << error << "\n(--help lists the options)\n";
        return 2;
    }
    if (exitNow)
        return 0;
    if (!config.command.isEmpty())
        return ServerCommands::run(config);

    // Every connection takes a descriptor: use what the system allows.
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? rlim_t(65536) : qMin<rlim_t>(files.rlim_max, 65536);
        if (files.rlim_cur < wanted) {
            files.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }

    SignalBridge signals_;
    TevrinServer server(config);
    if (!server.start(&error)) {
        QTextStream(stderr) << "tevrin-server: " << error << '\n';
        return 1;
    }
    QObject::connect(&signals_, &SignalBridge::stopRequested, &server, [&server](int) { server.shutdown(); });
    QObject::connect(&server, &TevrinServer::stopped, &app, &QCoreApplication::quit);
    QTextStream(stderr) << "tevrin-server: serving " << (server.isTls() ? "https" : "http") << "://"
                        << config.host.toString() << ':' << server.port() << "/ on "
                        << redactDatabaseUrl(config.database) << '\n';
    return app.exec();
}
