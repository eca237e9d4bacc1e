/*
 * Tests a pull-to-refresh header that sits above the rows of a table. Screen serves as data source
 * and delegate of the table and as delegate of the header: it hands scrolling and the end of a
 * drag on to the header, which asks it whether data is loading and tells it when to refresh.
 * Loading ends when a test calls refreshScrollViewDataSourceDidFinishedLoading(). The last-update
 * text is also stored in the user defaults, which outlive a header, so the closing test clears its
 * key before and after use.
 */
#include "platform/views/RefreshTableHeaderView.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/platform/PointerDrive.h"

#include <QLabel>
#include <QSettings>
#include <QTest>

#include "tests/support/Wait.h"

#include <gtest/gtest.h>

namespace {

// A list screen in miniature: the table's delegate forwards scrolling to
// the header; the header's delegate counts triggers.
class Screen : public TableViewDataSource, public TableViewDelegate, public RefreshTableHeaderDelegate {
public:
    // Has to be set before the table scrolls, since the scroll callbacks use it without a null
    // check.
    RefreshTableHeaderView* header = nullptr;
    // Turned on by a trigger and turned off only by a test, so a refresh lasts as long as the test
    // wants.
    bool loading = false;
    int triggers = 0;
    QList<qreal> pulledAtRelease;
    QDateTime lastUpdated = QDateTime(QDate(2026, 3, 7), QTime(9, 5));

    int tableViewNumberOfRowsInSection(TableView*, int) override { return 20; }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* t, const IndexPath& p) override
    {
        // There is no cell to reuse at first, so a new one is made. A reused cell still carries
        // the text of its old row, which is why the text is set in both cases.
        TableViewCell* c = t->dequeueReusableCellWithIdentifier(QStringLiteral("c"));
        if (!c)
            c = new TableViewCell(QStringLiteral("c"));
        c->textLabel()->setText(QStringLiteral("第%1行").arg(p.row));
        return c;
    }
    void scrollViewDidScroll(ScrollView* sv) override { header->refreshScrollViewDidScroll(sv); }
    void scrollViewDidEndDragging(ScrollView* sv, bool) override
    {
        // Noted before the header hears of the release, because the header may start loading and
        // change the table's inset and offset. The sign is turned, as a list pulled past its top
        // has a negative offset.
        pulledAtRelease.append(-sv->contentOffset().y());
        header->refreshScrollViewDidEndDragging(sv);
    }

    void refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView*) override
    {
        ++triggers;
        loading = true;
    }
    bool refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView*) override { return loading; }
    QDateTime refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView*) override { return lastUpdated; }
};

class RefreshTableHeaderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 480);
        table = new TableView(&window);
        table->setGeometry(0, 40, 320, 400);
        table->setDataSource(&screen);
        table->setDelegate(&screen);
        header = new RefreshTableHeaderView;
        // With a height of 400 and a top at -400 the header ends where the rows begin. It is out
        // of sight at offset 0, and a pull of 70 points brings its top to -330.
        View::setFrame(header, QRectF(0, -400, 320, 400));
        View::addSubview(table, header);
        header->setDelegate(&screen);
        screen.header = header;
        table->reloadData();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Drags the list down by `finger` points from near its top.
    void drag(int finger, int heldMs = 200)
    {
        PointerDrive::drag(table, QPoint(160, 50), QPoint(160, 50 + finger), heldMs);
    }
    // Pulls the content at least `beyond` points past its top.
    void pull(qreal beyond) { drag(PointerDrive::dragPast(beyond, table->height())); }

    QWidget window;
    TableView* table = nullptr;
    RefreshTableHeaderView* header = nullptr;
    Screen screen;
};

