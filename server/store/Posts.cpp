#include "server/store/Posts.h"

#include "server/store/NameMatch.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

void bindPost(QSqlQuery& q, const PostRecord& p);

}  // namespace

const char* const Posts::kColumns = "id, kind, name, standard, origin, quantity, unit, price, province, contact, "
                                    "mobile, telephone, address, company, deadline, posttime, expires_at";

PostRecord Posts::readPost(const QSqlQuery& q)
{
    PostRecord p;
    p.id = q.value(0).toLongLong();
    p.type = q.value(1).toInt();
    p.name = q.value(2).toString();
    p.standard = q.value(3).toString();
    p.origin = q.value(4).toString();
    p.quantity = q.value(5).toDouble();
    p.unit = q.value(6).toString();
    p.price = q.value(7).toString();
    p.province = q.value(8).toString();
    p.contact = q.value(9).toString();
    p.mobile = q.value(10).toString();
    p.telephone = q.value(11).toString();
    p.address = q.value(12).toString();
    p.company = q.value(13).toString();
    p.deadline = q.value(14).toInt();
    p.posttime = q.value(15).toLongLong();
    p.expiresAt = q.value(16).toLongLong();
    return p;
}

namespace {

void bindPost(QSqlQuery& q, const PostRecord& p)
{
    q.addBindValue(p.type);
    q.addBindValue(StoreDatabase::text(p.name));
    q.addBindValue(StoreDatabase::text(p.standard));
    q.addBindValue(StoreDatabase::text(p.origin));
    q.addBindValue(p.quantity);
    q.addBindValue(StoreDatabase::text(p.unit));
    q.addBindValue(StoreDatabase::text(p.price));
    q.addBindValue(StoreDatabase::text(p.province));
    q.addBindValue(StoreDatabase::text(p.contact));
    q.addBindValue(StoreDatabase::text(p.mobile));
    q.addBindValue(StoreDatabase::text(p.telephone));
    q.addBindValue(StoreDatabase::text(p.address));
    q.addBindValue(StoreDatabase::text(p.company));
    q.addBindValue(p.deadline);
    q.addBindValue(p.posttime);
    q.addBindValue(p.expiresAt);
}

const char* kInsertPost = "INSERT INTO posts (kind, name, standard, origin, quantity, unit, price, province, contact, "
                          "mobile, telephone, address, company, deadline, posttime, expires_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";

}  // namespace

std::optional<qint64> Posts::insertPost(const PostRecord& post)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    bindPost(q, post);
    const qint64 id = StoreDatabase::insertReturningId(q);
    if (id < 0) {
        m_db.reportFailure("post insert", q.lastError());
        return std::nullopt;
    }
    return id;
}

