// tevrin-server: the account server and the market web site on one address.

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include "server/ServerCommands.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "server/SignalBridge.h"
#include "server/http/TevrinServer.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tevrin-server"));
    QCoreApplication::setApplicationVersion(serverVersion());

    ServerConfig config;
    QString error;
    bool exitNow = false;
    if (!parseServerConfig(app.arguments(), &config, &error, &exitNow)) {
        QTextStream(stderr) << "tevrin-server: " << error << "\n(--help lists the options)\n";
        return 2;
    }
    if (exitNow)
        return 0;
    if (!ServerLog::install(config.accessLogPath, &error)) {
        QTextStream(stderr) << "tevrin-server: " << error << '\n';
        return 1;
    }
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
        qCritical().noquote() << "tevrin-server:" << error;
        return 1;
    }
    QObject::connect(&signals_, &SignalBridge::stopRequested, &server, [&server](int) {
        sd_notify(0, "STOPPING=1");
        server.shutdown();
    });
    // SIGHUP (systemctl reload): the TLS certificate and key read again
    // (after a renewal) and the access log file opened again (after
    // logrotate moved it); the server carries on whatever fails.
    QObject::connect(&signals_, &SignalBridge::reloadRequested, &server, [&server] {
        sd_notify(0, "RELOADING=1");
        QString why;
        if (!server.reloadTls(&why))
            qWarning().noquote() << "reload: the TLS certificate in use stays:" << why;
        else if (server.isTls())
            qInfo("reloaded the TLS certificate");
        why.clear();
        if (!ServerLog::reopen(&why))
            qWarning().noquote() << "reload: the access log stays as it was:" << why;
        qInfo("reloaded");
        sd_notify(0, "READY=1");
    });
    QObject::connect(&server, &TevrinServer::stopped, &app, &QCoreApplication::quit);
    qInfo().noquote().nospace() << "tevrin-server " << serverVersion() << ": serving "
                                << (server.isTls() ? "https" : "http") << "://" << config.host.toString() << ':'
                                << server.port() << "/ on " << redactDatabaseUrl(config.database);
    // Listening, the store open: ready (under systemd's Type=notify).
    sd_notify(0, "READY=1");
    return app.exec();
}
