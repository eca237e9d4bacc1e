// The material's trend: its answer read into days and texts, the summary row
// over a listing narrowed to one name, the trend screen it opens, and both
// when the server is gone.

#include "tests/listing/ListingFixture.h"

#include "listing/ListingCache.h"
#include "listing/MarketTrend.h"
#include "listing/OfflineBar.h"
#include "listing/TrendSeries.h"
#include "listing/TrendSummaryRow.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"
#include "ui_MarketTrend.h"
#include "ui_MedicinalSupply.h"

#include <QAccessible>
#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QSignalSpy>

#include <cmath>

namespace {

using Response = TestHttpServer::Response;

// A trend answer of `days` days up to 2027-01-04: supply priced from
// `supplyFrom` rising by `step` a day (low 10% under, high 10% over) on
// every day from `pricedFrom` on, purchase priced at 30 on even days.
QVariantMap trendAnswer(int days, double supplyFrom, double step, int pricedFrom = 0)
{
    // Day i falls on last + (i - days + 1), so the final index is always 2027-01-04. With 30 days,
    // index 0 is 29 days earlier, 2026-12-06, a date the checks below rely on.
    const QDate last(2027, 1, 4);
    QJsonArray points;
    for (int i = 0; i < days; ++i) {
        // Supply counts run 1, 2, 3 and repeat, which makes 60 posts over 30 days. Purchase counts
        // alternate 0 and 1.
        QJsonObject d{
            {"date", last.addDays(i - days + 1).toString(Qt::ISODate)}, {"supply", i % 3 + 1}, {"purchase", i % 2}};
        // A day before `pricedFrom` keeps its counts but has no price fields at all. The rise
        // starts at `pricedFrom`, not at index 0, so the first priced day costs exactly
        // `supplyFrom`.
        if (i >= pricedFrom) {
            const double m = supplyFrom + step * (i - pricedFrom);
            d.insert("supplyLow", m * 0.9);
            d.insert("supplyMedian", m);
            d.insert("supplyHigh", m * 1.1);
            d.insert("supplyPriced", 1);
        }
        // Purchase prices go only to odd indices, the days whose purchase count is 1, so a priced
        // post is always one that was counted.
        if (i % 2 == 1 && i >= pricedFrom) {
            d.insert("purchaseLow", 28);
            d.insert("purchaseMedian", 30);
            d.insert("purchaseHigh", 33);
            d.insert("purchasePriced", 1);
        }
        points.append(d);
    }
    return QJsonObject{{"errno", 0}, {"name", "当归"}, {"days", days}, {"unit", "千克"}, {"points", points}}
        .toVariantMap();
}

// Turns a made-up answer back into the bytes a server would send, so the screen tests go through
// the client's own decoding.
QByteArray json(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

}  // namespace

// Reads made-up answers without a screen or a server. The expected texts follow from the
// generator's arithmetic, so a change to `trendAnswer` changes them too.
TEST(TrendSeries, ReadsTheAnswerAndSaysItInOneLine)
{
    // Rising: 34 + 29 × 0.05 = 35.45, which is 4.3% over 34 and shown as 4%. Falling: 40 - 29 ×
    // 0.5 = 25.5, down 36.25%, shown as 36%. Priced from index 26, only four days carry a supply
    // price, one post each. From index 25 there are five, the last at 34 + 4 × 0.05 = 34.2, up
    // 0.6% and shown as 1%.
    const struct {
        const char* what;
        QVariantMap answer;
        TrendSeries::Kind kind;
        const char* summary;
    } cases[] = {
        {"rising supply", trendAnswer(30, 34, 0.05), TrendSeries::Supply,
         "当归 · 供货中位价 35.45元/公斤 · 近30天 ↑4%"},
        {"falling supply", trendAnswer(30, 40, -0.5), TrendSeries::Supply,
         "当归 · 供货中位价 25.5元/公斤 · 近30天 ↓36%"},
        {"level purchase", trendAnswer(30, 34, 0.05), TrendSeries::Purchase,
         "当归 · 求购中位价 30元/公斤 · 近30天 持平"},
        {"four priced posts are too few", trendAnswer(30, 34, 0.05, 26), TrendSeries::Supply,
         "当归 · 近30天供货60条 · 价格数据不足"},
        {"five are enough", trendAnswer(30, 34, 0.05, 25), TrendSeries::Supply,
         "当归 · 供货中位价 34.2元/公斤 · 近30天 ↑1%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TrendSeries> s = TrendSeries::fromAnswer(c.answer);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->points().size(), 30);
        EXPECT_EQ(s->summary(c.kind), QString::fromUtf8(c.summary));
    }
    const TrendSeries s = *TrendSeries::fromAnswer(trendAnswer(30, 34, 0.05));
    // The last day's median of 35.45 gives a low of 31.905 and a high of 38.995, shown rounded as
    // 31.91 and 39. Its supply count is 29 % 3 + 1 = 3.
    EXPECT_EQ(s.dayFigures(s.points().back()).toStdString(),
              "01-04 供货 中位价35.45元（31.91–39） · 3条\n01-04 求购 中位价30元（28–33） · 1条");
    // Index 0 is even, so it has no purchase post and no purchase price; the line is still
    // written, with a count of 0.
    EXPECT_EQ(s.dayFigures(s.points().at(0)),
              QStringLiteral("12-06 供货 中位价34元（30.6–37.4） · 1条\n12-06 求购 无报价 · 0条"));
    // A date before the range answers the first day instead of nothing.
    EXPECT_EQ(s.dayAt(QDate(2020, 1, 1))->date, QDate(2026, 12, 6));

    // Not a trend: an error, no list of days, a day without a date.
    QVariantMap error = trendAnswer(3, 1, 0);
    error.insert("errno", 1);
    QVariantMap noPoints = trendAnswer(3, 1, 0);
    noPoints.remove("points");
    QVariantMap badDay = trendAnswer(3, 1, 0);
    // `days` and `first` are copies, so the changed day has to be put back into the list and the
    // list back into the answer.
    QVariantList days = badDay.value("points").toList();
    QVariantMap first = days.first().toMap();
    first.insert("date", "04/01/2027");
    days[0] = first;
    badDay.insert("points", days);
    for (const QVariant& answer : {QVariant(error), QVariant(noPoints), QVariant(badDay), QVariant(QVariantList())})
        EXPECT_FALSE(TrendSeries::fromAnswer(answer).has_value());
}

namespace {

// Scripts both calls a searched name causes: the trend through its own side route, the list
// through the general handler. The handlers read `serverGone` and `pricedFrom` when a request
// arrives, so a test can change them midway and the next call sees the change.
class MarketTrendTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        http.setSideRoute("/AjaxServices/DuzuVavGetTrend.ashx", [this](const TestHttpServer::Request& request) {
            const QHash<QString, QString> f = fields(request);
            // Recorded before the `serverGone` check, so calls that get no answer are counted as
            // well.
            trendCalls.append(f);
            if (serverGone)
                return Response::close();
            // The answer has as many days as the client asked for, which lets the tests tell the
            // windows apart by their number of points.
            return Response::json(json(trendAnswer(f.value("days").toInt(), 34, 0.05, pricedFrom)));
        });
        http.setHandler([this](const TestHttpServer::Request& request) {
            const QHash<QString, QString> f = fields(request);
            if (serverGone)
                return Response::close();
            // A missing or unreadable page field converts to 0 and is served as page 1.
            return Response::json(pageAnswer(qMax(1, f.value("page").toInt()), total));
        });
        setLoggedIn(true);
    }

    TrendSummaryRow* row() const { return screen->view()->findChild<TrendSummaryRow*>(); }

    // Runs the search handler directly. The calls it starts are answered later, so callers wait
    // for the row before they look at it.
    void search(const QString& name)
    {
        screen->ui().txt_medicinalName->setText(name);
        screen->btn_search_click();
    }

    QList<QHash<QString, QString>> trendCalls;
    bool serverGone = false;
    int pricedFrom = 0;
};

}  // namespace