TEST_F(RefreshTableHeaderViewTest, TheHeaderSitsAboveTheContentAndComesIntoViewWhenPulled)
{
    EXPECT_EQ(header->geometry(), QRect(0, -400, 320, 400));
    const QPoint start(160, 50);
    const QPoint far = start + QPoint(0, PointerDrive::dragPast(70, table->height()));
    const QPoint near = start + QPoint(0, PointerDrive::dragPast(40, table->height()));
    PointerDrive::press(table, start);
    // The pointer stays down over both moves, so the text has to follow the distance during the
    // drag: 70 points are past the trigger distance of 65, and 40 are short of it again.
    PointerDrive::moveTo(table, start, far);
    EXPECT_EQ(header->geometry(), QRect(0, -330, 320, 400));
    EXPECT_EQ(header->statusText(), QStringLiteral("松开刷新"));
    // With this variable set, the pulled list is also saved as a picture in the directory it
    // names. The checks do not depend on it.
    if (qEnvironmentVariableIsSet("TEVRIN_GRAB_DIR"))
        window.grab().save(qEnvironmentVariable("TEVRIN_GRAB_DIR") + QStringLiteral("/pulled-list.png"));
    PointerDrive::moveTo(table, far, near);
    EXPECT_EQ(header->geometry(), QRect(0, -360, 320, 400));
    EXPECT_EQ(header->statusText(), QStringLiteral("下拉刷新"));
    PointerDrive::release(table, near);
    // The list springs back over some time, so the offset is awaited and not read at once.
    WAIT_EQ(table->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(screen.triggers, 0);
}

TEST_F(RefreshTableHeaderViewTest, ReleasingAt64PointsDoesNothingAndAt65Refreshes)
{
    // Pulled distances are those of the content; the finger goes further.
    struct Case {
        int finger;
        bool refreshes;
    };
    // The least whole finger distance that moves the content by the trigger distance. The content
    // moves by less than a point for each point of the finger here, so one point less still leaves
    // it between 64 and 65, just short of a refresh.
    const int trigger = PointerDrive::dragPast(RefreshTableHeaderView::kTriggerDistance, table->height());
    auto* spinner = header->findChild<ActivityIndicatorView*>();
    ASSERT_NE(spinner, nullptr);
    for (const Case c : {Case{trigger - 1, false}, Case{trigger, true}}) {
        SCOPED_TRACE(c.finger);
        // Both cases share one screen, so its records start afresh. A loading flag left on would
        // block the trigger.
        screen.triggers = 0;
        screen.loading = false;
        screen.pulledAtRelease.clear();
        drag(c.finger);
        ASSERT_EQ(screen.pulledAtRelease.size(), 1);
        if (c.refreshes) {
            EXPECT_GE(screen.pulledAtRelease.first(), 65);
            EXPECT_LT(screen.pulledAtRelease.first(), 65.5);
        } else {
            EXPECT_GE(screen.pulledAtRelease.first(), 64);
            EXPECT_LT(screen.pulledAtRelease.first(), 65);
        }
        EXPECT_EQ(screen.triggers, c.refreshes ? 1 : 0);
        if (c.refreshes) {
            EXPECT_EQ(header->state(), RefreshTableHeaderView::State::Loading);
            EXPECT_EQ(header->statusText(), QStringLiteral("加载中..."));
            EXPECT_TRUE(spinner->isAnimating());
            EXPECT_TRUE(spinner->isVisible());
            // During loading a top inset of 60 keeps part of the header in view: the list comes to
            // rest at offset -60 and not at 0, until the end of loading takes the inset away.
            EXPECT_EQ(table->contentInset().top(), 60);
            WAIT_EQ(table->contentOffset(), QPointF(0, -60));
            // The header leaves its loading state on this call alone, although screen.loading is
            // still true.
            header->refreshScrollViewDataSourceDidFinishedLoading(table);
        } else {
            EXPECT_EQ(header->statusText(), QStringLiteral("下拉刷新"));
            EXPECT_EQ(table->contentInset().top(), 0);
        }
        WAIT_EQ(table->contentOffset(), QPointF(0, 0));
        EXPECT_EQ(header->state(), RefreshTableHeaderView::State::Normal);
        EXPECT_FALSE(spinner->isAnimating());
        EXPECT_FALSE(spinner->isVisible());
    }
}

TEST_F(RefreshTableHeaderViewTest, APullWhileLoadingDoesNotTriggerAgain)
{
    pull(100);
    ASSERT_EQ(screen.triggers, 1);
    WAIT_EQ(table->contentOffset(), QPointF(0, -60));
    // The list already rests at -60 and goes further down with this pull. It must return to -60,
    // with the trigger count still at 1.
    pull(120);
    EXPECT_EQ(screen.triggers, 1);
    EXPECT_EQ(header->statusText(), QStringLiteral("加载中..."));
    WAIT_EQ(table->contentOffset(), QPointF(0, -60));

    // Loading that the data source reports without the header knowing of it
    // blocks a pull as well.
    header->refreshScrollViewDataSourceDidFinishedLoading(table);
    WAIT_EQ(table->contentOffset(), QPointF(0, 0));
    screen.loading = true;
    pull(100);
    EXPECT_EQ(screen.triggers, 1);
    // The header itself never entered its loading state this time, so it shows the plain prompt
    // again. It was the answer of the data source that held back the trigger.
    EXPECT_EQ(header->statusText(), QStringLiteral("下拉刷新"));
}

TEST_F(RefreshTableHeaderViewTest, FinishingReleasesTheListAndStoresTheLastUpdateText)
{
    pull(80);
    ASSERT_EQ(screen.loading, true);
    WAIT_EQ(table->contentOffset(), QPointF(0, -60));
    screen.loading = false;
    header->refreshScrollViewDataSourceDidFinishedLoading(table);
    // The inset goes at once, while the offset takes its time to get back to 0 and has to be
    // awaited.
    EXPECT_EQ(table->contentInset().top(), 0);
    EXPECT_EQ(header->statusText(), QStringLiteral("下拉刷新"));
    WAIT_EQ(table->contentOffset(), QPointF(0, 0));

    // Month and day are written without a leading zero, hour and minute with two digits, so 9:05
    // on 7 March 2026 reads 2026/3/7 09:05.
    const QString expected = QStringLiteral("上次刷新时间: 2026/3/7 09:05");
    EXPECT_EQ(header->lastUpdatedText(), expected);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(SettingsKeys::lastRefresh), expected);
    // Written through to the file at once.
    QSettings file(UserDefaults::standardUserDefaults()->fileName(), QSettings::NativeFormat);
    EXPECT_EQ(file.value(SettingsKeys::lastRefresh).toString(), expected);

    screen.lastUpdated = QDateTime(QDate(2027, 11, 23), QTime(18, 40));
    // Asks the delegate for the date again, so the text changes without a pull or a refresh.
    header->refreshLastUpdatedDate();
    EXPECT_EQ(header->lastUpdatedText(), QStringLiteral("上次刷新时间: 2027/11/23 18:40"));
}

}  // namespace

namespace {

TEST(RefreshTableHeaderView, ShowsTheStoredLastUpdateFromTheStartAndNothingBeforeAnyRefresh)
{
    UserDefaults* defaults = UserDefaults::standardUserDefaults();
    // A test that finished a refresh leaves its text under this key, which would show up in the
    // header below.
    defaults->removeObjectForKey(SettingsKeys::lastRefresh);
    {
        // Neither header in this test has a delegate, so the text can come from the stored value
        // alone.
        RefreshTableHeaderView never;
        EXPECT_EQ(never.lastUpdatedText(), QString());
    }
    // A refresh of an earlier run left its text.
    const QString stored = RefreshTableHeaderView::lastUpdatedTextFor(QDateTime(QDate(2026, 12, 1), QTime(8, 30)));
    defaults->setString(stored, SettingsKeys::lastRefresh);
    RefreshTableHeaderView header;
    EXPECT_EQ(header.lastUpdatedText(), QStringLiteral("上次刷新时间: 2026/12/1 08:30"));
    // Removed again so that a header made by a later test starts without a text.
    defaults->removeObjectForKey(SettingsKeys::lastRefresh);
}

}  // namespace
