/*
 * Answers the listing and the publishing of market posts with JSON replies. A listing checks the
 * key and the fields, gets one page of ids from the store, has rows read just for the ids whose
 * JSON this thread has not kept, and joins the texts in page order. Publishing runs its checks in
 * a fixed order, where the first failure decides the answer, and stores the post last. The kept
 * JSON belongs to one thread and one service, so it is used without a lock.
 */
#include "server/services/MarketService.h"

#include <atomic>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "server/services/FieldRules.h"
#include "server/services/PhoneNumberRules.h"

namespace {

// An error has the same result and total keys as a good listing, empty and 0, so a client that
// reads those two finds them either way.
QJsonObject listError(int errnum, const QString& message)
{
    return {{QStringLiteral("result"), QJsonArray()},
            {QStringLiteral("total"), 0},
            {QStringLiteral("errno"), errnum},
            {QStringLiteral("error"), message}};
}

QJsonObject insertError(int errnum, const QString& message)
{
    return {{QStringLiteral("errno"), errnum}, {QStringLiteral("error"), message}};
}

}  // namespace

namespace {

// Atomic, so services built on different threads at the same time still get different ids.
std::atomic<quint64> s_nextService{1};

// Each thread's kept records, by service (tests run several servers in one
// process; a service's id is never reused).
thread_local QHash<quint64, QHash<qint64, QByteArray>> t_records;

}  // namespace

MarketService::MarketService(const ServerConfig& config, Store& store)
    : m_config(config)
    , m_store(store)
    , m_id(s_nextService++)
{
}

// Makes an empty map on the first call for this service on this thread. The reference leads into
// thread-local data and must not be handed to another thread.
QHash<qint64, QByteArray>& MarketService::threadRecords() const
{
    return t_records[m_id];
}

// Reads leading spaces and then ASCII digits, and ignores what follows: "  12abc" gives 12. Text
// without a digit, such as "" or "-3", and the number 0 give page 1, so a bad page is never an
// error.
int MarketService::parsePage(const QString& text)
{
    qint64 n = 0;
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool any = false;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        any = true;
        n = n * 10 + (text[i].unicode() - '0');
        // Capping inside the loop keeps a long run of digits from overflowing n; the digits left
        // cannot lower the result, so reading stops.
        if (n > maxPage) {
            n = maxPage;
            break;
        }
    }
    if (!any || n < 1)
        return 1;
    return int(n);
}

std::optional<double> MarketService::parseQuantity(const QString& text)
{
    // Needs digits on both sides of a point: "12" and "12.5" match, ".5" and "12." do not. Nine
    // digits and four decimals stay well within the precision of a double.
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,4})?$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

QJsonObject MarketService::record(const PostRecord& p)
{
    // Quantity and deadline go out as strings, id as it is held. The quantity is rounded to one
    // decimal here, so 3 reads "3.0" and 12.34 reads "12.3", while the record keeps the finer
    // value. The post time is written in the server's local time zone.
    return {
        {QStringLiteral("name"), p.name},
        {QStringLiteral("standard"), p.standard},
        {QStringLiteral("origin"), p.origin},
        {QStringLiteral("quantity"), QString::number(p.quantity, 'f', 1)},
        {QStringLiteral("unit"), p.unit},
        {QStringLiteral("price"), p.price},
        {QStringLiteral("province"), p.province},
        {QStringLiteral("contact"), p.contact},
        {QStringLiteral("id"), p.id},
        {QStringLiteral("mobile"), p.mobile},
        {QStringLiteral("deadline"), QString::number(p.deadline)},
        {QStringLiteral("posttime"),
         QDateTime::fromSecsSinceEpoch(p.posttime).toString(QStringLiteral("yyyy-MM-dd HH:mm"))},
        {QStringLiteral("address"), p.address},
        {QStringLiteral("company"), p.company},
        {QStringLiteral("telephone"), p.telephone},
    };
}