TEST_F(MarketTrendTest, ASearchedNameGetsItsSummaryWhoseTapOpensTheTrend)
{
    openListing();
    ASSERT_NE(row(), nullptr);
    EXPECT_FALSE(row()->isVisible()) << "no name, no summary";
    EXPECT_TRUE(trendCalls.isEmpty());

    search(QStringLiteral("当归"));
    WAIT_UNTIL(row()->isVisible());
    ASSERT_EQ(trendCalls.size(), 1);
    EXPECT_EQ(trendCalls[0].value("name"), "当归");
    EXPECT_EQ(trendCalls[0].value("days"), "30");
    EXPECT_EQ(trendCalls[0].value("type"), "2");
    const QString summary = QStringLiteral("当归 · 供货中位价 35.45元/公斤 · 近30天 ↑4%");
    EXPECT_EQ(row()->text(), summary);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row())->text(QAccessible::Name), summary);
    TableView* table = screen->ui().table_med;
    // The row lies over the top of the table instead of pushing it down; the content inset is what
    // keeps the first list row clear of it.
    EXPECT_EQ(View::frame(row()).top(), View::frame(table).top());
    EXPECT_EQ(table->contentInset().top(), TrendSummaryRow::kHeight) << "the first row rests below the summary";
    grabWindow("summary");

    UserInput::tap(row());
    MarketTrend* trend = row()->trendScreen();
    ASSERT_NE(trend, nullptr);
    WAIT_UNTIL(trend->view()->isVisible());
    // The trend screen makes a call of its own, the second after the summary's.
    WAIT_EQ(trendCalls.size(), 2);
    Ui::MarketTrend& ui = trend->ui();
    EXPECT_EQ(ui.lbl_title->text(), QStringLiteral("当归 行情"));
    EXPECT_TRUE(ui.btn_days30->isSelected());
    EXPECT_EQ(ui.lbl_summary->accessibleName(), summary);
    const QString lastDay
        = QStringLiteral("01-04 供货 中位价35.45元（31.91–39） · 3条\n01-04 求购 中位价30元（28–33） · 1条");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui.lbl_figures)->text(QAccessible::Name), lastDay)
        << "the last figures, read as text";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui.lbl_summary)->text(QAccessible::Name), summary);
    // Supply and purchase: a band and a median line each; counts as two bar sets.
    QChart* prices = trend->priceChart()->chart();
    EXPECT_EQ(prices->series().size(), 4);
    EXPECT_FALSE(ui.lbl_noPrice->isVisible());
    // `value(0)` gives null on an empty chart, so a missing series fails the assertion below
    // instead of crashing the test.
    auto* bars = qobject_cast<QBarSeries*>(trend->countChart()->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), 2);
    EXPECT_EQ(bars->barSets()[0]->count(), 30);
    EXPECT_EQ(bars->barSets()[0]->at(29), 29 % 3 + 1);
    grabWindow("trend30");

    // A tap on the first column shows the first day's figures.
    UserInput::tap(trend->priceChart()->viewport(), QPoint(42, 80));
    EXPECT_TRUE(ui.lbl_figures->text().startsWith(QStringLiteral("12-06 供货 中位价34元")))
        << ui.lbl_figures->text().toStdString();

    // Another window.
    UserInput::tap(ui.btn_days365);
    WAIT_EQ(trendCalls.size(), 3);
    EXPECT_EQ(trendCalls[2].value("days"), "365");
    // The call is recorded before its answer is sent, so the count above can be reached while the
    // old 30 points are still shown.
    WAIT_EQ(trend->series()->points().size(), 365);
    EXPECT_TRUE(ui.btn_days365->isSelected());
    EXPECT_FALSE(ui.btn_days30->isSelected());
    grabWindow("trend365");

    UserInput::tap(ui.btn_back);
    EXPECT_FALSE(trend->view()->isVisible());
    EXPECT_TRUE(screen->ui().table_med->isVisible());

    // Back to all materials: the summary goes, and the list content with it.
    screen->btn_allMedicinal();
    WAIT_UNTIL(!row()->isVisible());
    EXPECT_EQ(table->contentInset().top(), 0);
}

