/*
 * Drives a small list screen with simulated pointer input and a local HTTP server to check what
 * its base class does for it: pull-to-refresh, the load-more footer, the loading overlay and the
 * handling of results. The screen overrides the base class's hooks with counters and records, and
 * the tests compare these with what the table, header and overlay show. The fixture puts a fresh
 * screen in an exposed window for each test. Much of the behaviour runs on timers and animations,
 * so the tests wait for a state to settle before the next gesture.
 */
#include "shell/TevrinModel.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "service/KavoRequest.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"
#include "uikit/ActivityView.h"
#include "uikit/NSUtil.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A list screen as the application's screens are written: a table filling
// the view, the pull-to-refresh header above its content, this controller
// as the table's data source and delegate and the header's delegate.
class ListScreen : public TevrinModel, public TableViewDataSource, public TableViewDelegate {
public:
    TableView* table = nullptr;
    int reloads = 0;
    int grows = 0;
    // Rises whenever the table asks for its row count, which shows that it read its data source
    // again.
    int rowQueries = 0;
    // One entry for each didLoad call, taken at that moment, since the order of dismissal and
    // delivery cannot be seen afterwards.
    QList<bool> overlayGoneAtDidLoad;
    QList<QVariant> results;

    int tableViewNumberOfRowsInSection(TableView*, int) override
    {
        ++rowQueries;
        return 5;
    }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* t, const IndexPath&) override
    {
        TableViewCell* cell = t->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        // The queue gives nothing until a cell has been put back for reuse, so a new one is made
        // under the same identifier.
        return cell ? cell : new TableViewCell(QStringLiteral("row"));
    }
    void reloadData() override { ++reloads; }
    void dataGrow() override { ++grows; }
    void didLoad(const QVariant& result, KavoRequest*) override
    {
        // An overlay counts as gone when there is none or when it no longer has a superview.
        overlayGoneAtDidLoad.append(!activityView() || !View::superview(activityView()));
        results.append(result);
    }

protected:
    void loadView(QWidget* v) override
    {
        table = new TableView;
        View::addSubview(v, table);
        View::setFrame(table, QRectF(0, 0, 320, 480));
        table->setDataSource(this);
        table->setDelegate(this);
    }
    void viewDidLoad() override
    {
        // Guards against a second header if the view loads again.
        if (!m_refreshHeaderView) {
            auto* header = new RefreshTableHeaderView;
            // The header's bottom edge meets the content's top (-480 + 480 = 0), so it stays out
            // of sight until the list is pulled down.
            View::setFrame(header, QRectF(0, -480, 320, 480));
            View::addSubview(table, header);
            header->setDelegate(this);
            m_refreshHeaderView = header;
            header->refreshLastUpdatedDate();
        }
        // This is the table's own reload; the screen's reloadData() is the hook that a refresh
        // calls, and it is counted in reloads.
        table->reloadData();
    }
};

class TevrinModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = std::make_unique<ListScreen>();
        screen->view()->show();
        // Pointer input needs a window on screen. A failure here ends the set-up and the test body
        // is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen->view()));
    }
    void TearDown() override
    {
        // The overlays and footers are the screen's; the view goes with it.
        delete screen->view();
    }

    // Pulls the list's content `beyond` points past its top (the finger
    // travels further: past an edge the content meets resistance).
    void pull(qreal beyond)
    {
        // Converts the wanted travel of the content into the longer travel of the finger, which
        // depends on the table's height.
        const int finger = PointerDrive::dragPast(beyond, screen->table->height());
        PointerDrive::drag(screen->table, QPoint(160, 100), QPoint(160, 100 + finger));
    }

    std::unique_ptr<ListScreen> screen;
};

