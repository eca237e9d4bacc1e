#include "server/store/Seeder.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>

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
    QString province, town, areaCode;
    QStringList materials;
};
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

// A year of prices per material, yuan per 千克 by day (0 = a year ago):
// a walk that leans back to the material's own level, a season, and the
// purchase side under the supply side by a spread that now and then opens
// wide for a few weeks.
constexpr int kPathDays = 366;
struct PricePath {
    QList<double> supply, purchase;
};

PricePath makePath(const QString& material, quint32 seed)
{
    QRandomGenerator r(seed ^ qHash(material));
    PricePath path;
    const double level = 8 + r.bounded(300u) + r.bounded(100u) / 100.0;
    const double phase = r.generateDouble() * 6.2832;
    const double season = 0.05 + r.generateDouble() * 0.1;
    double walk = 0;
    double spread = 0.04;
    int wideDays = 0;
    for (int d = 0; d < kPathDays; ++d) {
        walk = walk * 0.97 + (r.generateDouble() - 0.5) * 0.05;
        if (wideDays == 0 && r.bounded(60u) == 0)
            wideDays = 10 + int(r.bounded(20u));
        const double wanted = wideDays > 0 ? 0.18 : 0.04;
        if (wideDays > 0)
            --wideDays;
        spread += (wanted - spread) * 0.15;
        const double price = level * std::exp(walk) * (1 + season * std::sin(phase + d * 6.2832 / 365.0));
        path.supply.append(price);
        path.purchase.append(price * (1 - spread));
    }
    return path;
}

template <typename T> const T& pick(QRandomGenerator& r, const QList<T>& list)
{
    return list[int(r.bounded(quint32(list.size())))];
}

QString digits(QRandomGenerator& r, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + int(r.bounded(10u)));
    return s;
}
}  // namespace

namespace {

// The price text of a post of `material` posted at `posttime`, from its
// path: around the day's price, now and then a range, a quarter by
// agreement.
QString priceFor(QRandomGenerator& r, QHash<QString, PricePath>& paths, quint32 seed, const PostRecord& p, qint64 now)
{
    if (r.bounded(4u) == 0)
        return QStringLiteral("协商");
    auto it = paths.find(p.name);
    if (it == paths.end())
        it = paths.insert(p.name, makePath(p.name, seed));
    const qint64 back = std::clamp<qint64>((now - p.posttime) / 86400, 0, kPathDays - 1);
    const QList<double>& path = p.type == 1 ? it->supply : it->purchase;
    double kg = path[kPathDays - 1 - back] * (1 + (r.generateDouble() - 0.5) * 0.12);
    // A box holds about ten kilograms.
    const bool box = p.unit == QStringLiteral("箱");
    if (box)
        kg *= 10;
    const auto money = [](double v) { return QString::number(std::max(0.5, std::round(v * 2) / 2), 'g', 8); };
    const QString perUnit = p.unit == QStringLiteral("吨") ? QStringLiteral("千克") : p.unit;
    if (r.bounded(6u) == 0)
        return QStringLiteral("%1-%2元/%3").arg(money(kg * 0.96), money(kg * 1.04), perUnit);
    return QStringLiteral("%1元/%2").arg(money(kg), perUnit);
}

}  // namespace

QList<PostRecord> makePosts(int count, qint64 now, int validityDays, quint32 seed, int history)
{
    QRandomGenerator r(seed);
    QHash<QString, PricePath> paths;
    QList<PostRecord> posts;
    posts.reserve(count + std::max(0, history));
    // Posted over the past two thirds of the validity, so all are current;
    // then the history, over the past year, none of it listed.
    const qint64 span = qMax<qint64>(3600, qint64(validityDays) * 86400 * 2 / 3);
    for (int i = 0; i < count + std::max(0, history); ++i) {
        PostRecord p;
        p.type = r.bounded(3u) == 0 ? 0 : 1;
        const Area& area = pick(r, kAreas);
        p.name = pick(r, area.materials);
        // The history is of the materials traded most, so their curves fill.
        if (i >= count) {
            static const QStringList traded
                = {QStringLiteral("当归"), QStringLiteral("黄芪"), QStringLiteral("党参"),
                   QStringLiteral("三七"), QStringLiteral("枸杞"), QStringLiteral("金银花")};
            p.name = pick(r, traded);
        }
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
        p.quantity = r.bounded(5u) == 0 ? 0.0 : double(1 + r.bounded(200u)) / (r.bounded(2u) ? 1.0 : 2.0);
        p.contact = pick(r, kSurnames) + pick(r, kGiven);
        p.mobile = pick(r, kMobilePrefixes) + digits(r, 8);
        if (r.bounded(3u) == 0)
            p.mobile += QLatin1Char(' ') + pick(r, kMobilePrefixes) + digits(r, 8);
        // 3-digit area codes take 8 digits, 4-digit ones 7.
        p.telephone
            = r.bounded(2u) ? area.areaCode + QLatin1Char('-') + digits(r, 11 - int(area.areaCode.size())) : QString();
        p.address = p.province + area.town + QStringLiteral("药材市场%1号").arg(1 + r.bounded(300u));
        p.company = pick(r, kCompanies);
        if (!p.company.isEmpty())
            p.company = p.province + p.company;
        if (i < count) {
            p.deadline = validityDays;
            p.posttime = now - qint64(r.bounded(quint32(span)));
            p.expiresAt = p.posttime + qint64(validityDays) * 86400;
        } else {
            // Its validity ended by now: it shows in the trends alone.
            p.posttime = now - qint64(r.bounded(365u * 86400u));
            p.deadline = int((now - p.posttime) / 86400);
            p.expiresAt = p.posttime + qint64(p.deadline) * 86400;
        }
        p.price = priceFor(r, paths, seed, p, now);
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
    if (!ok)
        return -1;
    const QList<PostRecord> all = makePosts(count, now, validityDays, kDefaultSeed, historyFor(count));
    constexpr int chunk = 5000;
    for (int i = 0; i < all.size(); i += chunk)
        if (!store.posts().insertPosts(all.mid(i, chunk)))
            return -1;
    return count;
}

int historyFor(int count)
{
    return int(std::min<qint64>(qint64(count) * 20, kMaxHistory));
}

}  // namespace Seeder
