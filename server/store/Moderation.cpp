/*
 * Blocks and unblocks numbers, deletes single posts and looks up the posts of a number by
 * shuttling rows between two tables, posts and withheld_posts. Blocking and unblocking share one
 * path: idsCarrying scans a table and lets the caller's predicate pick ids, then move copies those
 * rows across and deletes the originals. Both helpers work on the connection they are given and
 * leave the transaction to their caller, which must end it as failed when they report failure. An
 * Outcome gets ok only after the commit succeeded, so a half-done change is never reported as
 * done.
 */
#include "server/store/Moderation.h"

#include "server/store/PostTotals.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// " IN (?, ?, ...)" for n values.
QString placeholders(qsizetype n)
{
    // With n = 0 this would give " IN ()", so callers keep empty lists away: the chunk loops don't
    // run for them and anyBlocked returns early.
    QString s = QStringLiteral(" IN (");
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s + QLatin1Char(')');
}

}  // namespace

// Gives an empty list when no row matches and nullopt when the read failed, so callers can tell
// "nothing to move" from "unknown". The ids are collected in full before returning, so the caller
// can change the same table afterwards.
std::optional<QList<qint64>> Moderation::idsCarrying(QSqlDatabase& db, const char* table, const QString& number,
                                                     const Carries& carries)
{
    // Every row is read: a number can be written in other digits than
    // ASCII, which no SQL test of both dialects matches.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, mobile FROM %1 ORDER BY id").arg(QLatin1String(table)))) {
        m_db.reportFailure("moderation scan", q.lastError());
        return std::nullopt;
    }
    QList<qint64> ids;
    while (q.next())
        if (carries(q.value(1).toString(), number))
            ids << q.value(0).toLongLong();
    // next() returns false both at the end of the rows and on an error; without this test a scan
    // cut short would pass for a complete list.
    if (q.lastError().isValid()) {
        m_db.reportFailure("moderation scan", q.lastError());
        return std::nullopt;
    }
    return ids;
}

// Must run inside the caller's write transaction, since a failure in a later chunk leaves earlier
// chunks already moved until the caller rolls back.
bool Moderation::move(QSqlDatabase& db, const QList<qint64>& ids, bool withhold, qint64 now)
{
    const QString columns = QLatin1String(Posts::kColumns);
    // Chunks bound the number of values in one statement: 1200 ids go as 500, 500 and 200.
    for (qsizetype start = 0; start < ids.size(); start += 500) {
        const QList<qint64> chunk = ids.mid(start, 500);
        QSqlQuery copy(db);
        copy.prepare(withhold ? QStringLiteral("INSERT INTO withheld_posts (%1, withheld_at) SELECT %1, ? FROM posts"
                                               " WHERE id%2")
                                    .arg(columns, placeholders(chunk.size()))
                              : QStringLiteral("INSERT INTO posts (%1) SELECT %1 FROM withheld_posts WHERE id%2")
                                    .arg(columns, placeholders(chunk.size())));
        // The time is bound first because its placeholder stands in the SELECT list, ahead of
        // those of the IN list.
        if (withhold)
            copy.addBindValue(now);
        for (qint64 id : chunk)
            copy.addBindValue(id);
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM %1 WHERE id%2")
                         .arg(withhold ? QStringLiteral("posts") : QStringLiteral("withheld_posts"),
                              placeholders(chunk.size())));
        for (qint64 id : chunk)
            drop.addBindValue(id);
        // The copy has to run before the delete, as it reads the rows the delete takes away; if it
        // fails, the delete is not run.
        if (!copy.exec() || !drop.exec()) {
            m_db.reportFailure("moderation move", copy.lastError().isValid() ? copy.lastError() : drop.lastError());
            return false;
        }
    }
    return ids.isEmpty() || PostTotals::noteRemoval(db);
}

