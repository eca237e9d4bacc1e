/*
 * Makes up demo posts from fixed word lists and one seeded random generator, and stores them when
 * no current post is there. seedIfEmpty asks the store for its current posts first, then has
 * makePosts build the whole list in memory and inserts it in chunks. Each post starts from one
 * entry of the area table, which settles its material, province, town and area code. All draws
 * come from the same generator, so adding, dropping or moving one changes the posts made after it
 * for a given seed.
 */
#include "server/store/Seeder.h"

#include <QRandomGenerator>
#include <QStringList>

namespace Seeder {

namespace {
const QStringList kStandards = {
    QStringLiteral("统货"), QStringLiteral("选货"), QStringLiteral("个子"), QStringLiteral("片"),
    QStringLiteral("一等"), QStringLiteral("二等"), QStringLiteral("无硫"), QStringLiteral("过筛"),
};
// Producing areas: province (as the client's province list names it), a
// town of that province, the town's telephone area code and materials the
// town is known for. A post's material, origin, address and fixed-line
// number all come from one entry, so a post never names a town of one
// province under another.
struct Area {
    // The length of areaCode decides how many digits follow it in a telephone number; materials
    // must not be empty, as pick takes one from it.
    QString province, town, areaCode;
    QStringList materials;
};
// Each town is equally likely, then each of its materials: on average 三七 is drawn for one post in
// 22, 当归 for one in 66. A material listed under several towns, such as 黄芪, turns up more often.
const QList<Area> kAreas = {
    {QStringLiteral("甘肃"),
     QStringLiteral("岷县"),
     QStringLiteral("0932"),
     {QStringLiteral("当归"), QStringLiteral("党参"), QStringLiteral("黄芪")}},
    {QStringLiteral("甘肃"),
     QStringLiteral("陇西"),
     QStringLiteral("0932"),
     {QStringLiteral("黄芪"), QStringLiteral("党参"), QStringLiteral("柴胡")}},
    {QStringLiteral("云南"), QStringLiteral("文山"), QStringLiteral("0876"), {QStringLiteral("三七")}},
    {QStringLiteral("四川"), QStringLiteral("都江堰"), QStringLiteral("028"), {QStringLiteral("川芎")}},
    {QStringLiteral("四川"), QStringLiteral("三台"), QStringLiteral("0816"), {QStringLiteral("麦冬")}},
    {QStringLiteral("四川"), QStringLiteral("中江"), QStringLiteral("0838"), {QStringLiteral("丹参")}},
    {QStringLiteral("重庆"), QStringLiteral("石柱"), QStringLiteral("023"), {QStringLiteral("黄连")}},
    {QStringLiteral("宁夏"), QStringLiteral("中宁"), QStringLiteral("0955"), {QStringLiteral("枸杞")}},
    {QStringLiteral("河南"), QStringLiteral("封丘"), QStringLiteral("0373"), {QStringLiteral("金银花")}},
    {QStringLiteral("河南"),
     QStringLiteral("武陟"),
     QStringLiteral("0391"),
     {QStringLiteral("山药"), QStringLiteral("地黄"), QStringLiteral("菊花")}},
    {QStringLiteral("山东"), QStringLiteral("平邑"), QStringLiteral("0539"), {QStringLiteral("金银花")}},
    {QStringLiteral("安徽"),
     QStringLiteral("亳州"),
     QStringLiteral("0558"),
     {QStringLiteral("白芍"), QStringLiteral("菊花"), QStringLiteral("桔梗"), QStringLiteral("丹参")}},
    {QStringLiteral("河北"),
     QStringLiteral("安国"),
     QStringLiteral("0312"),
     {QStringLiteral("板蓝根"), QStringLiteral("菊花"), QStringLiteral("桔梗"), QStringLiteral("黄芩")}},
    {QStringLiteral("山西"), QStringLiteral("浑源"), QStringLiteral("0352"), {QStringLiteral("黄芪")}},
    {QStringLiteral("山西"),
     QStringLiteral("安泽"),
     QStringLiteral("0357"),
     {QStringLiteral("连翘"), QStringLiteral("黄芩"), QStringLiteral("柴胡")}},
    {QStringLiteral("内蒙"),
     QStringLiteral("固阳"),
     QStringLiteral("0472"),
     {QStringLiteral("黄芪"), QStringLiteral("甘草")}},
    {QStringLiteral("吉林"),
     QStringLiteral("抚松"),
     QStringLiteral("0439"),
     {QStringLiteral("西洋参"), QStringLiteral("五味子")}},
    {QStringLiteral("湖北"), QStringLiteral("罗田"), QStringLiteral("0713"), {QStringLiteral("茯苓")}},
    {QStringLiteral("湖北"), QStringLiteral("利川"), QStringLiteral("0718"), {QStringLiteral("黄连")}},
    {QStringLiteral("贵州"),
     QStringLiteral("大方"),
     QStringLiteral("0857"),
     {QStringLiteral("天麻"), QStringLiteral("半夏"), QStringLiteral("杜仲")}},
    {QStringLiteral("新疆"), QStringLiteral("裕民"), QStringLiteral("0901"), {QStringLiteral("红花")}},
    {QStringLiteral("浙江"), QStringLiteral("磐安"), QStringLiteral("0579"), {QStringLiteral("白术")}},
};
// Bulk units of the client's unit list; a post in tons is priced per
// kilogram, as the publishing form composes it.
const QStringList kUnits = {
    QStringLiteral("吨"),
    QStringLiteral("公斤"),
    QStringLiteral("公斤"),
    QStringLiteral("箱"),
};
const QStringList kSurnames = {
    QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
    QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("周"),
};
const QStringList kGiven = {
    QStringLiteral("先生"),
    QStringLiteral("女士"),
    QStringLiteral("经理"),
    QStringLiteral("老板"),
};
// The empty entry leaves about one post in five without a company.
const QStringList kCompanies = {
    QStringLiteral("药材种植合作社"),
    QStringLiteral("中药饮片有限公司"),
    QStringLiteral("药业有限公司"),
    QStringLiteral("中药材购销部"),
    QString(),
};
const QStringList kMobilePrefixes = {
    QStringLiteral("139"), QStringLiteral("138"), QStringLiteral("186"), QStringLiteral("150"),
    QStringLiteral("147"), QStringLiteral("189"), QStringLiteral("135"),
};

// The list must not be empty, since there would be no element to refer to. The result refers into
// the list and lasts only as long as it does.
template <typename T> const T& pick(QRandomGenerator& r, const QList<T>& list)
{
    return list[int(r.bounded(quint32(list.size())))];
}

// Built as text so that leading zeros stay.
QString digits(QRandomGenerator& r, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + int(r.bounded(10u)));
    return s;
}
}  // namespace

