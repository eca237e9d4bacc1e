/*
 * Compares the price trend the server answers with a second, plain computation made in the test.
 * Posts go into a server whose clock the test can move, and a copy of each is kept in a list, from
 * which the expected figures are worked out for each name, kind and window. The list must match
 * what the store was given, and the clock must stand still while both sides are computed, because
 * the days are counted back from it. The comparison runs once with the posts stored and again
 * after their rows are deleted and the server restarted. Smaller tests cover refusals, empty
 * answers, seeded history and a fresh post showing up in an answer asked for before.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

#include "server/store/PriceReader.h"
#include "tests/server/ServerHarness.h"

namespace {

const QString kTrend = QStringLiteral("/AjaxServices/DuzuVavGetTrend.ashx");

// The price texts of the random posts: the form's compositions, typed
// ranges and weights, count units, texts without a price, and far outliers.
const QStringList kPrices = {
    QStringLiteral("35元/公斤"),    QStringLiteral("36元/公斤"), QStringLiteral("38.5元/千克"),
    QStringLiteral("34-40元/公斤"), QStringLiteral("18元/斤"),   QStringLiteral("0.04元/克"),
    QStringLiteral("33~37元/千克"), QStringLiteral("协商"),      QStringLiteral("电议"),
    QStringLiteral("500元/公斤"),   QStringLiteral("5元/公斤"),  QStringLiteral("120元/箱"),
    QStringLiteral("130元/箱"),     QStringLiteral("40元/公斤"), QStringLiteral("31元/公斤"),
    QStringLiteral("200元/公斤"),   QStringLiteral("8元/公斤"),
};

// One day of the trend. Index 0 is purchase and 1 is supply, the same numbers as a post's type.
// posts counts all posts of the day, count only those whose price went into the figures, so count
// can be smaller. low, median and high mean something only where priced is true.
struct Expected {
    int posts[2] = {0, 0};
    bool priced[2] = {false, false};
    double low[2] = {0, 0}, median[2] = {0, 0}, high[2] = {0, 0};
    int count[2] = {0, 0};
};

// The nearest ranks and the straight line between them.
double quantile(QList<double> v, double p)
{
    // The list is taken by value, so sorting leaves the caller's order alone. It must not be
    // empty: the index would fall before the first element, which is why the callers check first.
    std::sort(v.begin(), v.end());
    // The rank may fall between two values: for 10, 20, 30, 40 and p 0.1 it is 0.3, so the result
    // lies 0.3 of the way from 10 to 20, which is 13.
    const double h = (v.size() - 1) * p;
    const int lo = int(std::floor(h));
    // Keeps the upper neighbour inside the list when the rank is the last one, as with a single
    // value, where both neighbours are that value.
    const int hi = std::min(int(v.size()) - 1, lo + 1);
    return v[lo] + (h - lo) * (v[hi] - v[lo]);
}

class TrendContract : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(h.start()) << h.startError().toStdString(); }

    // The trend as a plain reading of its rules over every post kept.
    QList<Expected> expected(const QString& name, int kind, int days, QString* unit) const
    {
        // Today comes from the harness clock, not the machine's, and the days break at local
        // midnight.
        const QDate today = QDateTime::fromSecsSinceEpoch(h.clock->load()).date();
        // The window includes today: for 30 days it starts 29 days back, so index 0 is the oldest
        // day and the last index is today.
        const QDate first = today.addDays(1 - days);
        QList<Expected> out(days);
        QHash<QString, int> units;
        struct Priced {
            int day, kind;
            PricePoint point;
        };
        QList<Priced> points;
        for (const PostRecord& p : all) {
            const QDate d = QDateTime::fromSecsSinceEpoch(p.posttime).date();
            // The name must match exactly, so 岷县当归 does not count towards 当归. Kind 2 takes both
            // types; 0 and 1 take only their own.
            if (p.name != name || d < first || d > today || (kind != 2 && p.type != kind))
                continue;
            const int i = int(first.daysTo(d));
            // Counted before the price is read, so a post whose price gives no figure still shows
            // in the day's number of posts.
            ++out[i].posts[p.type];
            if (const auto point = PriceReader::read(p.price, p.unit)) {
                ++units[point->unit];
                points.append({i, p.type, *point});
            }
        }
        // The unit that most priced posts use wins, and stays empty when none is priced. A QHash
        // has no fixed order, so ties need a rule that does not depend on it: 千克 wins a tie,
        // otherwise the smaller text. With 千克 and 箱 at 3 each, 千克 is chosen whichever comes first.
        unit->clear();
        int most = 0;
        for (auto it = units.cbegin(); it != units.cend(); ++it)
            if (it.value() > most
                || (it.value() == most
                    && (it.key() == QStringLiteral("千克") || (*unit != QStringLiteral("千克") && it.key() < *unit)))) {
                most = it.value();
                *unit = it.key();
            }
        for (int k = 0; k < 2; ++k) {
            QList<double> window;
            for (const Priced& p : points)
                if (p.kind == k && p.point.unit == *unit)
                    window.append(p.point.yuan);
            if (window.isEmpty())
                continue;
            // The yardstick for outliers is the median of the whole window for this kind, not of
            // the day, so a day with a single odd price cannot vouch for itself.
            const double median = quantile(window, 0.5);
            for (int i = 0; i < days; ++i) {
                QList<double> day;
                // Both bounds are inclusive. With a window median of 36 the range is 7.2 to 180,
                // so 5, 200 and 500 are dropped while 8 stays.
                for (const Priced& p : points)
                    if (p.kind == k && p.day == i && p.point.unit == *unit && p.point.yuan <= 5 * median
                        && p.point.yuan >= median / 5)
                        day.append(p.point.yuan);
                if (day.isEmpty())
                    continue;
                out[i].priced[k] = true;
                out[i].low[k] = quantile(day, 0.1);
                out[i].median[k] = quantile(day, 0.5);
                out[i].high[k] = quantile(day, 0.9);
                out[i].count[k] = int(day.size());
            }
        }
        return out;
    }

    QJsonObject trend(const QString& name, const QString& type, const QString& days)
    {
        const auto r = h.postFields(kTrend, {{"authkey", kKey}, {"name", name}, {"type", type}, {"days", days}});
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
        // return void.
        EXPECT_EQ(r.status, 200) << r.text().toStdString();
        return r.json();
    }

    void expectAgree(const char* when)
    {
        SCOPED_TRACE(when);
        for (const QString& name : {QStringLiteral("当归"), QStringLiteral("川芎")})
            for (int kind : {0, 1, 2})
                for (int days : {30, 90, 365}) {
                    SCOPED_TRACE((name + QStringLiteral(" kind %1 days %2").arg(kind).arg(days)).toStdString());
                    QString unit;
                    const QList<Expected> want = expected(name, kind, days, &unit);
                    const QJsonObject got = trend(name, QString::number(kind), QString::number(days));
                    // The default of -1 makes a missing errno fail; without it a missing value
                    // would read as 0 and pass.
                    ASSERT_EQ(got.value("errno").toInt(-1), 0);
                    EXPECT_EQ(got.value("days").toInt(), days);
                    EXPECT_EQ(got.value("unit").toString(), unit);
                    const QJsonArray points = got.value("points").toArray();
                    // Fatal, because the loop below indexes points by day.
                    ASSERT_EQ(points.size(), days);
                    const QDate today = QDateTime::fromSecsSinceEpoch(h.clock->load()).date();
                    for (int i = 0; i < days; ++i) {
                        const QJsonObject d = points[i].toObject();
                        ASSERT_EQ(d.value("date").toString(), today.addDays(i + 1 - days).toString(Qt::ISODate));
                        ASSERT_EQ(d.value("supply").toInt(), want[i].posts[1]) << i;
                        ASSERT_EQ(d.value("purchase").toInt(), want[i].posts[0]) << i;
                        for (int k = 0; k < 2; ++k) {
                            const QString key = k == 1 ? QStringLiteral("supply") : QStringLiteral("purchase");
                            // A kind without usable prices on a day is shown by the key being
                            // absent, not by a zero, so presence itself is compared.
                            ASSERT_EQ(d.contains(key + "Median"), want[i].priced[k]) << i;
                            if (!want[i].priced[k])
                                continue;
                            EXPECT_NEAR(d.value(key + "Low").toDouble(), want[i].low[k], 1e-3) << i;
                            EXPECT_NEAR(d.value(key + "Median").toDouble(), want[i].median[k], 1e-3) << i;
                            EXPECT_NEAR(d.value(key + "High").toDouble(), want[i].high[k], 1e-3) << i;
                            EXPECT_EQ(d.value(key + "Priced").toInt(), want[i].count[k]) << i;
                        }
                    }
                }
    }

    ServerHarness h;
    // The test's own copy of what was posted. Whatever is stored must be added here too, or
    // expected() computes from other data than the server.
    QList<PostRecord> all;
};

}  // namespace

// Random posts over 400 days, stored in batches and through the insert
// call, against the plain reading above; then the posts' rows go, as
// retention would take them, and the trend stays.
TEST_F(TrendContract, PerDayFiguresAgreeWithAPlainComputation)
{
    // The fixed seed gives the same posts on each run, so a failure can be repeated.
    QRandomGenerator rng(27);
    const qint64 now = h.clock->load();
    QList<PostRecord> batch;
    for (int i = 0; i < 1500; ++i) {
        PostRecord p;
        p.type = rng.bounded(3) == 0 ? 0 : 1;
        // Mostly 当归, some 川芎, and a name that only contains one.
        const int which = rng.bounded(10);
        p.name = which < 6 ? QStringLiteral("当归") : which < 9 ? QStringLiteral("川芎") : QStringLiteral("岷县当归");
        p.standard = p.origin = p.province = p.contact = p.mobile = p.telephone = p.address = p.company
            = QStringLiteral("-");
        p.unit = rng.bounded(4) == 0 ? QStringLiteral("吨") : QStringLiteral("公斤");
        p.price = kPrices[rng.bounded(int(kPrices.size()))];
        // 川芎 in boxes more often than by weight, so its unit is 箱.
        if (p.name == QStringLiteral("川芎") && rng.bounded(3) != 0)
            p.price = QStringLiteral("%1元/箱").arg(100 + rng.bounded(60));
        p.quantity = 1;
        p.deadline = 30;
        // Whole hours back, up to 9599, which is just short of 400 days. Some posts therefore lie
        // outside even the 365-day window and must be left out of it.
        p.posttime = now - qint64(rng.bounded(400 * 24)) * 3600;
        // Posts older than 30 days are already past this time, yet expected() counts them: expiry
        // plays no part in the trend.
        p.expiresAt = p.posttime + 30 * 86400;
        batch << p;
    }
    ASSERT_TRUE(h.server()->store().posts().insertPosts(batch));
    all = batch;

    // Through the call: today and a few days back (the clock moved).
    const qint64 realNow = now;
    for (int i = 0; i < 12; ++i) {
        // The remainder cycles through 0 to 3 days back, giving three posts to each day. Since its
        // parity equals that of i, purchases land on today and two days back, supplies on the
        // other two.
        h.clock->store(realNow - qint64(i % 4) * 86400);
        const QString price = kPrices[i % kPrices.size()];
        FieldList f = clientPost(i % 2 ? "1" : "0", QStringLiteral("当归"));
        for (auto& field : f)
            if (field.first == QStringLiteral("price"))
                field.second = price;
        const auto r = h.postFields(ServerHarness::kInsert, f);
        ASSERT_EQ(r.json().value("errno").toInt(-1), 0) << r.text().toStdString();
        // Only the fields expected() reads are filled in. The unit has to be the one the client
        // form sends, and the time the moved clock's.
        PostRecord p;
        p.type = i % 2 ? 1 : 0;
        p.name = QStringLiteral("当归");
        p.unit = QStringLiteral("公斤");
        p.price = price;
        p.posttime = h.clock->load();
        all << p;
    }
    // The loop leaves the clock three days back. Without this reset both sides would take that day
    // as today, and the newest posts would lie in the future.
    h.clock->store(realNow);
    expectAgree("as stored");

    // Retention takes the posts' rows: the trend is kept.
    {
        // The inner block ends the query and the database handle before the server is restarted.
        QSqlDatabase db = h.server()->store().connection();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM posts")));
    }
    // A fresh server on the same store: nothing of the answers above kept.
    ASSERT_TRUE(h.restart()) << h.startError().toStdString();
    expectAgree("with the posts gone");
}

TEST_F(TrendContract, RefusalsAndEmptyAnswersInTheMarketForm)
{
    auto r = h.postFields(kTrend, {{"authkey", "0000000000000000"}, {"name", "当归"}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json().value("errno").toInt(), 1);
    EXPECT_EQ(r.json().value("error").toString(), QStringLiteral("访问密钥错误"));
    r = h.postFields(kTrend, {{"authkey", kKey}, {"name", ""}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json().value("errno").toInt(), 2);

    // A name without posts: every day, nothing on it; a window that is not
    // 90 or 365 reads 30.
    for (const char* days : {"", "7", "abc", "30"}) {
        const QJsonObject o = trend(QStringLiteral("无此药材"), "2", days);
        EXPECT_EQ(o.value("days").toInt(), 30) << days;
        EXPECT_EQ(o.value("unit").toString(), QString());
        const QJsonArray points = o.value("points").toArray();
        ASSERT_EQ(points.size(), 30);
        // The -1 default tells a day that says 0 from one that lacks the field.
        for (const auto& v : points) {
            EXPECT_EQ(v.toObject().value("supply").toInt(-1), 0);
            EXPECT_FALSE(v.toObject().contains("supplyMedian"));
        }
    }
    EXPECT_EQ(h.get(kTrend).status, 405);
}

// --seed: the posts asked for are listed; a year of history behind them
// draws curves, supply above purchase, not a flat line.
TEST(TrendSeeding, SeededHistoryDrawsAYearOfCurvesAndIsNotListed)
{
    ServerHarness h;
    // The seed must be set before start(), so this test has its own harness instead of the
    // fixture, which starts the server in SetUp.
    h.config.seed = 200;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    int listed = 0;
    for (const char* type : {"1", "0"})
        listed += h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", type}}).json().value("total").toInt();
    EXPECT_EQ(listed, 200);

    // No type is sent, and the checks below need both supply and purchase figures in the answer.
    const auto r = h.postFields(kTrend, {{"authkey", kKey}, {"name", "当归"}, {"days", "365"}});
    const QJsonArray points = r.json().value("points").toArray();
    ASSERT_EQ(points.size(), 365);
    EXPECT_EQ(r.json().value("unit").toString(), QStringLiteral("千克"));
    int supplyDays = 0, bothDays = 0, supplyAbove = 0;
    QList<double> months(12, 0);
    QList<int> inMonth(12, 0);
    for (int i = 0; i < 365; ++i) {
        const QJsonObject d = points[i].toObject();
        if (!d.contains("supplyMedian"))
            continue;
        ++supplyDays;
        // Splits the 365 days into twelve even parts by integer division: days 0 to 30 give 0, day
        // 31 gives 1 (372 / 365), day 364 gives 11.
        months[i * 12 / 365] += d.value("supplyMedian").toDouble();
        ++inMonth[i * 12 / 365];
        if (d.contains("purchaseMedian")) {
            ++bothDays;
            supplyAbove += d.value("supplyMedian").toDouble() > d.value("purchaseMedian").toDouble();
        }
    }
    EXPECT_GE(supplyDays, 150);
    // At least seven tenths of the days with both medians, written in whole numbers: 100 such days
    // need 70.
    EXPECT_GE(supplyAbove * 10, bothDays * 7) << supplyAbove << " of " << bothDays;
    double low = 1e9, high = 0;
    for (int m = 0; m < 12; ++m) {
        // Guards the division below against a month without supply prices.
        ASSERT_GT(inMonth[m], 0) << "month " << m;
        low = std::min(low, months[m] / inMonth[m]);
        high = std::max(high, months[m] / inMonth[m]);
    }
    EXPECT_GT(high / low, 1.05) << "a walk with a season, not a flat line";
}

// The answer kept for a material goes with the next post of it: the post
// shows at once.
TEST_F(TrendContract, APostOfTheMaterialShowsAtOnce)
{
    const auto today = [&](const QJsonObject& o) { return o.value("points").toArray().last().toObject(); };
    // Asked before posting so that the server has had the chance to keep an answer; the same
    // request is repeated after the insert.
    EXPECT_EQ(today(trend(QStringLiteral("当归"), "2", "30")).value("supply").toInt(), 0);
    const auto r = h.postFields(ServerHarness::kInsert, clientPost("1", QStringLiteral("当归")));
    ASSERT_EQ(r.json().value("errno").toInt(-1), 0) << r.text().toStdString();
    const QJsonObject day = today(trend(QStringLiteral("当归"), "2", "30"));
    EXPECT_EQ(day.value("supply").toInt(), 1);
    // With one priced post on the day, the median is that post's own price.
    EXPECT_EQ(day.value("supplyMedian").toDouble(), 35.0);
    // The type filter applies to the counts as well as to the prices, as in expected().
    EXPECT_EQ(
        trend(QStringLiteral("当归"), "0", "30").value("points").toArray().last().toObject().value("supply").toInt(), 0)
        << "a purchase trend counts no supply";
}
