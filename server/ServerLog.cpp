#include "server/ServerLog.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

namespace {
std::mutex g_mutex;
QString g_accessPath;
FILE* g_access = nullptr;
bool g_journal = false;

// Whether stderr is the journal's stream (systemd sets JOURNAL_STREAM to
// its device and inode).
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty())
        return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return stream == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

FILE* openAccessLog(const QString& path, QString* error)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "ae");
    if (!f && error)
        *error = QStringLiteral("cannot open the access log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (f)
        std::setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool access = context.category && std::strcmp(context.category, "tevrin.access") == 0;
    std::lock_guard lock(g_mutex);
    FILE* out = access && g_access ? g_access : stderr;
    const QByteArray line = ServerLog::formatLine(type, message, g_journal && out == stderr);
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    if (out == stderr)
        std::fflush(stderr);
}
}  // namespace

QByteArray ServerLog::formatLine(int level, const QString& message, bool journalPrefix)
{
    const char* name = "info";
    const char* priority = SD_INFO;
    switch (QtMsgType(level)) {
    case QtDebugMsg:
        name = "debug";
        priority = SD_DEBUG;
        break;
    case QtInfoMsg:
        break;
    case QtWarningMsg:
        name = "warning";
        priority = SD_WARNING;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        name = "error";
        priority = SD_ERR;
        break;
    }
    QByteArray line;
    if (journalPrefix)
        line += priority;
    line += QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1();
    line += ' ';
    line += name;
    line += ' ';
    // One message, one line: a line break inside (a driver's text) is
    // written as a space.
    QByteArray text = message.toUtf8();
    while (text.endsWith('\n'))
        text.chop(1);
    text.replace('\n', ' ');
    line += text;
    line += '\n';
    return line;
}

bool ServerLog::install(const QString& accessLogPath, QString* error)
{
    {
        std::lock_guard lock(g_mutex);
        g_journal = stderrIsJournal();
        if (!accessLogPath.isEmpty()) {
            FILE* f = openAccessLog(accessLogPath, error);
            if (!f)
                return false;
            g_access = f;
            g_accessPath = accessLogPath;
        }
    }
    qInstallMessageHandler(handler);
    return true;
}

bool ServerLog::reopen(QString* error)
{
    std::lock_guard lock(g_mutex);
    if (g_accessPath.isEmpty())
        return true;
    FILE* f = openAccessLog(g_accessPath, error);
    if (!f)
        return false;
    std::fclose(g_access);
    g_access = f;
    return true;
}
