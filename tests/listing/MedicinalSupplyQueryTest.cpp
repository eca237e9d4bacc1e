// The listing's query: what each action puts on the wire, paging, the
// footers and the no-result panel, failed calls and superseded answers.

#include "listing/ListFailurePanel.h"
#include "listing/ListingCache.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "tests/listing/ListingFixture.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "uikit/ActivityView.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace {

using Fields = QHash<QString, QString>;
// An expected field: a value, or nullopt for "not sent".
using Expect = QList<QPair<QString, std::optional<QString>>>;

class MedicinalSupplyQueryTest : public ListingFixture {
protected:
    // Runs an action that makes one list call and answers the call's fields.
    Fields callOf(const std::function<void()>& action)
    {
        const int before = http.requestCount();
        action();
        EXPECT_TRUE(http.waitForRequests(before + 1));
        return fields(http.requests().at(before));
    }

    static void check(const Fields& sent, const Expect& expected, const std::string& step)
    {
        for (const auto& [key, value] : expected) {
            if (value)
                EXPECT_EQ(sent.value(key).toStdString(), value->toStdString()) << step << ": " << key.toStdString();
            else
                EXPECT_FALSE(sent.contains(key)) << step << ": " << key.toStdString() << " was sent";
        }
    }

    Ui::MedicinalSupply& ui() { return screen->ui(); }
    bool overlayShown() const
    {
        return screen->activityView() && View::superview(screen->activityView()) == screen->view();
    }
};

TEST_F(MedicinalSupplyQueryTest, LoadAsksForTheFirstPageOfSupplyPosts)
{
    ASSERT_TRUE(openListing());
    ASSERT_EQ(http.requestCount(), 1);
    EXPECT_EQ(http.lastRequest().path(), "/AjaxServices/DuzuVavGetInformation.ashx");
    check(lastFields(),
          {{"authkey", DSTevrin::accessKey()},
           {"t", "1"},
           {"type", "1"},
           {"order", "2"},
           {"api", "供货"},
           {"page", "1"},
           {"name", std::nullopt}},
          "load");
    EXPECT_EQ(screen->dataArray().size(), 10);
    EXPECT_EQ(ui().table_med->numberOfRowsInSection(0), 10);
    EXPECT_FALSE(overlayShown());
}