Moderation::Outcome Moderation::block(const QString& number, qint64 now, const Carries& carries)
{
    Outcome out;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid() || !m_db.beginWrite(db))
        return out;
    // Returns a fresh Outcome rather than `out`, which may already have fields set for work that
    // is now undone.
    auto fail = [&] {
        m_db.endWrite(db, false);
        return Outcome{};
    };
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("INSERT INTO blocked_numbers (mobile, blocked_at) VALUES (?, ?)"
                                " ON CONFLICT (mobile) DO NOTHING"));
    mark.addBindValue(number);
    mark.addBindValue(now);
    if (!mark.exec()) {
        m_db.reportFailure("block", mark.lastError());
        return fail();
    }
    // A number already blocked hits the conflict clause and affects no row, so its first
    // blocked_at stays and this is false.
    out.changed = mark.numRowsAffected() == 1;
    QSqlQuery account(db);
    account.prepare(QStringLiteral("UPDATE accounts SET allowed = 0, updated_at = ? WHERE mobile = ?"));
    account.addBindValue(now);
    account.addBindValue(number);
    if (!account.exec()) {
        m_db.reportFailure("block", account.lastError());
        return fail();
    }
    out.account = account.numRowsAffected() == 1;
    // The scan runs even when the number was blocked before, so posts carrying it that are still
    // listed are withheld too; that alone makes `changed` true.
    const std::optional<QList<qint64>> ids = idsCarrying(db, "posts", number, carries);
    if (!ids || !move(db, *ids, true, now))
        return fail();
    out.posts = int(ids->size());
    out.changed = out.changed || out.posts > 0;
    if (!m_db.endWrite(db, true))
        return Outcome{};
    out.ok = true;
    return out;
}

Moderation::Outcome Moderation::unblock(const QString& number, const Carries& carries)
{
    Outcome out;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid() || !m_db.beginWrite(db))
        return out;
    auto fail = [&] {
        m_db.endWrite(db, false);
        return Outcome{};
    };
    // The number's own row must be gone before the blocked numbers are read below, or it would
    // count as still blocked and hold back every one of its posts.
    QSqlQuery unmark(db);
    unmark.prepare(QStringLiteral("DELETE FROM blocked_numbers WHERE mobile = ?"));
    unmark.addBindValue(number);
    QSqlQuery account(db);
    account.prepare(QStringLiteral("UPDATE accounts SET allowed = 1 WHERE mobile = ?"));
    account.addBindValue(number);
    if (!unmark.exec() || !account.exec()) {
        m_db.reportFailure("unblock", unmark.lastError().isValid() ? unmark.lastError() : account.lastError());
        return fail();
    }
    out.changed = unmark.numRowsAffected() == 1;
    out.account = account.numRowsAffected() == 1;
    // The numbers still blocked keep their posts withheld.
    QStringList stillBlocked;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT mobile FROM blocked_numbers"))) {
            m_db.reportFailure("unblock", q.lastError());
            return fail();
        }
        while (q.next())
            stillBlocked << q.value(0).toString();
    }
    // Narrows the caller's predicate to posts that no remaining block covers. If a post carries A
    // and B, both blocked, unblocking A leaves it withheld, and unblocking B later brings it back.
    const Carries freed = [&](const QString& field, const QString& n) {
        if (!carries(field, n))
            return false;
        for (const QString& other : stillBlocked)
            if (carries(field, other))
                return false;
        return true;
    };
    const std::optional<QList<qint64>> ids = idsCarrying(db, "withheld_posts", number, freed);
    // The time is 0 because move binds it only when withholding.
    if (!ids || !move(db, *ids, false, 0))
        return fail();
    out.posts = int(ids->size());
    out.changed = out.changed || out.posts > 0;
    if (!m_db.endWrite(db, true))
        return Outcome{};
    out.ok = true;
    return out;
}