TEST_F(MarketTrendTest, TooFewPricesSaySoAndStillShowTheCounts)
{
    // Must be set before the search, whose trend call reads it. Supply is then priced at indices
    // 27, 28 and 29 and purchase at 27 and 29, fewer than five posts for either kind.
    pricedFrom = 27;  // three priced supply posts, one purchase post
    openListing();
    search(QStringLiteral("当归"));
    WAIT_UNTIL(row()->isVisible());
    EXPECT_TRUE(row()->text().endsWith(QStringLiteral("价格数据不足"))) << row()->text().toStdString();
    UserInput::tap(row());
    MarketTrend* trend = row()->trendScreen();
    ASSERT_NE(trend, nullptr);
    WAIT_EQ(trendCalls.size(), 2);
    EXPECT_TRUE(trend->ui().lbl_noPrice->isVisible());
    EXPECT_EQ(trend->ui().lbl_noPrice->text(), MarketTrend::kNoPrices);
    EXPECT_FALSE(trend->priceChart()->isVisible());
    EXPECT_TRUE(trend->countChart()->isVisible());
    // The counts need no prices: both kinds stay in the one bar series.
    EXPECT_EQ(trend->countChart()->chart()->series().size(), 1);
    grabWindow("noprices");
}

// Everything shown after the server goes has to come from what was kept before, so the summary and
// the trend screen are each loaded once online first.
TEST_F(MarketTrendTest, TheKeptTrendStandsInWhenTheServerIsGone)
{
    openListing();
    search(QStringLiteral("当归"));
    WAIT_UNTIL(row()->isVisible());
    UserInput::tap(row());
    MarketTrend* trend = row()->trendScreen();
    ASSERT_NE(trend, nullptr);
    WAIT_EQ(trendCalls.size(), 2);
    UserInput::tap(trend->ui().btn_back);
    screen->keptPages()->flush();

    serverGone = true;
    screen->btn_allMedicinal();
    // The row has to be seen hidden first, or the next wait would pass at once on the row left
    // from the online search.
    WAIT_UNTIL(!row()->isVisible());
    search(QStringLiteral("当归"));
    WAIT_UNTIL(row()->isVisible());
    // The list call and the trend call fail separately, so the row being visible does not mean the
    // bar is up yet.
    WAIT_UNTIL(screen->offlineBar()->isShown());
    EXPECT_EQ(row()->text(), QStringLiteral("当归 · 供货中位价 35.45元/公斤 · 近30天 ↑4%"));
    TableView* table = screen->ui().table_med;
    EXPECT_EQ(View::frame(row()).top(), View::frame(table).top() + OfflineBar::kHeight) << "under the offline bar";
    EXPECT_EQ(table->contentInset().top(), OfflineBar::kHeight + TrendSummaryRow::kHeight);
    grabWindow("offline-summary");

    // A read that finds no server is sent once more on a new connection:
    // the summary's call and the screen's each reached it twice.
    UserInput::tap(row());
    // Two calls from the online part, two from the repeated search and two from this tap make 6.
    WAIT_EQ(trendCalls.size(), 6);
    ASSERT_TRUE(trend->view()->isVisible());
    OfflineBar* bar = nullptr;
    // Looks the bar up again on each try and keeps the pointer for the checks below; a null result
    // only means waiting on.
    WAIT_UNTIL((bar = trend->view()->findChild<OfflineBar*>()) && bar->isShown());
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("离线 · 更新于 ")));
    EXPECT_EQ(trend->series()->points().size(), 30);
    grabWindow("offline-trend");

    // A window never kept: the failure says so, nothing blank.
    clearToasts();
    UserInput::tap(trend->ui().btn_days90);
    WAIT_EQ(toastTexts(), QStringList{QStringLiteral("网络连接失败，请稍后重试")});
    // Still the 30 days from before: a failed window neither empties the series nor replaces it.
    EXPECT_EQ(trend->series()->points().size(), 30);
    EXPECT_TRUE(trend->ui().btn_days30->isSelected()) << "the window shown stays marked";
    EXPECT_FALSE(trend->ui().btn_days90->isSelected());
}

