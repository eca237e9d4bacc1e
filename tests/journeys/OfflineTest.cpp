// The listing while tevrin-server is gone: a returning user starts on the
// first page kept from before, a pull that fails keeps what is shown under
// the offline bar, and once the server is back a pull brings its rows and
// the bar goes. The program as start-up makes it, against tevrin-server in
// its own process, stopped and started again on the same port mid-way.

#include "tests/journeys/JourneyFixture.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingCache.h"
#include "listing/MedicinalSupply.h"
#include "listing/OfflineBar.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/TableView.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QUrl>

namespace {

constexpr int kServerWaitMs = 20000;

class Offline : public JourneyFixture {
protected:
    void SetUp() override
    {
        JourneyFixture::SetUp();
        UserDefaults::standardUserDefaults()->setString(QStringLiteral("13912345678"),
                                                        QLatin1String(SettingsKeys::mobileRegister));
    }

    bool startServer(ServerProcess& server, const QStringList& options)
    {
        if (!server.start(options))
            return false;
        useServer(server.baseUrl(), server.marketUrl());
        return true;
    }

    // A pull from the top with a real drag, once no refresh runs.
    void pull(MedicinalSupply* listing)
    {
        WAIT_UNTIL(!listing->isReloading());
        TableView* table = listing->ui().table_med;
        WAIT_EQ(listing->refreshHeaderView()->state(), RefreshTableHeaderView::State::Normal);
        pump(50);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);  // no double tap
        const int distance = PointerDrive::dragPast(RefreshTableHeaderView::kTriggerDistance + 30, table->height());
        PointerDrive::drag(table, QPoint(160, 40), QPoint(160, 40 + distance));
    }

    static QList<int> ids(const MedicinalSupply* listing)
    {
        QList<int> ids;
        for (const MedicinalPost& p : listing->dataArray())
            ids.append(p.id);
        return ids;
    }

    // The bar is up, over the top of the list and above its rows.
    static void expectBar(MedicinalSupply* listing)
    {
        OfflineBar* bar = listing->offlineBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isShown());
        EXPECT_TRUE(bar->isVisible());
        static const QRegularExpression text(QStringLiteral("^离线 · 更新于 \\d\\d-\\d\\d \\d\\d:\\d\\d$"));
        EXPECT_TRUE(text.match(bar->text()).hasMatch()) << bar->text().toStdString();
        TableView* table = listing->ui().table_med;
        EXPECT_EQ(bar->parentWidget(), table->parentWidget());
        EXPECT_EQ(bar->geometry().top(), table->geometry().top());
        EXPECT_EQ(bar->width(), table->width());
        EXPECT_GT(bar->geometry().top(), listing->ui().view_nav->geometry().bottom());
    }
};

}  // namespace

TEST_F(Offline, TheListingShowsItsKeptPagesWhileTheServerIsGoneAndFreshRowsOnceItIsBack)
{
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {QStringLiteral("--seed"), QStringLiteral("30")}));
    const int port = QUrl(server.baseUrl()).port();

    // A first run, online: the first page is kept.
    launch();
    MedicinalSupply* listing = app->viewController();
    ASSERT_NE(listing, nullptr);
    WAIT_UNTIL_MS(listing->dataArray().size() == 10, kServerWaitMs);
    EXPECT_FALSE(listing->offlineBar()->isShown());
    const QList<int> firstPage = ids(listing);
    listing->keptPages()->flush();
    WAIT_UNTIL(!listing->isReloading());

    // The server goes away; the user pulls: the kept page comes back, marked.
    server.stop();
    QSignalSpy kept(listing, &MedicinalSupply::keptPageShown);
    pull(listing);
    WAIT_UNTIL_MS(kept.count() == 1, kServerWaitMs);
    EXPECT_EQ(ids(listing), firstPage);
    expectBar(listing);
    EXPECT_EQ(listing->ui().table_med->tableFooterView(), listing->loadMoreView());
    // The rows rest below the bar once the pull has let go.
    WAIT_UNTIL(!listing->isReloading());
    WAIT_EQ(listing->ui().table_med->contentInset().top(), OfflineBar::kHeight);
    WAIT_EQ(listing->ui().table_med->contentOffset().y(), -OfflineBar::kHeight);
    grabWindow(QStringLiteral("offline"));

    // Still gone: a second pull fails as well and keeps it.
    pull(listing);
    WAIT_UNTIL_MS(kept.count() == 2, kServerWaitMs);
    EXPECT_EQ(ids(listing), firstPage);
    expectBar(listing);

    // Back on the same port (with other posts, fewer than a page): a pull brings them and the
    // bar goes.
    ServerProcess back;
    ASSERT_TRUE(back.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                            QStringLiteral("--seed"), QStringLiteral("3")}));
    ASSERT_EQ(QUrl(back.baseUrl()).port(), port);
    QSignalSpy answered(listing, &MedicinalSupply::listShown);
    pull(listing);
    WAIT_UNTIL_MS(answered.count() == 1, kServerWaitMs);
    EXPECT_FALSE(listing->dataArray().isEmpty());
    EXPECT_LT(listing->dataArray().size(), 3);  // the new server's few supply posts
    EXPECT_NE(ids(listing), firstPage);
    EXPECT_FALSE(listing->offlineBar()->isShown());
    EXPECT_FALSE(listing->offlineBar()->isVisible());
    EXPECT_EQ(listing->ui().table_med->tableFooterView(), nullptr);
    WAIT_UNTIL(!listing->isReloading());
    WAIT_EQ(listing->ui().table_med->contentInset().top(), 0.0);
    WAIT_EQ(listing->ui().table_med->contentOffset().y(), 0.0);
    grabWindow(QStringLiteral("back"));
}

