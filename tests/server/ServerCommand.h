#pragma once

// Runs the built tevrin-server program with a command (backup, restore,
// admin ...) and collects what it says.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ServerCommandResult {
    int status = -1;
    QString out;
    QString err;
};

inline ServerCommandResult runServerCommand(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TEVRIN_DATABASE"));
    env.remove(QStringLiteral("TEVRIN_AUDIT_LOG"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TEVRIN_SERVER_BINARY), args);
    ServerCommandResult r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
