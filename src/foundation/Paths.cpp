/*
 * Works out the client's directories from QStandardPaths, falling back to places under the home
 * directory, and creates them on each request. It also opens files for reading on condition that
 * they are regular ones.
 */
#include "foundation/Paths.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FoundationLog.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString ensured(const QString& path)
{
    if (!path.isEmpty() && !QDir().mkpath(path))
        qCWarning(lcFoundation, "a directory could not be created");
    return path;
}
}  // namespace

QString Paths::documentsDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Documents");
    return ensured(dir);
}

QString Paths::documentPath(const QString& fileName)
{
    return documentsDirectory() + QLatin1Char('/') + fileName;
}

QString Paths::appDataDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // The generic location plus a fixed suffix keeps the path independent of the application name
    // set in Qt.
    return ensured(base + QStringLiteral("/tevrin/tevrin"));
}

QString Paths::cacheDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return ensured(base + QStringLiteral("/tevrin"));
}

bool Paths::openRegularFile(QFile& file, const QString& path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
    // on the descriptor, not the path, so the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // A regular file never blocks; reads go on in blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Once this succeeds, file owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