// Every action in turn, each on the state the one before left.
TEST_F(MedicinalSupplyQueryTest, EachActionSendsItsEntries)
{
    ASSERT_TRUE(openListing());
    const QString key = DSTevrin::accessKey();
    QLineEdit* field = ui().txt_medicinalName;
    Button* material = ui().btn_medicinal;
    const struct Step {
        std::string name;
        std::function<void()> action;
        Expect expected;
        QString title;  // the material button's title afterwards
    } steps[] = {
        {"search 当归",
         [&] {
             field->setText("当归");
             screen->btn_search_click();
         },
         {{"authkey", key},
          {"t", "1"},
          {"type", "1"},
          {"api", "供货"},
          {"order", "2"},
          {"name", "当归"},
          {"page", "1"}},
         "当归"},
        {"search two spaces",
         [&] {
             field->setText("  ");
             screen->btn_search_click();
         },
         {{"name", ""}, {"api", "供货"}, {"page", "1"}},
         "全部药材"},
        {"search a name and a space",
         [&] {
             field->setText("黄芪 ");
             screen->btn_search_click();
         },
         {{"name", "黄芪 "}},
         "黄芪 "},
        {"search four spaces",
         [&] {
             field->setText("    ");
             screen->btn_search_click();
         },
         {{"name", "    "}},
         "    "},
        {"to purchase with a name: the field as it is now",
         [&] {
             field->setText("甘草");
             screen->goods_click();
         },
         {{"authkey", key},
          {"t", "0"},
          {"type", "0"},
          {"api", "求购"},
          {"order", "2"},
          {"name", "甘草"},
          {"page", "1"}},
         "    "},
        {"search in purchase mode",
         [&] {
             field->setText("川芎");
             screen->btn_search_click();
         },
         {{"t", "0"}, {"type", "0"}, {"api", "求购"}, {"name", "川芎"}},
         "川芎"},
        {"time sort with a name",
         [&] { screen->btn_sortTime_click(); },
         {{"authkey", key},
          {"order", "1"},
          {"api", "按求购排序或急售排序"},
          {"name", "川芎"},
          {"t", "0"},
          {"page", "1"}},
         "川芎"},
        {"urgency sort",
         [&] {
             field->setText("白术");
             screen->btn_sortSale_click();
         },
         {{"authkey", key}, {"order", "2"}, {"api", "发布时间"}, {"name", "白术"}, {"t", "0"}},
         "川芎"},
        {"show all",
         [&] { screen->btn_allMedicinal(); },
         {{"authkey", key}, {"t", "0"}, {"type", "0"}, {"api", "求购"}, {"name", ""}, {"order", "2"}, {"page", "1"}},
         "全部药材"},
        {"to supply with all materials: the name stays",
         [&] {
             field->setText("人参");
             screen->buyGoods_click();
         },
         {{"t", "1"}, {"type", "1"}, {"api", "供货"}, {"name", ""}, {"page", "1"}},
         "全部药材"},
        {"time sort with all materials",
         [&] { screen->btn_sortTime_click(); },
         {{"order", "1"}, {"api", "按时间排序"}, {"name", ""}, {"t", "1"}},
         "全部药材"},
    };
    for (const Step& step : steps) {
        const int shown = answersShown;
        check(callOf(step.action), step.expected, step.name);
        EXPECT_EQ(material->title(Button::State::Normal).toStdString(), step.title.toStdString()) << step.name;
        waitForAnswers(shown + 1);
    }
}

TEST_F(MedicinalSupplyQueryTest, CategoryAndSortButtonsShowTheMode)
{
    ASSERT_TRUE(openListing());
    EXPECT_FALSE(View::isHidden(ui().btn_goods));
    EXPECT_TRUE(View::isHidden(ui().btn_buyGoogs));
    EXPECT_FALSE(View::isHidden(ui().btn_sortTime));
    EXPECT_TRUE(View::isHidden(ui().btn_sortSale));

    PointerDrive::tap(ui().btn_goods, QPoint(30, 22));
    WAIT_EQ(http.requestCount(), 2);
    EXPECT_TRUE(overlayShown());
    EXPECT_TRUE(View::isHidden(ui().btn_goods));
    EXPECT_FALSE(View::isHidden(ui().btn_buyGoogs));
    EXPECT_EQ(ui().btn_sortSale->title(Button::State::Normal), "按急购排序");
    // The overlay covers the list only and keeps no tap away: a sort
    // tapped while the call runs is a new query, which supersedes it.
    PointerDrive::tap(ui().btn_sortTime, QPoint(30, 22));
    WAIT_EQ(http.requestCount(), 3);
    EXPECT_TRUE(View::isHidden(ui().btn_sortTime));
    EXPECT_FALSE(View::isHidden(ui().btn_sortSale));
    EXPECT_EQ(ui().btn_sortSale->title(Button::State::Normal), "按急购排序");
    EXPECT_EQ(lastFields().value("t"), "0");  // the category is kept
    // The answer of the superseded query is never shown.
    waitForAnswers(2);
    pump(200);
    EXPECT_EQ(answersShown, 2);
    EXPECT_FALSE(overlayShown());
}