bool Posts::insertPosts(const QList<PostRecord>& posts)
{
    QSqlDatabase db = m_db.connection();
    // The write lock first: a transaction that began as a read cannot
    // wait for a writer that commits meanwhile (SQLite answers busy).
    if (!db.isValid() || !m_db.beginWrite(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    for (const PostRecord& p : posts) {
        bindPost(q, p);
        if (StoreDatabase::insertReturningId(q) < 0) {
            m_db.reportFailure("post insert", q.lastError());
            q.finish();
            m_db.endWrite(db, false);
            return false;
        }
    }
    q.finish();
    return m_db.endWrite(db, true);
}

bool Posts::readRows(const QList<qint64>& ids, QList<PostRecord>* rows)
{
    if (ids.isEmpty())
        return true;
    // One statement per number of ids (a page holds at most a few dozen).
    QString sql = QStringLiteral("SELECT ") + QLatin1String(kColumns) + QStringLiteral(" FROM posts WHERE id IN (?");
    for (qsizetype i = 1; i < ids.size(); ++i)
        sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    QSqlQuery* q = m_db.prepared(sql);
    if (!q)
        return false;
    for (qsizetype i = 0; i < ids.size(); ++i)
        q->bindValue(int(i), ids[i]);
    QHash<qint64, PostRecord> byId;
    bool good = q->exec();
    if (good) {
        while (q->next()) {
            PostRecord p = readPost(*q);
            byId.insert(p.id, std::move(p));
        }
        good = !q->lastError().isValid();
    }
    if (!good)
        m_db.reportFailure("post rows", q->lastError());
    q->finish();
    if (!good)
        return false;
    rows->reserve(rows->size() + ids.size());
    for (qint64 id : ids) {
        const auto it = byId.constFind(id);
        if (it == byId.constEnd()) {
            qCWarning(lcStore, "a listed post has no row");
            return false;
        }
        rows->append(*it);
    }
    return true;
}

std::optional<Posts::Page> Posts::listInOneStatement(int type, const QString& nameFilter, Order order, qint64 offset,
                                                     int limit, qint64 now, const RowsWanted& wanted)
{
    const std::optional<PostTotals::KeptTotal> kept = m_totals.kept(type, nameFilter);
    if (!kept)
        return std::nullopt;  // the query's first count
    const NameMatch match = NameMatch::of(m_db.dialect(), nameFilter);
    const QString orderBy = order == Order::Urgency ? QStringLiteral(" ORDER BY expires_at ASC, id ASC")
                                                    : QStringLiteral(" ORDER BY posttime DESC, id DESC");
    // The kept total brought up to date (as countMatching does) and the
    // page's ids, in one statement and so in one snapshot and one round
    // trip. Each update is counted only when something changed (the clock,
    // the highest id), and the ids are looked for only
    // when the page lies within the total. (OFFSET 0 keeps the subquery
    // from being folded into the outer one, which would count twice.)
    QSqlQuery* q = m_db.prepared(
        QStringLiteral("SELECT d.maxid, d.seq, d.changed, d.added,"
                       " CASE WHEN ? < ? - ? * d.changed + d.added THEN"
                       " ARRAY(SELECT id FROM posts WHERE kind = ? AND expires_at > ?")
        + match.where + orderBy
        + QStringLiteral(" LIMIT ? OFFSET ?) END FROM (SELECT m.id AS maxid, m.seq,"
                         " CASE WHEN ? <> ? THEN (SELECT COUNT(*) FROM posts WHERE kind = ? AND expires_at > ?"
                         " AND expires_at <= ?")
        + match.where
        + QStringLiteral(" AND id <= ?) ELSE 0 END AS changed,"
                         " CASE WHEN m.id > ? THEN (SELECT COUNT(*) FROM posts WHERE id > ? AND id <= m.id"
                         " AND kind = ? AND expires_at > ?")
        + match.where
        + QStringLiteral(") ELSE 0 END AS added FROM (SELECT COALESCE(MAX(id), 0) AS id,"
                         " (SELECT COALESCE(MAX(removals), 0) FROM post_removals WHERE id = 1) AS seq FROM posts) m"
                         " OFFSET 0) d"));
    if (!q)
        return std::nullopt;
    const qint64 sign = now > kept->asOf ? 1 : -1;
    QVariantList values;
    // Each condition's values, then the name's (when there is one).
    auto add = [&](const QVariantList& head) {
        values << head;
        for (const QString& v : match.values)
            values << v;
    };
    add({offset, kept->total, sign, type, now});
    values << limit << offset;
    add({now, kept->asOf, type, std::min(now, kept->asOf), std::max(now, kept->asOf)});
    values << kept->maxId;
    add({kept->maxId, kept->maxId, type, now});
    int n = 0;
    for (const QVariant& v : values)
        q->bindValue(n++, v);
    Page page;
    if (!q->exec() || !q->next()) {
        m_db.reportFailure("post list", q->lastError());
        q->finish();
        return page;
    }
    PostTotals::KeptTotal fresh;
    fresh.asOf = now;
    fresh.maxId = q->value(0).toLongLong();
    fresh.removals = q->value(1).toLongLong();
    fresh.total = kept->total - sign * q->value(2).toLongLong() + q->value(3).toLongLong();
    const QVariant ids = q->value(4);
    q->finish();
    if (fresh.removals > kept->removals)
        return std::nullopt;  // posts left: counted afresh the usual way
    if (fresh.maxId >= kept->maxId && fresh.removals == kept->removals)
        m_totals.keep(type, nameFilter, fresh);
    page.total = fresh.total;
    if (!ids.isNull()) {
        // An array's text: {1,2,3}.
        const QString text = ids.toString();
        for (QStringView id : QStringView(text).mid(1, text.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            page.ids.append(id.toLongLong());
    }
    if (!page.ids.isEmpty() && !readRows(wanted ? wanted(page.ids) : page.ids, &page.posts)) {
        page.ids.clear();
        page.posts.clear();
        return page;
    }
    page.ok = true;
    return page;
}

Posts::Page Posts::listPosts(int type, const QString& nameFilter, Order order, qint64 offset, int limit, qint64 now,
                             const RowsWanted& wanted)
{
    Page page;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid())
        return page;
    if (!m_db.isSQLite()) {
        if (std::optional<Page> one = listInOneStatement(type, nameFilter, order, offset, limit, now, wanted))
            return *one;
    }
    // One snapshot for the total and the page.
    const bool txn = m_db.beginRead(db);
    page.total = m_totals.countMatching(type, nameFilter, now);
    if (page.total < 0) {
        page.total = 0;
        if (txn)
            m_db.endRead(db);
        return page;
    }
    if (offset < page.total) {
        // A name that many posts carry is found sooner along the ordering
        // index (which holds the name) than by collecting all its posts
        // from the trigram index and sorting them: the walk reads about
        // (offset + limit) * all / matching entries, the trigram path a few
        // times `matching`. Both give the same rows.
        bool alongIndex = false;
        if (m_db.isSQLite() && !nameFilter.isEmpty()) {
            const qint64 all = m_totals.countMatching(type, QString(), now);
            alongIndex = all >= 0 && (offset + limit) * all < 4 * page.total * page.total;
        }
        const NameMatch match = NameMatch::of(m_db.dialect(), nameFilter, alongIndex);
        // For the time order, "+expires_at" keeps the planner on the
        // posttime index, which yields rows already in order.
        const QString validity = order == Order::Time || match.fromCandidates ? QStringLiteral("+expires_at > ?")
                                                                              : QStringLiteral("expires_at > ?");
        const QString orderBy = order == Order::Urgency ? QStringLiteral(" ORDER BY expires_at ASC, id ASC")
                                                        : QStringLiteral(" ORDER BY posttime DESC, id DESC");
        // The page's ids come from the covering index alone (the skipped
        // rows are never read from the table).
        QSqlQuery* q
            = m_db.prepared(QStringLiteral("SELECT id FROM posts WHERE ") + match.kindTest() + QStringLiteral(" AND ")
                            + validity + match.where + orderBy + QStringLiteral(" LIMIT ? OFFSET ?"));
        bool good = q != nullptr;
        if (good) {
            int n = 0;
            q->bindValue(n++, type);
            q->bindValue(n++, now);
            for (const QString& v : match.values)
                q->bindValue(n++, v);
            q->bindValue(n++, limit);
            q->bindValue(n++, offset);
            good = q->exec();
            if (good) {
                while (q->next())
                    page.ids.append(q->value(0).toLongLong());
                good = !q->lastError().isValid();
            }
            if (!good)
                m_db.reportFailure("post list", q->lastError());
            q->finish();
        }
        if (good)
            good = readRows(wanted ? wanted(page.ids) : page.ids, &page.posts);
        if (!good) {
            page.ids.clear();
            page.posts.clear();
            if (txn)
                m_db.endRead(db);
            return page;
        }
    }
    if (txn)
        m_db.endRead(db);
    page.ok = true;
    return page;
}

qint64 Posts::countCurrentPosts(qint64 now, bool* ok)
{
    QSqlDatabase db = m_db.connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM posts WHERE expires_at > ?"));
    q.addBindValue(now);
    const bool good = q.exec() && q.next();
    if (ok)
        *ok = good;
    return good ? q.value(0).toLongLong() : 0;
}