// Against tevrin-server with its seeded year: the summary, the screen and
// each window, drawn from the server's answers.
TEST_F(MarketTrendTest, TheTrendOfASeededMaterialFromTheReferenceServer)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({"--seed", "200", "--hash-cost", "minimum"})) << server.log().toStdString();
    // Has to come before the listing opens, so that its first calls already go to this process.
    // The scripted routes are then out of play: `trendCalls` stays empty, and the checks match
    // only the fixed parts of the texts, not the prices.
    useServer(server.baseUrl(), server.marketUrl());
    openListing();
    search(QStringLiteral("当归"));
    WAIT_UNTIL(row()->isVisible());
    EXPECT_TRUE(row()->text().startsWith(QStringLiteral("当归 · 供货中位价 "))) << row()->text().toStdString();
    EXPECT_TRUE(row()->text().contains(QStringLiteral("元/公斤 · 近30天"))) << row()->text().toStdString();
    UserInput::tap(row());
    MarketTrend* trend = row()->trendScreen();
    ASSERT_NE(trend, nullptr);
    // The 30-day answer may still be on its way here and can raise this count during the loop.
    QSignalSpy shown(trend, &MarketTrend::trendShown);
    for (Button* window : {trend->ui().btn_days90, trend->ui().btn_days365}) {
        const int before = int(shown.size());
        UserInput::tap(window);
        // A new signal alone could belong to an earlier window, so the series must also have the
        // length the screen now asks for. The series may be null until the first answer.
        WAIT_UNTIL(shown.size() > before && trend->series() && trend->series()->days() == trend->days());
    }
    // The loop ends on the year, so these checks see its 365 days.
    ASSERT_EQ(trend->series()->points().size(), 365);
    EXPECT_GE(trend->series()->pricedPosts(TrendSeries::Supply), 100);
    EXPECT_EQ(trend->priceChart()->chart()->series().size(), 4) << "both kinds priced over the year";
    EXPECT_FALSE(trend->ui().lbl_noPrice->isVisible());
    grabWindow("seeded-year");
}
