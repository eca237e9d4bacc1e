#include "server/AuditLog.h"

#include "server/store/StoreDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace AuditLog {

bool append(const QString& path, const QString& what, QString* error)
{
    if (!StoreDatabase::makePrivateFolders(QFileInfo(path).absolutePath(), error))
        return false;
    QString who;
    if (const passwd* pw = ::getpwuid(::getuid()))
        who = QString::fromLocal8Bit(pw->pw_name);
    else
        who = QString::number(::getuid());
    const QByteArray sudo = qgetenv("SUDO_USER");
    if (!sudo.isEmpty())
        who += QStringLiteral(" sudo-user=") + QString::fromLocal8Bit(sudo);
    QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral(" user=") + who
        + QLatin1Char(' ') + what;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    const QByteArray bytes = line.toUtf8() + '\n';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open the audit log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // One write of the whole line: lines of commands run side by side do
    // not interleave.
    const bool good = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    if (!good)
        *error = QStringLiteral("cannot write the audit log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return good;
}

}  // namespace AuditLog
