#include "server/store/StoreBackup.h"

#include "server/store/Migrations.h"
#include "server/store/StoreDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A connection of its own to one SQLite file, removed when it goes.
class FileConnection {
public:
    FileConnection(const QString& path, bool readOnly)
        : m_name(QStringLiteral("tevrin-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_open = db.open();
    }
    ~FileConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool good = ::fsync(fd) == 0;
    ::close(fd);
    return good;
}

bool syncFolderOf(const QString& path)
{
    return syncFile(QFileInfo(path).absolutePath());
}

// Checks that `path` is a sound store this server can open, and reads what
// the copy holds.
bool inspect(const QString& path, StoreBackup::Copy* copy, QString* error)
{
    FileConnection c(path, true);
    if (!c.isOpen()) {
        *error = QStringLiteral("cannot open %1 as a SQLite file").arg(path);
        return false;
    }
    QSqlDatabase db = c.db();
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
        || check.value(0).toString() != QLatin1String("ok")) {
        *error = QStringLiteral("%1 is not a sound SQLite file").arg(path);
        return false;
    }
    check.finish();
    const int version = Migrations::storedVersion(db);
    if (version <= 0) {
        *error = QStringLiteral("%1 holds no store").arg(path);
        return false;
    }
    if (version > Migrations::schemaVersion) {
        *error = QStringLiteral("%1 has schema version %2, newer than this server's %3")
                     .arg(path)
                     .arg(version)
                     .arg(Migrations::schemaVersion);
        return false;
    }
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM posts")) || !count.next()) {
        *error = QStringLiteral("%1 has no posts table").arg(path);
        return false;
    }
    copy->posts = count.value(0).toLongLong();
    copy->schemaVersion = version;
    copy->bytes = QFileInfo(path).size();
    return true;
}

// Makes an empty file readable by its owner only; false when it exists.
bool makePrivateEmptyFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, systemError());
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

namespace StoreBackup {

bool backup(const QString& databaseUrl, const QString& file, Copy* copy, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    const QString source = StoreDatabase::sqlitePath(databaseUrl);
    if (source.isEmpty()) {
        *error = QStringLiteral("backup copies a SQLite store; for PostgreSQL use pg_dump (see server/README.md)");
        return false;
    }
    if (!QFileInfo(source).isFile()) {
        *error = QStringLiteral("there is no store at %1").arg(source);
        return false;
    }
    if (QFileInfo::exists(file)) {
        *error = QStringLiteral("%1 exists already; give a new name").arg(file);
        return false;
    }
    // Written under a name of its own, then renamed: a FILE that exists is
    // a whole copy.
    const QString partial = file + QStringLiteral(".partial");
    QFile::remove(partial);
    if (!makePrivateEmptyFile(partial, error))
        return false;
    bool good = false;
    {
        FileConnection c(source, false);
        if (!c.isOpen()) {
            *error = QStringLiteral("cannot open the store %1").arg(source);
        } else {
            QSqlQuery q(c.db());
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(partial);
            good = q.exec();
            if (!good)
                *error = QStringLiteral("the copy failed: %1").arg(q.lastError().driverText());
        }
    }
    if (good)
        good = inspect(partial, copy, error);
    if (good && !syncFile(partial)) {
        *error = QStringLiteral("cannot write %1 to disk: %2").arg(partial, systemError());
        good = false;
    }
    if (good && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(file).constData()) != 0) {
        *error = QStringLiteral("cannot name the copy %1: %2").arg(file, systemError());
        good = false;
    }
    if (!good) {
        QFile::remove(partial);
        return false;
    }
    syncFolderOf(file);
    copy->milliseconds = timer.elapsed();
    return true;
}

bool restore(const QString& file, const QString& databaseUrl, Copy* copy, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    const QString target = StoreDatabase::sqlitePath(databaseUrl);
    if (target.isEmpty()) {
        *error = QStringLiteral("restore replaces a SQLite store; for PostgreSQL use pg_restore (see "
                                "server/README.md)");
        return false;
    }
    if (target == QLatin1String(":memory:")) {
        *error = QStringLiteral("the store has no file");
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        *error = QStringLiteral("there is no copy at %1").arg(file);
        return false;
    }
    if (!inspect(file, copy, error))
        return false;
    if (!StoreDatabase::makePrivateFolders(QFileInfo(target).absolutePath(), error))
        return false;
    const bool existed = QFileInfo(target).size() > 0;
    // Held until the copy is in place: a server that starts meanwhile finds
    // the store locked and stops.
    const int lock = StoreDatabase::lockFile(target, true, error);
    if (lock < 0)
        return false;
    auto fail = [&](const QString& message) {
        *error = message;
        ::close(lock);
        return false;
    };
    const QByteArray native = QFile::encodeName(target);
    if (existed) {
        // The store's write-ahead log goes into the file it belongs to, so
        // the store kept aside is whole and no log is left to be read into
        // the copy.
        FileConnection c(target, false);
        QSqlQuery q(c.db());
        if (!c.isOpen() || !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !q.next()
            || q.value(0).toInt() != 0)
            return fail(QStringLiteral("cannot bring the store's log into %1").arg(target));
    }
    const QString staging = target + QStringLiteral(".restoring");
    QFile::remove(staging);
    if (!QFile::copy(file, staging))
        return fail(QStringLiteral("cannot copy %1 beside the store").arg(file));
    if (!QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner) || !syncFile(staging)) {
        QFile::remove(staging);
        return fail(QStringLiteral("cannot write %1 to disk: %2").arg(staging, systemError()));
    }
    if (existed) {
        const QByteArray aside = native + ".before-restore";
        if (::rename(native.constData(), aside.constData()) != 0) {
            QFile::remove(staging);
            return fail(QStringLiteral("cannot keep the store aside: %1").arg(systemError()));
        }
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::unlink((native + suffix).constData());
    if (::rename(QFile::encodeName(staging).constData(), native.constData()) != 0) {
        QFile::remove(staging);
        return fail(QStringLiteral("cannot put the copy in place: %1").arg(systemError()));
    }
    syncFolderOf(target);
    ::close(lock);
    copy->milliseconds = timer.elapsed();
    return true;
}

}  // namespace StoreBackup