Moderation::Outcome Moderation::removePost(qint64 id, PostRecord* removed)
{
    Outcome out;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid() || !m_db.beginWrite(db))
        return out;
    // The listed posts are searched first, and the loop stops at the table that holds the id. If
    // neither does, the empty transaction is still committed and the result is ok with `changed`
    // false.
    for (const char* table : {"posts", "withheld_posts"}) {
        QSqlQuery read(db);
        read.prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(Posts::kColumns), QLatin1String(table)));
        read.addBindValue(id);
        if (!read.exec()) {
            m_db.reportFailure("post removal", read.lastError());
            m_db.endWrite(db, false);
            return Outcome{};
        }
        if (!read.next())
            continue;
        // Filled before the delete and the commit, so the caller should rely on it only when the
        // Outcome is ok and changed.
        if (removed)
            *removed = Posts::readPost(read);
        // Ends the SELECT on this table before a DELETE runs against it on the same connection.
        read.finish();
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(table)));
        drop.addBindValue(id);
        if (!drop.exec() || !PostTotals::noteRemoval(db)) {
            m_db.reportFailure("post removal", drop.lastError());
            m_db.endWrite(db, false);
            return Outcome{};
        }
        out.changed = true;
        out.posts = 1;
        break;
    }
    if (!m_db.endWrite(db, true))
        return Outcome{};
    out.ok = true;
    return out;
}

std::optional<QList<Moderation::Entry>> Moderation::postsOf(const QString& number, const Carries& carries)
{
    QSqlDatabase db = m_db.connection();
    if (!db.isValid())
        return std::nullopt;
    // One read transaction spans both tables, so that a post being moved between them meanwhile is
    // not missed or found twice. If it can't be started, the reads go on without it and endRead is
    // skipped.
    const bool txn = m_db.beginRead(db);
    QList<Entry> entries;
    bool good = true;
    for (const char* table : {"posts", "withheld_posts"}) {
        const std::optional<QList<qint64>> ids = idsCarrying(db, table, number, carries);
        if (!ids) {
            good = false;
            break;
        }
        for (qsizetype start = 0; good && start < ids->size(); start += 500) {
            const QList<qint64> chunk = ids->mid(start, 500);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id%3")
                          .arg(QLatin1String(Posts::kColumns), QLatin1String(table), placeholders(chunk.size())));
            for (qint64 id : chunk)
                q.addBindValue(id);
            good = q.exec();
            while (good && q.next())
                entries.append({Posts::readPost(q), QLatin1String(table) != QLatin1String("posts")});
            if (!good)
                m_db.reportFailure("posts of a number", q.lastError());
        }
    }
    if (txn)
        m_db.endRead(db);
    if (!good)
        return std::nullopt;
    // Rows arrive by table and chunk, and the IN queries set no order, so sorting waits until the
    // end: listed 3 and 9 with withheld 5 come out as 3, 5, 9.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.post.id < b.post.id; });
    return entries;
}

// Compares the numbers exactly as stored in blocked_numbers, without a Carries predicate, so they
// must be passed in the same form block was given.
std::optional<bool> Moderation::anyBlocked(const QStringList& numbers)
{
    if (numbers.isEmpty())
        return false;
    if (!m_db.connection().isValid())
        return std::nullopt;
    // The statement text depends on how many numbers there are, one placeholder for each.
    QSqlQuery* q = m_db.prepared(QStringLiteral("SELECT COUNT(*) FROM blocked_numbers WHERE mobile")
                                 + placeholders(numbers.size()));
    if (!q)
        return std::nullopt;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        q->bindValue(int(i), numbers[i]);
    std::optional<bool> blocked;
    // COUNT(*) yields one row even when nothing matches, so a missing row is treated as a failure,
    // not as "not blocked".
    if (q->exec() && q->next())
        blocked = q->value(0).toLongLong() > 0;
    else
        m_db.reportFailure("block check", q->lastError());
    // The query is obtained from m_db and not deleted here, so its result is closed explicitly,
    // after the value has been taken.
    q->finish();
    return blocked;
}