// While a call runs, the overlay lies over the list area only and takes no
// tap: a pull keeps its rows until its answer replaces them, a row is still
// what a tap reaches, and a pull that fails leaves the rows.
TEST_F(MedicinalSupplyQueryTest, APullKeepsTheRowsUsableUntilItsAnswer)
{
    ASSERT_TRUE(openListing());
    TableView* list = ui().table_med;
    http.enqueue(TestHttpServer::Response::hold());
    screen->reloadTableViewDataSource();
    WAIT_EQ(http.heldCount(), 1);
    ASSERT_TRUE(overlayShown());
    EXPECT_EQ(screen->dataArray().size(), 10);
    EXPECT_EQ(list->numberOfRowsInSection(0), 10);
    const QRect listArea(list->mapTo(screen->view(), QPoint(0, 0)), list->size());
    EXPECT_EQ(screen->activityView()->geometry(), listArea);
    QWidget* hit = screen->view()->childAt(listArea.topLeft() + QPoint(40, 30));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == list || list->isAncestorOf(hit));
    grabWindow(QStringLiteral("loading-over-rows"));

    ASSERT_TRUE(http.releaseHeld(TestHttpServer::Response::json(pageAnswer(3, 23))));
    WAIT_EQ(screen->dataArray().size(), 3);
    EXPECT_EQ(list->numberOfRowsInSection(0), 3);

    http.enqueue(TestHttpServer::Response::json(R"({"message":"Bad Gateway"})", 502));
    int failures = 0;
    QObject::connect(screen, &MedicinalSupply::listFailed, screen, [&] { ++failures; });
    screen->reloadTableViewDataSource();
    WAIT_EQ(failures, 1);
    EXPECT_EQ(screen->dataArray().size(), 3);
    EXPECT_EQ(list->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(overlayShown());
}

// A total that does not fit a count is not known: the posts show, and no
// footer asks for more.
TEST_F(MedicinalSupplyQueryTest, ATotalThatDoesNotFitIsUnknown)
{
    ASSERT_TRUE(openListing());
    QByteArray answer = pageAnswer(3, 23);
    answer.replace("\"total\":23", "\"total\":100000000000000000000000000000");
    ASSERT_TRUE(answer.contains("100000000000000000000000000000"));
    http.enqueue(TestHttpServer::Response::json(answer));
    screen->btn_sortSale_click();
    waitForAnswers(2);
    EXPECT_EQ(screen->dataArray().size(), 3);
    EXPECT_EQ(ui().table_med->tableFooterView(), nullptr);
    EXPECT_FALSE(screen->failurePanel() && screen->failurePanel()->isShown());
}

TEST_F(MedicinalSupplyQueryTest, PagesUpToFourAndBackToOne)
{
    total = 35;
    ASSERT_TRUE(openListing());
    for (int page = 2; page <= 4; ++page) {
        Button* footer = qobject_cast<Button*>(ui().table_med->tableFooterView());
        ASSERT_EQ(footer, screen->loadMoreView()) << "page " << page;
        ASSERT_TRUE(footer);
        footer->click();
        EXPECT_TRUE(footer->isSelected());
        EXPECT_EQ(footer->currentTitle(), "加载中...");
        ASSERT_TRUE(http.waitForRequests(page));
        EXPECT_EQ(lastFields().value("page").toStdString(), QString::number(page).toStdString());
        waitForAnswers(page);
    }
    EXPECT_EQ(screen->dataArray().size(), 35);
    EXPECT_EQ(screen->dataArray().last().id, 35);
    EXPECT_EQ(screen->param().page(), "4");
    EXPECT_EQ(ui().table_med->tableFooterView(), nullptr);  // all 35 held

    // Any other load starts over at page 1, with the list emptied first.
    screen->btn_allMedicinal();
    EXPECT_EQ(screen->dataArray().size(), 0);
    ASSERT_TRUE(http.waitForRequests(5));
    EXPECT_EQ(lastFields().value("page"), "1");
    waitForAnswers(5);
    EXPECT_EQ(screen->dataArray().size(), 10);
}