QList<PostRecord> makePosts(int count, qint64 now, int validityDays, quint32 seed)
{
    QRandomGenerator r(seed);
    QList<PostRecord> posts;
    posts.reserve(count);
    // Posted over the past two thirds of the validity, so all are current.
    const qint64 span = qMax<qint64>(3600, qint64(validityDays) * 86400 * 2 / 3);
    for (int i = 0; i < count; ++i) {
        PostRecord p;
        // 1 is supply, 0 purchase: about two posts in three are supply.
        p.type = r.bounded(3u) == 0 ? 0 : 1;
        const Area& area = pick(r, kAreas);
        p.name = pick(r, area.materials);
        p.standard = pick(r, kStandards);
        p.province = area.province;
        // Mostly the town itself; sometimes any origin, as the form's
        // default ("较广" for supply, "不限" for purchase) or the listing's "0".
        switch (r.bounded(5u)) {
        case 0:
            p.origin = p.type == 1 ? QStringLiteral("较广") : QStringLiteral("不限");
            break;
        case 1:
            p.origin = QStringLiteral("0");
            break;
        default:
            p.origin = area.town;
            break;
        }
        p.unit = pick(r, kUnits);
        // About one post in five has quantity 0; the rest run from 0.5 to 200: a drawn 6 becomes
        // 7, or 3.5 when halved.
        p.quantity = r.bounded(5u) == 0 ? 0.0 : double(1 + r.bounded(200u)) / (r.bounded(2u) ? 1.0 : 2.0);
        if (r.bounded(4u) == 0) {
            p.price = QStringLiteral("协商");
        } else {
            // Prices run from 5 to 404: a post in 吨 that draws 120 reads 125元/千克, one in 箱 125元/箱.
            const QString perUnit = p.unit == QStringLiteral("吨") ? QStringLiteral("千克") : p.unit;
            p.price = QStringLiteral("%1元/%2").arg(5 + r.bounded(400u)).arg(perUnit);
        }
        p.contact = pick(r, kSurnames) + pick(r, kGiven);
        // Three digits of prefix and eight more make 11; about one post in three carries a second
        // number after a space.
        p.mobile = pick(r, kMobilePrefixes) + digits(r, 8);
        if (r.bounded(3u) == 0)
            p.mobile += QLatin1Char(' ') + pick(r, kMobilePrefixes) + digits(r, 8);
        // 3-digit area codes take 8 digits, 4-digit ones 7.
        p.telephone
            = r.bounded(2u) ? area.areaCode + QLatin1Char('-') + digits(r, 11 - int(area.areaCode.size())) : QString();
        p.address = p.province + area.town + QStringLiteral("药材市场%1号").arg(1 + r.bounded(300u));
        p.company = pick(r, kCompanies);
        // Without this test a post with no company would show the bare province name as one.
        if (!p.company.isEmpty())
            p.company = p.province + p.company;
        p.deadline = validityDays;
        // The draw goes 0 to span - 1 seconds back. With 30 days of validity the span is 20 days,
        // so the oldest post still has about 10 days to run. The one-hour minimum keeps the range
        // above zero when validityDays is 0.
        p.posttime = now - qint64(r.bounded(quint32(span)));
        p.expiresAt = p.posttime + qint64(validityDays) * 86400;
        posts.append(p);
    }
    return posts;
}

int seedIfEmpty(Store& store, int count, qint64 now, int validityDays)
{
    if (count <= 0)
        return 0;
    bool ok = false;
    if (store.posts().countCurrentPosts(now, &ok) > 0)
        return 0;
    // A count of 0 from a failed query does not mean an empty store. ok starts false, so only a
    // count that reports success leads on to seeding.
    if (!ok)
        return -1;
    const QList<PostRecord> all = makePosts(count, now, validityDays);
    constexpr int chunk = 5000;
    // 12000 posts go in as 5000, 5000 and 2000, since mid stops at the end of the list. The first
    // chunk that fails ends the work with -1, and nothing here takes back the chunks before it.
    for (int i = 0; i < all.size(); i += chunk)
        if (!store.posts().insertPosts(all.mid(i, chunk)))
            return -1;
    return count;
}

}  // namespace Seeder