TEST_F(Offline, AReturningUserStartsOnTheKeptFirstPageUntilTheFirstAnswer)
{
    ServerProcess first;
    ASSERT_TRUE(startServer(first, {QStringLiteral("--seed"), QStringLiteral("30")}));
    QList<int> firstPage;
    {
        // An earlier run kept its first page.
        launch();
        WAIT_UNTIL_MS(app->viewController()->dataArray().size() == 10, kServerWaitMs);
        firstPage = ids(app->viewController());
        app->viewController()->keptPages()->flush();
        window = nullptr;
        app.reset();
    }

    const struct {
        const char* name;
        bool serverUp;
    } runs[] = {{"server gone", false}, {"server up", true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // The same posts, served again.
        ServerProcess again;
        first.stop();
        if (run.serverUp) {
            ASSERT_TRUE(startServer(again, {QStringLiteral("--database"), first.databaseUrl()}));
        }

        // Painted at once: the kept rows are there when start-up returns,
        // before any answer could have come.
        app = std::make_unique<TevrinAppDelegate>();
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        window = app->window();
        MedicinalSupply* listing = app->viewController();
        ASSERT_NE(listing, nullptr);
        QSignalSpy answered(listing, &MedicinalSupply::listShown);
        QSignalSpy kept(listing, &MedicinalSupply::keptPageShown);
        EXPECT_EQ(ids(listing), firstPage);
        expectBar(listing);
        // The first row starts below the bar.
        EXPECT_EQ(listing->ui().table_med->contentOffset().y(), -OfflineBar::kHeight);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        grabWindow(QStringLiteral("start-%1").arg(QString::fromLatin1(run.name).replace(u' ', u'-')));

        if (run.serverUp) {
            // The first answer takes the kept page's place.
            WAIT_UNTIL_MS(answered.count() == 1, kServerWaitMs);
            EXPECT_EQ(listing->dataArray().size(), 10);  // not 20: replaced, not added to
            EXPECT_FALSE(listing->offlineBar()->isShown());
        } else {
            // The first call fails: the kept page stays, marked.
            WAIT_UNTIL_MS(kept.count() == 1, kServerWaitMs);
            EXPECT_EQ(ids(listing), firstPage);
            expectBar(listing);
        }
        listing->keptPages()->flush();
        window = nullptr;
        app.reset();
    }
}

// A start that put the kept pages on screen and never reached its first
// frame (a page that froze or crashed the client) leaves its marker: the
// next start drops the kept pages instead of drawing them again. A start
// that drew its frame takes its marker away.
TEST_F(Offline, AStartThatNeverDrewItsFirstFrameDropsTheKeptPages)
{
    ServerProcess server;
    ASSERT_TRUE(startServer(server, {QStringLiteral("--seed"), QStringLiteral("30")}));
    launch();
    WAIT_UNTIL_MS(app->viewController()->dataArray().size() == 10, kServerWaitMs);
    app->viewController()->keptPages()->flush();
    const QString marker = app->viewController()->startMarkerPath();
    window = nullptr;
    app.reset();
    server.stop();

    // A start with the kept page, offline: once its frame is drawn, the
    // marker is gone.
    launch();
    ASSERT_EQ(app->viewController()->dataArray().size(), 10);
    WAIT_UNTIL(!QFile::exists(marker));
    window = nullptr;
    app.reset();

    // As if a start had died before its first frame.
    {
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    launch();
    MedicinalSupply* listing = app->viewController();
    EXPECT_TRUE(listing->dataArray().isEmpty());
    EXPECT_FALSE(listing->offlineBar()->isShown());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(listing->keptPages()->find(listing->param().param()).has_value());
}