TEST_F(MedicinalSupplyQueryTest, FootersFollowTheTotal)
{
    ASSERT_TRUE(openListing());
    enum Footer { LoadMore, None, Empty };
    const struct {
        const char* name;
        QByteArray answer;
        int held;
        Footer footer;
    } cases[] = {
        {"total above the posts held", pageAnswer(1, 25), 10, LoadMore},
        {"total equal to the posts held", pageAnswer(1, 10), 10, None},
        {"total missing", R"({"result":[{"id":1,"name":"a"},{"id":2,"name":"b"}]})", 2, None},
        {"total null", R"({"result":[{"id":1,"name":"a"}],"total":null})", 1, None},
        {"result not a list", R"({"result":"x","total":5})", 0, Empty},
        {"an array answer", R"([1,2,3])", 0, Empty},
    };
    for (const auto& c : cases) {
        http.enqueue(TestHttpServer::Response::json(c.answer));
        screen->btn_allMedicinal();
        waitForAnswers(answersShown + 1);
        EXPECT_EQ(screen->dataArray().size(), c.held) << c.name;
        QWidget* footer = ui().table_med->tableFooterView();
        switch (c.footer) {
        case LoadMore:
            EXPECT_EQ(footer, screen->loadMoreView()) << c.name;
            break;
        case None:
            EXPECT_EQ(footer, nullptr) << c.name;
            break;
        case Empty:
            EXPECT_EQ(footer, screen->noItemView()) << c.name;
            break;
        }
        EXPECT_EQ(View::superview(ui().view_noList) != nullptr, c.held == 0) << c.name;
    }
}

TEST_F(MedicinalSupplyQueryTest, AnEmptySearchShowsThePanelUntilTheNextAction)
{
    ASSERT_TRUE(openListing());
    http.enqueue(TestHttpServer::Response::json(R"({"result":[],"total":0})"));
    ui().txt_medicinalName->setText("不存在");
    screen->btn_search_click();
    waitForAnswers(2);
    EXPECT_EQ(View::superview(ui().view_noList), ui().view_content);
    EXPECT_EQ(View::frame(ui().view_noList), screen->oldFrame());
    EXPECT_FALSE(View::isHidden(ui().view_noList));
    EXPECT_EQ(ui().table_med->tableFooterView(), screen->noItemView());
    EXPECT_EQ(screen->param().name(), "");  // emptied for the calls that follow
    const QString shot = grabWindow("no-result");
    EXPECT_FALSE(shot.isEmpty());

    // The calls that follow send the empty name; the panel stays until an
    // action takes it away.
    screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView());
    ASSERT_TRUE(http.waitForRequests(3));
    EXPECT_EQ(lastFields().value("name"), "");
    waitForAnswers(3);
    EXPECT_EQ(View::superview(ui().view_noList), ui().view_content);

    // A category change takes the panel away before it loads.
    screen->goods_click();
    EXPECT_EQ(View::superview(ui().view_noList), nullptr);
    ASSERT_TRUE(http.waitForRequests(4));
    waitForAnswers(4);
    EXPECT_EQ(View::superview(ui().view_noList), nullptr);
}