TEST_F(TevrinModelTest, PullToRefreshTriggersAt65PointsOnlyOnceAndEndsAfterTwoSecondsUnanswered)
{
    TableView* table = screen->table;
    // One point short of the threshold: the list must spring back without a refresh.
    pull(64);
    EXPECT_EQ(screen->reloads, 0);
    EXPECT_FALSE(screen->isReloading());
    // The next drag has to start from rest, or what is left of this pull would add to it.
    WAIT_EQ(table->contentOffset(), QPointF(0, 0));

    QElapsedTimer sinceTrigger;
    // Started before the drag, so the time measured is at least the time since the trigger and the
    // lower bound below holds however long the drag takes.
    sinceTrigger.start();
    pull(65);
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_TRUE(screen->isReloading());
    ActivityView* overlay = screen->activityView();
    ASSERT_NE(overlay, nullptr);
    // The last subview is the topmost one, so the overlay lies over the list.
    EXPECT_EQ(View::subviews(screen->view()).last(), overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(screen->refreshHeaderView()->statusText(), QStringLiteral("加载中..."));
    // While refreshing, the list rests 60 points down, which keeps the header's lower part in
    // view.
    WAIT_EQ(table->contentOffset(), QPointF(0, -60));

    // The overlay covers the list and takes its touches. With it gone (an
    // answer came, but the refresh was not ended), a second pull while
    // refreshing starts nothing.
    overlay->disMiss();
    // 120 points is far beyond the 65 needed, so it can only be the running refresh that stops a
    // second one.
    pull(120);
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_EQ(screen->activityView(), overlay);

    // Nothing ends the refresh but its timer, two seconds after the trigger.
    const int rowQueries = screen->rowQueries;
    EXPECT_TRUE(screen->isReloading());
    // The limit is generous for slow machines; that the refresh does not end early is checked by
    // the elapsed time, with 10 ms of leeway.
    WAIT_UNTIL_MS(!screen->isReloading(), 10000);
    EXPECT_GE(sinceTrigger.elapsed(), 1990);
    EXPECT_EQ(screen->refreshHeaderView()->state(), RefreshTableHeaderView::State::Normal);
    EXPECT_EQ(screen->refreshHeaderView()->statusText(), QStringLiteral("下拉刷新"));
    EXPECT_GT(screen->rowQueries, rowQueries);  // the table reloaded its rows
    WAIT_EQ(table->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(table->contentInset().top(), 0);
    // The time shown in the header is also stored in the settings, as the same text.
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(SettingsKeys::lastRefresh),
              screen->refreshHeaderView()->lastUpdatedText());
    EXPECT_TRUE(screen->refreshHeaderView()->lastUpdatedText().startsWith(QStringLiteral("上次刷新时间: ")));

    // Once over, a pull refreshes again.
    pull(80);
    EXPECT_EQ(screen->reloads, 2);
}

TEST_F(TevrinModelTest, OnlyTheHeadersOwnListPullsIt)
{
    // A second list of the screen (a drop-down list) with the same delegate.
    auto* other = new TableView;
    View::addSubview(screen->view(), other);
    View::setFrame(other, QRectF(20, 100, 200, 200));
    // Both lists report to the same screen, so it has to tell from the table passed in whether the
    // header is concerned.
    other->setDataSource(screen.get());
    other->setDelegate(screen.get());
    other->reloadData();
    const QPoint start(100, 20);
    const QPoint end = start + QPoint(0, PointerDrive::dragPast(80, other->height()));
    PointerDrive::press(other, start);
    PointerDrive::moveTo(other, start, end);
    // Checked while the finger is still down, because the list springs back after the release.
    // Being past 80 shows that the pull was long enough, so the missing refresh is not due to a
    // short drag.
    EXPECT_LE(other->contentOffset().y(), -80);
    PointerDrive::release(other, end);
    EXPECT_EQ(screen->reloads, 0);
    EXPECT_EQ(other->contentInset().top(), 0);
    EXPECT_EQ(screen->refreshHeaderView()->statusText(), QStringLiteral("下拉刷新"));
}

TEST_F(TevrinModelTest, LoadMoreViewIsOneButtonReturnedUnselectedEveryTime)
{
    Button* button = screen->loadMoreView();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(button->currentTitle(), QStringLiteral("加载更多"));
    EXPECT_EQ(button->title(Button::State::Selected), QStringLiteral("加载中..."));
    EXPECT_EQ(View::frame(button), QRectF(0, 0, 320, 44));
    EXPECT_EQ(button->titleColor(Button::State::Normal), NSUtil::black());
    EXPECT_EQ(button->font().pixelSize(), NSUtil::normalFont().pixelSize());

    // Installed as the footer, a tap selects it and asks for the next page.
    screen->table->setTableFooterView(button);
    // Read after the table has placed the footer; before that the button's frame starts at 0,0.
    const QPoint onFooter = button->geometry().center();
    PointerDrive::tap(screen->table, onFooter);
    WAIT_EQ(screen->grows, 1);
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(button->currentTitle(), QStringLiteral("加载中..."));
    // A row of -1 means no selection: the tap went to the button and not to a row.
    EXPECT_EQ(screen->table->indexPathForSelectedRow().row, -1);

    // Asking for the view again gives the same button and resets it, so a footer left in its
    // loading state becomes usable once more.
    EXPECT_EQ(screen->loadMoreView(), button);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(button->currentTitle(), QStringLiteral("加载更多"));

    QLabel* none = screen->noItemView();
    EXPECT_EQ(none->text(), QStringLiteral("暂无"));
    EXPECT_EQ(View::frame(none), QRectF(0, 0, 320, 44));
    EXPECT_EQ(none->alignment(), Qt::AlignCenter);
    EXPECT_EQ(screen->noItemView(), none);
}

TEST_F(TevrinModelTest, ResultsDismissTheOverlayBeforeDidLoadAndAreLoggedWithoutTheirContent)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // The answers are served in this order: the first round of the loop gets plain text, the
    // second gets JSON.
    server.enqueue(TestHttpServer::Response::text("本页没有 JSON"));
    server.enqueue(TestHttpServer::Response::json(R"({"result":[{"contact":"王掌柜"}],"total":1})"));

    // Held in an optional so that capturing can be ended before the checks, while the text is kept
    // in log.
    std::optional<LogCapture> capture(std::in_place);
    for (int i = 0; i < 2; ++i) {
        screen->reloadTableViewDataSource();
        ActivityView* overlay = screen->activityView();
        ASSERT_NE(overlay, nullptr);
        ASSERT_EQ(View::superview(overlay), screen->view());
        QVariantMap params{{QStringLiteral("name"), QStringLiteral("当归")}};
        std::unique_ptr<KavoRequest> request(KavoRequest::getRequestWithParams(
            params, QStringLiteral("POST"), KavoRequest::MultipartBody, screen.get(), server.baseUrl() + "list"));
        // The request is owned by this round of the loop, so the wait below must see its result
        // before the round ends and destroys it.
        request->connect();
        WAIT_EQ_MS(screen->results.size(), i + 1, 10000);
        EXPECT_EQ(View::superview(overlay), nullptr);
    }
    const QString log = capture->joined();
    capture.reset();

    EXPECT_EQ(screen->overlayGoneAtDidLoad, (QList<bool>{true, true}));
    // A body that is not JSON is handed on as its raw bytes; a JSON object arrives as a map.
    EXPECT_EQ(screen->results[0].typeId(), QMetaType::QByteArray);
    EXPECT_EQ(screen->results[0].toByteArray(), QByteArray("本页没有 JSON"));
    EXPECT_EQ(screen->results[1].toMap().value("total").toInt(), 1);

    // The size is in UTF-8 bytes, not characters: four Chinese characters of 3 bytes, a space and
    // four letters make 17.
    EXPECT_TRUE(log.contains(QStringLiteral("raw body of %1 bytes").arg(QByteArray("本页没有 JSON").size())));
    // The two entries are the top-level keys, result and total.
    EXPECT_TRUE(log.contains(QStringLiteral("dictionary of 2 entries")));
    // The first two texts come from the answers, the last from the request's parameters.
    for (const QString& secret : {QStringLiteral("本页没有"), QStringLiteral("王掌柜"), QStringLiteral("当归")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(TevrinModelTest, ShowingTheScreenTakesTheOverlayAway)
{
    screen->reloadTableViewDataSource();
    ActivityView* first = screen->activityView();
    ASSERT_NE(first, nullptr);
    // One overlay at a time: a second one replaces the first.
    screen->reloadTableViewDataSource();
    ActivityView* second = screen->activityView();
    EXPECT_NE(second, first);
    // Counts what is really on the view, since a new pointer alone would not show that the first
    // overlay was removed.
    int overlays = 0;
    for (QWidget* v : View::subviews(screen->view()))
        overlays += qobject_cast<ActivityView*>(v) ? 1 : 0;
    EXPECT_EQ(overlays, 1);

    screen->viewWillAppear(false);
    EXPECT_EQ(View::superview(second), nullptr);
}

}  // namespace
