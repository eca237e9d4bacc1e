#include "server/store/Posts.h"

#include "server/store/NameMatch.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char* kPostColumns = "id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile, "
                           "telephone, address, company, deadline, posttime, expires_at";

PostRecord readPost(const QSqlQuery& q)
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
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kInsertPost));
    for (const PostRecord& p : posts) {
        bindPost(q, p);
        if (StoreDatabase::insertReturningId(q) < 0) {
            m_db.reportFailure("post insert", q.lastError());
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool Posts::readRows(const QList<qint64>& ids, QList<PostRecord>* rows)
{
    if (ids.isEmpty())
        return true;
    // One statement per number of ids (a page holds at most a few dozen).
    QString sql
        = QStringLiteral("SELECT ") + QLatin1String(kPostColumns) + QStringLiteral(" FROM posts WHERE id IN (?");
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

Posts::Page Posts::listPosts(int type, const QString& nameFilter, Order order, qint64 offset, int limit, qint64 now,
                             const RowsWanted& wanted)
{
    Page page;
    QSqlDatabase db = m_db.connection();
    if (!db.isValid())
        return page;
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