// Every action that starts a new query takes the no-result panel away at
// once, before its answer arrives.
TEST_F(MedicinalSupplyQueryTest, EachNewQueryTakesTheNoResultPanelAway)
{
    ASSERT_TRUE(openListing());
    const struct {
        const char* name;
        std::function<void()> action;
    } actions[] = {
        {"search",
         [&] {
             ui().txt_medicinalName->setText("当归");
             screen->btn_search_click();
         }},
        {"show all", [&] { screen->btn_allMedicinal(); }},
        {"to purchase", [&] { screen->goods_click(); }},
        {"to supply", [&] { screen->buyGoods_click(); }},
        {"urgency sort", [&] { screen->btn_sortSale_click(); }},
        {"time sort", [&] { screen->btn_sortTime_click(); }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        http.enqueue(TestHttpServer::Response::json(R"({"result":[],"total":0})"));
        screen->reloadData();
        waitForAnswers(answersShown + 1);
        ASSERT_EQ(View::superview(ui().view_noList), ui().view_content);
        const int shown = answersShown;
        a.action();
        EXPECT_EQ(View::superview(ui().view_noList), nullptr);
        waitForAnswers(shown + 1);
    }
}

// Until a search sets it, "name" is not sent: a category or sort change
// under "全部药材" leaves it out rather than sending the empty text.
TEST_F(MedicinalSupplyQueryTest, WithAllMaterialsCategoryAndSortChangesSendNoName)
{
    ASSERT_TRUE(openListing());
    ASSERT_EQ(ui().btn_medicinal->title(Button::State::Normal), "全部药材");
    ui().txt_medicinalName->setText("当归");  // typed, never searched
    const struct {
        const char* name;
        std::function<void()> action;
    } actions[] = {
        {"to purchase", [&] { screen->goods_click(); }},
        {"time sort", [&] { screen->btn_sortTime_click(); }},
        {"to supply", [&] { screen->buyGoods_click(); }},
        {"urgency sort", [&] { screen->btn_sortSale_click(); }},
    };
    for (const auto& a : actions) {
        const int shown = answersShown;
        check(callOf(a.action), {{"name", std::nullopt}, {"page", "1"}}, a.name);
        waitForAnswers(shown + 1);
    }
}

// A load-more whose connection is refused leaves the screen ready: the
// overlay gone, the footer reading "加载更多" and the bag back on the last page
// received, so that a tap asks for the same page again.
TEST_F(MedicinalSupplyQueryTest, AFailedLoadMoreCanBeRetried)
{
    total = 35;
    ASSERT_TRUE(openListing());
    Button* footer = screen->loadMoreView();
    footer->click();
    waitForAnswers(2);
    ASSERT_EQ(screen->dataArray().size(), 20);

    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    useServer(refused, refused + "AjaxServices/");
    screen->viewWillAppear(false);  // an overlay up, as while loading
    ASSERT_TRUE(overlayShown());
    screen->loadMoreView()->click();
    EXPECT_EQ(screen->param().page(), "3");
    WAIT_UNTIL(!footer->isSelected());
    EXPECT_EQ(footer->currentTitle(), "加载更多");
    EXPECT_EQ(screen->param().page(), "2");
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(screen->dataArray().size(), 20);
    EXPECT_EQ(ui().table_med->tableFooterView(), footer);

    useServer(http.baseUrl(), http.baseUrl() + "AjaxServices/");
    footer->click();
    ASSERT_TRUE(http.waitForRequests(3));
    EXPECT_EQ(lastFields().value("page"), "3");
    waitForAnswers(3);
    EXPECT_EQ(screen->dataArray().size(), 30);
    EXPECT_EQ(screen->dataArray().at(20).id, 21);
}

TEST_F(MedicinalSupplyQueryTest, AFailedPullToRefreshEnds)
{
    ASSERT_TRUE(openListing());
    http.enqueue(TestHttpServer::Response::close());
    screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView());
    EXPECT_TRUE(screen->isReloading());
    EXPECT_TRUE(overlayShown());
    WAIT_UNTIL_MS(!screen->isReloading(), 1500);  // well before the 2 s timer
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(screen->param().page(), "1");
    EXPECT_EQ(screen->refreshHeaderView()->state(), RefreshTableHeaderView::State::Normal);
}

