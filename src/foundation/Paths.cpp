/*
 * Works out the directories for documents, application data and cache, creating each when it is
 * asked for. Each lookup takes the platform's standard location, falls back to a path under the
 * home directory when there is none, and passes the result through ensured().
 */
#include "foundation/Paths.h"

#include "foundation/FoundationLog.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString ensured(const QString& path)
{
    // mkpath also succeeds when the directory already exists. On failure the path is still
    // returned, so callers must handle failing file operations.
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
    return ensured(base + QStringLiteral("/tevrin/tevrin"));
}

QString Paths::cacheDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return ensured(base + QStringLiteral("/tevrin"));
}
