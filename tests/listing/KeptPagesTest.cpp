// The listing's kept pages on the scripted loopback server: which failures
// show them, which answers replace them, and the page after the last one
// shown.

#include "tests/listing/ListingFixture.h"

#include "listing/ListFailurePanel.h"
#include "listing/ListingCache.h"
#include "listing/OfflineBar.h"
#include "platform/views/TableView.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"

#include <QSignalSpy>

namespace {

using Response = TestHttpServer::Response;

class KeptPagesTest : public ListingFixture {
protected:
    // The next list call is answered so.
    void answerNext(std::function<Response()> answer)
    {
        http.setHandler([this, answer](const TestHttpServer::Request& request) {
            if (m_broken)
                return answer();
            return Response::json(pageAnswer(fields(request).value(QStringLiteral("page")).toInt(), total));
        });
        m_broken = true;
    }
    void answerNormally() { m_broken = false; }

    bool m_broken = false;
};

}  // namespace

TEST_F(KeptPagesTest, AFailedCallOrAnErrorAnswerShowsTheKeptPageAndAnAnswerTakesItsPlace)
{
    const struct {
        const char* name;
        std::function<Response()> answer;
    } failures[] = {
        {"connection closed", [] { return Response::close(); }},
        {"502 with a JSON message", [] { return Response::json(R"({"message":"Bad Gateway"})", 502); }},
        {"500 with an HTML page",
         [] { return Response::text("<html><body>Internal Server Error</body></html>", 500); }},
        {"200 that does not decode", [] { return Response::text("<html>请先登录网络</html>"); }},
    };
    setLoggedIn(true);
    openListing();
    waitForAnswers(1);
    ASSERT_EQ(screen->dataArray().size(), 10);
    screen->keptPages()->flush();
    TableView* table = screen->ui().table_med;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        answerNext(f.answer);
        QSignalSpy kept(screen, &MedicinalSupply::keptPageShown);
        screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView());
        WAIT_EQ(kept.count(), 1);
        EXPECT_EQ(screen->dataArray().size(), 10);
        EXPECT_EQ(screen->dataArray().first().id, 1);
        EXPECT_TRUE(screen->offlineBar()->isShown());
        EXPECT_EQ(table->tableFooterView(), screen->loadMoreView());
        WAIT_UNTIL(!screen->isReloading());
        answerNormally();
    }
    // An answer: the kept rows go, the bar too; no rows are added twice.
    const int before = answersShown;
    screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView());
    waitForAnswers(before + 1);
    EXPECT_EQ(screen->dataArray().size(), 10);
    EXPECT_FALSE(screen->offlineBar()->isShown());

    // Load more keeps page 2; when it fails later, page 2 is shown from the
    // cache after the first page.
    screen->loadMore(screen->loadMoreView());
    waitForAnswers(before + 2);
    ASSERT_EQ(screen->dataArray().size(), 20);
    screen->keptPages()->flush();
    screen->refreshTableHeaderDidTriggerRefresh(screen->refreshHeaderView());
    waitForAnswers(before + 3);
    WAIT_UNTIL(!screen->isReloading());
    answerNext([] { return Response::close(); });
    QSignalSpy kept(screen, &MedicinalSupply::keptPageShown);
    screen->loadMore(screen->loadMoreView());
    WAIT_EQ(kept.count(), 1);
    EXPECT_EQ(screen->dataArray().size(), 20);
    EXPECT_EQ(screen->dataArray().at(10).id, 11);
    EXPECT_TRUE(screen->offlineBar()->isShown());
    // Page 3 was never kept: its failure leaves the rows and the bar as
    // they are, and the footer offers it again.
    screen->loadMore(screen->loadMoreView());
    WAIT_UNTIL(!screen->loadMoreView()->isSelected());
    pump(100);
    EXPECT_EQ(kept.count(), 1);
    EXPECT_EQ(screen->dataArray().size(), 20);
    EXPECT_EQ(screen->param().page(), QStringLiteral("2"));
}

TEST_F(KeptPagesTest, WithoutAKeptPageAFailureLeavesTheListingAsItWas)
{
    setLoggedIn(true);
    openListing();
    waitForAnswers(1);
    // Another query, never answered: nothing to show in its place.
    answerNext([] { return Response::close(); });
    QSignalSpy kept(screen, &MedicinalSupply::keptPageShown);
    screen->btn_sortTime_click();
    WAIT_UNTIL(http.requests().size() >= 2);
    pump(300);
    EXPECT_EQ(kept.count(), 0);
    EXPECT_TRUE(screen->dataArray().isEmpty());
    EXPECT_FALSE(screen->offlineBar()->isShown());
    // The empty list says so and offers the call again.
    ASSERT_NE(screen->failurePanel(), nullptr);
    EXPECT_TRUE(screen->failurePanel()->isShown());
}

TEST_F(KeptPagesTest, AKeptPageStandsInForTheFailurePanelAndTheFailureIsToldOnce)
{
    setLoggedIn(true);
    openListing();
    waitForAnswers(1);
    // The time order answered once, so kept.
    screen->btn_sortTime_click();
    waitForAnswers(2);
    screen->keptPages()->flush();
    clearToasts();

    // Asked again and failing: the list empties for the new first page, the
    // kept one takes its place, and no failure panel covers it.
    answerNext([] { return Response::close(); });
    QSignalSpy kept(screen, &MedicinalSupply::keptPageShown);
    screen->btn_sortTime_click();
    WAIT_EQ(kept.count(), 1);
    pump(100);
    EXPECT_EQ(screen->dataArray().size(), 10);
    EXPECT_TRUE(screen->offlineBar()->isShown());
    EXPECT_FALSE(screen->failurePanel() && screen->failurePanel()->isShown());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("网络连接失败，请稍后重试")});
}