// Answers that arrive after the user asked for something else are dropped:
// the posts of two queries never mix and a stale total installs no footer.
TEST_F(MedicinalSupplyQueryTest, AnswersOfASupersededQueryAreDropped)
{
    ASSERT_TRUE(openListing());
    const struct {
        const char* name;
        std::function<void()> supersede;
    } cases[] = {
        {"category change", [this] { screen->goods_click(); }},
        {"sort change", [this] { screen->btn_sortTime_click(); }},
        {"search",
         [this] {
             ui().txt_medicinalName->setText("黄芪");
             screen->btn_search_click();
         }},
        {"pull to refresh", [this] { screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView()); }},
    };
    for (const auto& c : cases) {
        const int before = http.requestCount();
        http.enqueue(TestHttpServer::Response::hold());
        screen->btn_allMedicinal();  // the query that will be superseded
        ASSERT_TRUE(http.waitForRequests(before + 1));
        WAIT_EQ(http.heldCount(), 1);
        http.enqueue(TestHttpServer::Response::json(R"({"result":[{"id":7,"name":"新"}],"total":1})"));
        c.supersede();
        waitForAnswers(answersShown + 1);
        ASSERT_EQ(screen->dataArray().size(), 1) << c.name;

        ASSERT_TRUE(http.releaseHeld(TestHttpServer::Response::json(pageAnswer(1, 99))));
        pump(300);
        EXPECT_EQ(screen->dataArray().size(), 1) << c.name;
        EXPECT_EQ(screen->dataArray().first().name, "新") << c.name;
        EXPECT_EQ(ui().table_med->tableFooterView(), nullptr) << c.name;
        WAIT_UNTIL(!screen->isReloading());
    }
}

// A call that fails says so once, whatever failed: the transfer, an answer
// with an error status, or one that does not decode. With posts held (a
// load-more) the posts, the footer and the query stay; with none, the
// failure panel stands over the list until a list answer arrives, and its
// button asks for the same first page again.
TEST_F(MedicinalSupplyQueryTest, AFailedCallSaysSoAndThePanelRetriesIt)
{
    using Response = TestHttpServer::Response;
    const struct {
        const char* name;
        Response response;
        int sends;  // a list call cut short is sent once more, on a new connection
    } faults[] = {
        // (A connection closed before any answer would be tried again by Qt.)
        {"cut short", Response::truncated(pageAnswer(1, 25)), 2},
        {"502 with a JSON message", Response::json(R"({"message":"Bad Gateway"})", 502), 1},
        {"500 with a page of posts", Response::json(pageAnswer(1, 25), 500), 1},
        {"403 with an empty result", Response::json(R"({"errno":1,"error":"访问密钥错误","result":[],"total":0})", 403),
         1},
        {"an HTML page", Response::text("<html><body>请先登录网络</body></html>"), 1},
        {"cut JSON", Response::json(R"({"result":[{"id":1,"name":"当归")"), 1},
    };
    total = 35;
    ASSERT_TRUE(openListing());
    ui().txt_medicinalName->setText(QStringLiteral("当归"));
    screen->btn_search_click();
    waitForAnswers(2);
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        // No page kept from the fault before: the first page below has
        // nothing to show in place of its answer.
        screen->keptPages()->flush();
        QFile::remove(screen->keptPages()->path());
        clearToasts();
        ASSERT_EQ(screen->dataArray().size(), 10);
        Button* footer = screen->loadMoreView();
        ASSERT_EQ(ui().table_med->tableFooterView(), footer);

        // A load-more: the posts, the footer and the query stay.
        int failures = 0;
        const auto counting = QObject::connect(screen, &MedicinalSupply::listFailed, screen, [&] { ++failures; });
        for (int i = 0; i < f.sends; ++i)
            http.enqueue(f.response);
        footer->click();
        WAIT_EQ(failures, 1);
        pump(100);
        EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("网络连接失败，请稍后重试")});
        EXPECT_EQ(screen->dataArray().size(), 10);
        EXPECT_EQ(ui().table_med->tableFooterView(), footer);
        EXPECT_FALSE(footer->isSelected());
        EXPECT_EQ(screen->param().page(), "1");
        EXPECT_EQ(screen->param().name(), QStringLiteral("当归"));
        EXPECT_EQ(View::superview(ui().view_noList), nullptr);
        EXPECT_FALSE(screen->failurePanel() && screen->failurePanel()->isShown());

        // A new first page: no posts, so the failure panel, not the
        // no-result panel.
        clearToasts();
        for (int i = 0; i < f.sends; ++i)
            http.enqueue(f.response);
        screen->btn_sortTime_click();
        WAIT_EQ(failures, 2);
        pump(100);
        EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("网络连接失败，请稍后重试")});
        EXPECT_TRUE(screen->dataArray().isEmpty());
        EXPECT_EQ(ui().table_med->tableFooterView(), nullptr);
        EXPECT_EQ(View::superview(ui().view_noList), nullptr);
        EXPECT_EQ(screen->param().name(), QStringLiteral("当归"));
        EXPECT_FALSE(overlayShown());
        ListFailurePanel* panel = screen->failurePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isShown());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(View::superview(panel), ui().view_content);
        EXPECT_EQ(View::frame(panel), View::frame(ui().table_med));
        EXPECT_EQ(panel->textLabel()->text(), QStringLiteral("加载失败"));
        EXPECT_EQ(panel->retryButton()->currentTitle(), QStringLiteral("重新加载"));
        // It keeps to the list when the search panel moves it.
        screen->setShowList(true);
        EXPECT_EQ(View::frame(panel), View::frame(ui().table_med));
        screen->setShowList(false);
        EXPECT_EQ(View::frame(panel), View::frame(ui().table_med));

        // A retry that fails again keeps the panel and says so again.
        const Fields failed = lastFields();
        clearToasts();
        for (int i = 0; i < f.sends; ++i)
            http.enqueue(f.response);
        ASSERT_TRUE(UserInput::tap(panel->retryButton()));
        WAIT_EQ(failures, 3);
        EXPECT_TRUE(panel->isShown());
        EXPECT_EQ(toastTexts().size(), 1);
        EXPECT_EQ(lastFields(), failed);

        // The next retry is answered: the panel goes, the posts show.
        const int before = http.requestCount();
        ASSERT_TRUE(UserInput::tap(panel->retryButton()));
        EXPECT_TRUE(overlayShown());
        ASSERT_TRUE(http.waitForRequests(before + 1));
        EXPECT_EQ(lastFields(), failed);
        WAIT_EQ(screen->dataArray().size(), 10);
        EXPECT_FALSE(panel->isShown());
        EXPECT_FALSE(overlayShown());
        QObject::disconnect(counting);
        screen->btn_sortSale_click();
        WAIT_EQ(screen->param().order(), "2");
        WAIT_EQ(screen->dataArray().size(), 10);
        answersShown = 0;
    }
}