Reply MarketService::list(const Fields& f)
{
    if (!FieldRules::keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::json(403, listError(1, QStringLiteral("访问密钥错误")));
    if (FieldRules::overLongField(f))
        return Reply::json(400, listError(6, QStringLiteral("请求字段过长")));
    // The type may come as "type" or, when that is empty, as "t"; with neither the listing shows
    // type 1. Past the check below it is "0" or "1", so the later toInt cannot fail.
    QString type = f.value(QStringLiteral("type"));
    if (type.isEmpty())
        type = f.value(QStringLiteral("t"));
    if (type.isEmpty())
        type = QStringLiteral("1");
    if (type != QLatin1String("1") && type != QLatin1String("0"))
        return Reply::json(400, listError(2, QStringLiteral("类别错误")));
    // Any value but "1", a missing one included, sorts by urgency.
    const Posts::Order order
        = f.value(QStringLiteral("order")) == QLatin1String("1") ? Posts::Order::Time : Posts::Order::Urgency;
    const int page = parsePage(f.value(QStringLiteral("page")));
    // The JSON of the records listed before is kept: only the rows of the
    // others are read from the store.
    QList<QByteArray> records;
    QHash<qint64, QByteArray>& kept = threadRecords();
    // The offset is zero-based, so page 3 skips two pages of rows; it is worked out in 64 bits so
    // that a high page number cannot overflow.
    const Posts::Page rows
        = m_store.posts().listPosts(type.toInt(), f.value(QStringLiteral("name")), order, qint64(page - 1) * pageSize,
                                    pageSize, m_config.now(), [&](const QList<qint64>& ids) {
                                        // Gets the page's ids, fills the slots whose JSON is kept
                                        // and returns the other ids to be read. With ids 7, 8, 9
                                        // and only 8 kept, it fills slot 1 and asks for 7 and 9. A
                                        // null slot marks a record still to come.
                                        QList<qint64> wanted;
                                        records.resize(ids.size());
                                        for (qsizetype i = 0; i < ids.size(); ++i) {
                                            records[i] = kept.value(ids[i]);
                                            if (records[i].isNull())
                                                wanted << ids[i];
                                        }
                                        return wanted;
                                    });
    if (!rows.ok)
        return Reply::json(500, listError(5, QStringLiteral("服务器忙，请稍后再试")));
    // Fits the slots to the ids finally returned, before the null ones are filled.
    records.resize(rows.ids.size());
    if (!rows.posts.isEmpty()) {
        // The rows read are those of the records not kept, in page order.
        qsizetype next = 0;
        // Each null slot takes the next row, so in the example above the rows of 7 and 9 land in
        // slots 0 and 2. This relies on the rows coming in the order of the ids asked for.
        for (qsizetype i = 0; i < records.size() && next < rows.posts.size(); ++i)
            if (records[i].isNull())
                records[i] = QJsonDocument(record(rows.posts[next++])).toJson(QJsonDocument::Compact);
        // The whole map is dropped when the new rows would take it past its bound, which needs no
        // record of use. The current page is unaffected, since records holds its own references to
        // the bytes.
        if (kept.size() + rows.posts.size() > keptRecordsPerThread)
            kept.clear();
        for (const PostRecord& p : rows.posts)
            kept.insert(p.id, records[rows.ids.indexOf(p.id)]);
    }
    // The records are JSON already, so the body is joined as bytes instead of being parsed and
    // written again. An empty page gives "result":[] with the total still present.
    QByteArray body = QByteArrayLiteral("{\"result\":[");
    body.reserve(512 * (records.size() + 1));
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            body += ',';
        body += records[i];
    }
    body += QByteArrayLiteral("],\"total\":") + QByteArray::number(rows.total) + '}';
    return Reply{200, QByteArrayLiteral("application/json; charset=utf-8"), body, {}};
}

