#include "server/ServerCommands.h"

#include "server/AuditLog.h"
#include "server/services/PhoneNumberRules.h"
#include "server/store/Store.h"
#include "server/store/StoreBackup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

int misused(const QString& message)
{
    err() << "tevrin-server: " << message << "\n(--help lists the commands)\n";
    return 2;
}

int failed(const QString& message)
{
    err() << "tevrin-server: " << message << '\n';
    return 1;
}

// Whether a post's "mobile" field (numbers split at spaces) carries the
// number, however its digits were typed.
bool carries(const QString& field, const QString& number)
{
    for (const QString& piece : field.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (PhoneNumberRules::accountNumber(piece) == number)
            return true;
    return false;
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes (%2 MiB)").arg(bytes).arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

int audited(const ServerConfig& config, const QString& what, int status)
{
    QString error;
    if (!AuditLog::append(config.auditLogPath(), what, &error))
        return failed(error);
    return status;
}

int backup(const ServerConfig& config, const QString& file)
{
    StoreBackup::Copy copy;
    QString error;
    if (!StoreBackup::backup(config.database, file, &copy, &error))
        return failed(error);
    out() << "backed up " << copy.posts << " posts (schema version " << copy.schemaVersion << ", "
          << sizeText(copy.bytes) << ") to " << file << " in " << copy.milliseconds << " ms\n";
    return 0;
}

int restore(const ServerConfig& config, const QString& file)
{
    StoreBackup::Copy copy;
    QString error;
    if (!StoreBackup::restore(file, config.database, &copy, &error)) {
        err() << "tevrin-server: " << error << '\n';
        return audited(config, QStringLiteral("restore %1: refused (%2)").arg(file, error), 1);
    }
    out() << "restored " << copy.posts << " posts (schema version " << copy.schemaVersion << ", "
          << sizeText(copy.bytes) << ") from " << file << " in " << copy.milliseconds << " ms\n";
    return audited(config, QStringLiteral("restore %1: %2 posts").arg(file).arg(copy.posts), 0);
}

int admin(const ServerConfig& config, const QStringList& words)
{
    static const QString usage
        = QStringLiteral("admin wants block NUMBER, unblock NUMBER, remove-post ID or posts NUMBER");
    if (words.size() != 2)
        return misused(usage);
    const QString& verb = words[0];
    const bool byNumber
        = verb == QLatin1String("block") || verb == QLatin1String("unblock") || verb == QLatin1String("posts");
    if (!byNumber && verb != QLatin1String("remove-post"))
        return misused(usage);
    std::optional<QString> number;
    qint64 id = 0;
    if (byNumber) {
        number = PhoneNumberRules::accountNumber(words[1]);
        if (!number)
            return misused(QStringLiteral("%1 is not a mobile number").arg(words[1]));
    } else {
        bool ok = false;
        id = words[1].toLongLong(&ok);
        if (!ok || id <= 0)
            return misused(QStringLiteral("remove-post wants a post id (a positive whole number)"));
    }

    // A mistyped path makes no new, empty store.
    const QString file = StoreDatabase::sqlitePath(config.database);
    if (!file.isEmpty() && !QFileInfo(file).isFile())
        return failed(QStringLiteral("there is no store at %1").arg(file));
    Store store(config.database);
    QString error;
    if (!store.open(&error))
        return failed(error);
    Moderation& moderation = store.moderation();
    const qint64 now = config.now();
    int status = 0;
    QString line;
    if (verb == QLatin1String("block") || verb == QLatin1String("unblock")) {
        const bool block = verb == QLatin1String("block");
        const Moderation::Outcome o
            = block ? moderation.block(*number, now, carries) : moderation.unblock(*number, carries);
        if (!o.ok) {
            status = 1;
            err() << "tevrin-server: the store failed; nothing was changed\n";
            line = QStringLiteral("%1 %2: failed").arg(verb, *number);
        } else {
            const QString what = block ? QStringLiteral("%1 posts withheld").arg(o.posts)
                                       : QStringLiteral("%1 posts back in the listing").arg(o.posts);
            const QString state = o.changed
                ? QString()
                : (block ? QStringLiteral(", already blocked") : QStringLiteral(", was not blocked"));
            const QString account = o.account ? QStringLiteral("account") : QStringLiteral("no account");
            out() << verb << "ed " << *number << " (" << account << "): " << what << state << '\n';
            line = QStringLiteral("%1 %2: %3, %4%5").arg(verb, *number, account, what, state);
        }
    } else if (verb == QLatin1String("remove-post")) {
        PostRecord removed;
        const Moderation::Outcome o = moderation.removePost(id, &removed);
        if (!o.ok) {
            status = 1;
            err() << "tevrin-server: the store failed; nothing was changed\n";
            line = QStringLiteral("remove-post %1: failed").arg(id);
        } else if (!o.changed) {
            status = 1;
            err() << "tevrin-server: there is no post " << id << '\n';
            line = QStringLiteral("remove-post %1: no such post").arg(id);
        } else {
            out() << "removed post " << id << " (" << removed.name << ", " << removed.mobile << ")\n";
            line = QStringLiteral("remove-post %1: removed (name %2, mobile %3)")
                       .arg(id)
                       .arg(removed.name, removed.mobile);
        }
    } else {
        const std::optional<QList<Moderation::Entry>> entries = moderation.postsOf(*number, carries);
        if (!entries) {
            status = 1;
            err() << "tevrin-server: the store failed\n";
            line = QStringLiteral("posts %1: failed").arg(*number);
        } else {
            out() << "id\tkind\tstate\tposted (UTC)\texpires (UTC)\tname\tprice\n";
            for (const Moderation::Entry& e : *entries) {
                const QString state = e.withheld ? QStringLiteral("withheld")
                    : e.post.expiresAt > now     ? QStringLiteral("listed")
                                                 : QStringLiteral("expired");
                out() << e.post.id << '\t' << (e.post.type == 1 ? "supply" : "purchase") << '\t' << state << '\t'
                      << QDateTime::fromSecsSinceEpoch(e.post.posttime, Qt::UTC).toString(Qt::ISODate) << '\t'
                      << QDateTime::fromSecsSinceEpoch(e.post.expiresAt, Qt::UTC).toString(Qt::ISODate) << '\t'
                      << e.post.name << '\t' << e.post.price << '\n';
            }
            out() << entries->size() << " posts\n";
            line = QStringLiteral("posts %1: %2 found").arg(*number).arg(entries->size());
        }
    }
    out().flush();
    store.releaseThreadConnection();
    return audited(config, QStringLiteral("admin ") + line, status);
}

}  // namespace

namespace ServerCommands {

int run(const ServerConfig& config)
{
    const QStringList& c = config.command;
    int status = 2;
    if (c.isEmpty())
        status = misused(QStringLiteral("no command"));
    else if (c[0] == QLatin1String("backup") && c.size() == 2)
        status = backup(config, c[1]);
    else if (c[0] == QLatin1String("restore") && c.size() == 2)
        status = restore(config, c[1]);
    else if (c[0] == QLatin1String("admin"))
        status = admin(config, c.mid(1));
    else if (c[0] == QLatin1String("backup") || c[0] == QLatin1String("restore"))
        status = misused(QStringLiteral("%1 wants one FILE").arg(c[0]));
    else
        status = misused(QStringLiteral("unknown command: %1").arg(c[0]));
    out().flush();
    err().flush();
    return status;
}

}  // namespace ServerCommands