// The failure panel at both scales, for a look.
TEST_F(MedicinalSupplyQueryTest, TheFailurePanelIsDrawnOverTheList)
{
    setLoggedIn(true);
    // Cut short on the call and on its second try.
    http.enqueue(TestHttpServer::Response::truncated("{\"result\":[]"));
    http.enqueue(TestHttpServer::Response::truncated("{\"result\":[]"));
    screen = showScreen<MedicinalSupply>(QStringLiteral("MedicinalSupply"));
    ASSERT_NE(screen, nullptr);
    WAIT_UNTIL(screen->failurePanel() && screen->failurePanel()->isShown());
    ListFailurePanel* panel = screen->failurePanel();
    // The button is a touch target and sits inside the panel, under the text.
    const QRectF button = View::frame(panel->retryButton());
    EXPECT_GE(button.height(), 44);
    EXPECT_GE(button.width(), 44);
    EXPECT_TRUE(View::bounds(panel).contains(button));
    EXPECT_GT(button.top(), View::frame(panel->textLabel()).bottom());
    EXPECT_GE(View::frame(panel->textLabel()).width(),
              panel->textLabel()->fontMetrics().horizontalAdvance(panel->textLabel()->text()));
    clearToasts();
    grabWindow(QStringLiteral("failure-panel"));
}

}  // namespace