// Oversized fields and direction controls are answered with 400, store failures with 500. The form
// errors a user can correct come with status 200 and a nonzero errno, so a caller must read errno
// to know whether the post was stored.
Reply MarketService::insert(const Fields& f)
{
    if (FieldRules::overLongField(f))
        return Reply::json(400, insertError(6, QStringLiteral("填写的内容过长！")));
    if (const std::optional<QString> field = FieldRules::fieldWithBidiControl(f))
        return Reply::json(400, insertError(7, FieldRules::bidiControlMessage(*field)));
    const QString type = f.value(QStringLiteral("type"));
    if (type != QLatin1String("1") && type != QLatin1String("0"))
        return Reply::json(200, insertError(1, QStringLiteral("请选择供货或求购！")));
    const QString name = f.value(QStringLiteral("name"));
    const QString standard = f.value(QStringLiteral("standard"));
    const QString origin = f.value(QStringLiteral("origin"));
    const QString contact = f.value(QStringLiteral("contact"));
    const QString mobile = f.value(QStringLiteral("mobile"));
    const QString telephone = f.value(QStringLiteral("telephone"));
    if (name.isEmpty())
        return Reply::json(200, insertError(1, QStringLiteral("品名不能为空！")));
    if (contact.isEmpty())
        return Reply::json(200, insertError(1, QStringLiteral("联系人不能为空！")));
    if (mobile.isEmpty() && telephone.isEmpty())
        return Reply::json(200, insertError(1, QStringLiteral("手机号码或电话不能为空！")));
    // A form the client accepts sends at most four numbers, the account's
    // own among them (first, when the user did not type it); the limit here
    // leaves room for one more.
    switch (PhoneNumberRules::checkMobileList(mobile, 5)) {
    case PhoneNumberRules::MobileCheck::Ok:
        break;
    case PhoneNumberRules::MobileCheck::TooMany:
        return Reply::json(200, insertError(2, QStringLiteral("手机号码过多！")));
    case PhoneNumberRules::MobileCheck::Empty:
    case PhoneNumberRules::MobileCheck::Invalid:
        return Reply::json(200, insertError(2, QStringLiteral("请输入正确的手机号码！")));
    }
    // A blocked number publishes nothing, whichever place of the list it takes.
    QStringList numbers;
    // The list is split at spaces and each piece is brought to its account form before the lookup,
    // so another way of typing a number does not get it past the block. Pieces without an account
    // form are left out.
    for (const QString& piece : mobile.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const std::optional<QString> number = PhoneNumberRules::accountNumber(piece))
            numbers << *number;
    // No value means the block list could not be read. The post is then refused with 500 rather
    // than published unchecked.
    const std::optional<bool> blocked = m_store.moderation().anyBlocked(numbers);
    if (!blocked)
        return Reply::json(500, insertError(5, QStringLiteral("服务器忙，请稍后再试！")));
    if (*blocked)
        return Reply::json(200, insertError(8, QStringLiteral("该号码已被停用，不能发布信息！")));
    if (!PhoneNumberRules::checkTelephoneList(telephone))
        return Reply::json(200, insertError(2, QStringLiteral("请输入正确的电话号码！")));
    // Here authkey is the digest of name, standard and origin as received, not the access key that
    // a listing needs. A change to any of the three on the way shows up as a mismatch.
    if (f.value(QStringLiteral("authkey")) != FieldRules::contentDigest(name, standard, origin))
        return Reply::json(200, insertError(3, QStringLiteral("校验码错误！")));
    const std::optional<double> quantity = parseQuantity(f.value(QStringLiteral("quantity")));
    if (!quantity)
        return Reply::json(200, insertError(4, QStringLiteral("数量格式错误！")));

    PostRecord p;
    p.type = type.toInt();
    p.name = name;
    p.standard = standard;
    p.origin = origin;
    p.quantity = *quantity;
    p.unit = f.value(QStringLiteral("unit"));
    p.price = f.value(QStringLiteral("price"));
    p.province = f.value(QStringLiteral("province"));
    p.contact = contact;
    p.mobile = mobile;
    p.telephone = telephone;
    p.address = f.value(QStringLiteral("address"));
    p.company = f.value(QStringLiteral("company"));
    // The deadline is a number of days, while expiresAt is the moment it leads to in seconds: 10
    // days add 864000 to posttime. The clock is read once, so both times agree, and the product is
    // taken in 64 bits.
    p.deadline = m_config.validityDays;
    p.posttime = m_config.now();
    p.expiresAt = p.posttime + qint64(p.deadline) * 86400;
    // The store gives the new post's id, which goes back to the client; no value means that
    // nothing can be confirmed as stored.
    const std::optional<qint64> id = m_store.posts().insertPost(p);
    if (!id)
        return Reply::json(500, insertError(5, QStringLiteral("服务器忙，请稍后再试！")));
    return Reply::json(
        200, {{QStringLiteral("errno"), 0}, {QStringLiteral("error"), QString()}, {QStringLiteral("id"), *id}});
}
