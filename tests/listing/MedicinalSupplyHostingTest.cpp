// The listing screen's layout and hosting: the login gate, the bottom bar
// with the screens it hosts, the search panel and full screen.

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingScreens.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/listing/ListingFixture.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "uikit/ActivityView.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace {

// Stands in for the screens of the other libraries: counts its set-ups.
class HostedScreen : public TevrinModel {
public:
    using TevrinModel::TevrinModel;
    // Counts runs of viewDidLoad, not screens made, so a second run on the same object shows as an
    // increase of one.
    int setUps = 0;
    void viewDidLoad() override { ++setUps; }
};

// Registers a HostedScreen under each of three screen names, lets the listing build and host them,
// then reads the result back from the view tree, the tab buttons and the visible toasts.
class MedicinalSupplyHostingTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        for (const char* name : {"TevrinViewController", "MedicinalTrading", "userRegister"})
            Screens::add(QString::fromLatin1(name), [this](const QString& nib) {
                auto* s = new HostedScreen(nib);
                // Keeps only a plain pointer next to the one returned. Nothing in this fixture
                // deletes the screen.
                made.append(s);
                return s;
            });
    }

    // Both casts are unchecked. They hold because the names are registered with HostedScreen
    // factories alone, and a null pointer stays null.
    HostedScreen* login() const { return static_cast<HostedScreen*>(screen->loginView()); }
    HostedScreen* form() const { return static_cast<HostedScreen*>(screen->vc()); }
    Ui::MedicinalSupply& ui() { return screen->ui(); }
    // The hosted contents in the root view, back to front.
    QList<QWidget*> shown() const
    {
        // The bottom bar and the activity view are left out because they are no hosted content.
        // Comparing the whole list therefore also shows that no second content is left behind, and
        // last() is the one in front.
        QList<QWidget*> out;
        for (QWidget* v : View::subviews(screen->view()))
            if (v != screen->ui().view_tab && v != screen->activityView())
                out.append(v);
        return out;
    }
    QString selectedTab()
    {
        // Collects each lit button instead of stopping at the first. Two lit at once would give
        // "supply,account" and fail against a single name; none lit gives an empty string.
        QStringList on;
        for (Button* b : {ui().supply, ui().buy_Sale, ui().account})
            if (b->isSelected())
                on.append(b->objectName());
        return on.join(',');
    }
    static QStringList toastTexts()
    {
        // The position is joined to the text, so one string comparison checks both.
        QStringList texts;
        for (Toast* t : Toast::visibleToasts())
            texts.append(t->text() + (t->position() == Toast::Position::Bottom ? "@bottom" : "@other"));
        return texts;
    }

    // In order of creation, so the newest screen is last and a growing size shows that one was
    // made.
    QList<HostedScreen*> made;
};

TEST_F(MedicinalSupplyHostingTest, WithoutALoginTheLoginScreenComesFirstYetTheListLoads)
{
    ASSERT_TRUE(openListing());
    ASSERT_TRUE(login());
    // The exact list also says that the listing's content is not lying underneath the login view.
    EXPECT_EQ(shown(), QList<QWidget*>{login()->view()});
    EXPECT_EQ(selectedTab(), "account");
    // The gate covers what is shown, not what is loaded: one request has gone out although the
    // login screen is in front.
    EXPECT_EQ(http.requestCount(), 1);
    EXPECT_EQ(screen->dataArray().size(), 10);
    // The bottom bar stays in front of the hosted screen.
    EXPECT_EQ(View::subviews(screen->view()).last(), ui().view_tab);
}

TEST_F(MedicinalSupplyHostingTest, TheLoginGateGuardsTheListingAndPublishingTabs)
{
    const struct {
        const char* name;
        bool loggedIn;
        const char* isRegister;
        void (MedicinalSupply::*tab)();
        const char* toast;  // empty: none
        const char* content;  // "listing", "login", "form", "registration"
        const char* selected;
    } cases[] = {
        {"logged out, publishing", false, "0", &MedicinalSupply::mediTrading_click, "功能受限，请先登录！@bottom",
         "login", "account"},
        {"logged out, listing", false, "0", &MedicinalSupply::mediSupply_click, "功能受限，请先登录！@bottom", "login",
         "account"},
        {"logged out after the registration screen", false, "1", &MedicinalSupply::mediSupply_click,
         "功能受限，请先登录！@bottom", "registration", "account"},
        {"logged out, account", false, "0", &MedicinalSupply::myAccount_click, "", "login", "account"},
        {"logged in, publishing", true, "0", &MedicinalSupply::mediTrading_click, "", "form", "buy_Sale"},
        {"logged in, listing", true, "1", &MedicinalSupply::mediSupply_click, "", "listing", "supply"},
        {"logged in, account", true, "0", &MedicinalSupply::myAccount_click, "", "login", "account"},
    };
    for (const auto& c : cases) {
        // The login state is set before opening, because opening already chooses between the login
        // screen and the listing.
        setLoggedIn(c.loggedIn);
        answersShown = 0;
        ASSERT_TRUE(openListing()) << c.name;
        // Written after opening and right before the tab is pressed, so the press finds the value
        // of this case.
        UserDefaults::standardUserDefaults()->setString(c.isRegister, SettingsKeys::isRegister);
        // Toasts still up from an earlier case or from opening would be counted among those of the
        // press.
        for (Toast* t : Toast::visibleToasts())
            delete t;
        // The registration case compares against this count: a press must make exactly one new
        // screen.
        const int made0 = int(made.size());
        (screen->*c.tab)();
        EXPECT_EQ(toastTexts(), c.toast[0] ? QStringList{c.toast} : QStringList{}) << c.name;
        // With no content, front is null and the comparisons below fail cleanly, where last() on
        // an empty list would be invalid.
        QWidget* front = shown().isEmpty() ? nullptr : shown().last();
        const QString content = c.content;
        if (content == "listing")
            EXPECT_EQ(front, ui().view_content) << c.name;
        else if (content == "login")
            EXPECT_EQ(front, login()->view()) << c.name;
        else if (content == "form")
            EXPECT_EQ(front, form()->view()) << c.name;
        else {
            // This has to be an ASSERT, since the next lines read made.last() and would otherwise
            // look at an older screen.
            ASSERT_EQ(made.size(), made0 + 1) << c.name;
            EXPECT_EQ(made.last()->nibName(), "userRegister");
            EXPECT_EQ(front, made.last()->view()) << c.name;
            EXPECT_EQ(View::superview(ui().view_content), nullptr) << c.name;
        }
        EXPECT_EQ(selectedTab().toStdString(), std::string(c.selected)) << c.name;
        EXPECT_EQ(View::subviews(screen->view()).last(), ui().view_tab) << c.name;
    }
}

TEST_F(MedicinalSupplyHostingTest, ThePublishingTabRunsTheFormsSetUpEachTimeAndACategoryChangeReplacesIt)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    EXPECT_EQ(shown(), QList<QWidget*>{ui().view_content});
    // The form exists before its tab is first pressed, though its view is not yet in the root.
    HostedScreen* first = form();
    ASSERT_TRUE(first);
    PointerDrive::tap(ui().buy_Sale, QPoint(50, 15));
    // Taken as a baseline, because loading the view may account for a run of its own. What counts
    // is that the next press adds exactly one.
    const int afterFirst = first->setUps;
    EXPECT_GE(afterFirst, 1);
    screen->mediTrading_click();
    EXPECT_EQ(first->setUps, afterFirst + 1);
    EXPECT_EQ(View::superview(ui().view_content), nullptr);

    PointerDrive::tap(ui().mediSupply, QPoint(50, 8));
    EXPECT_EQ(shown().last(), ui().view_content);
    // Going back to the listing takes the form's view out of the tree.
    EXPECT_EQ(View::superview(first->view()), nullptr);
    screen->goods_click();
    ASSERT_NE(form(), first);
    EXPECT_EQ(form()->nibName(), "MedicinalTrading");
    screen->mediTrading_click();
    EXPECT_EQ(shown().last(), form()->view());
    // The old form's count has not moved, so the last press did not run the set-up of the replaced
    // form.
    EXPECT_EQ(first->setUps, afterFirst + 1);
}

TEST_F(MedicinalSupplyHostingTest, WithoutTheOtherScreensTheListingStandsAlone)
{
    Screens::clear();
    // The registry was emptied as a whole, so the listing's own screens go back in before it is
    // opened.
    registerListingScreens();
    ASSERT_TRUE(openListing());
    EXPECT_EQ(screen->loginView(), nullptr);
    EXPECT_EQ(screen->vc(), nullptr);
    EXPECT_EQ(shown(), QList<QWidget*>{ui().view_content});
    // Nobody is logged in here, yet the listing comes up: with no login screen to show, opening
    // falls back to the list.
    EXPECT_EQ(selectedTab(), "supply");
    screen->myAccount_click();  // shows nothing, takes the listing away
    EXPECT_TRUE(shown().isEmpty());
    setLoggedIn(true);
    screen->mediSupply_click();
    EXPECT_EQ(shown(), QList<QWidget*>{ui().view_content});
}

TEST_F(MedicinalSupplyHostingTest, TheMaterialButtonOpensAndClosesTheSearchPanel)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    const QRectF normal = View::frame(ui().table_med);
    EXPECT_EQ(normal, screen->oldFrame());
    // The normal frame starts at y 45, so the list moves down by 40 and loses 41 in height. Its
    // bottom edge ends 1 higher than before.
    EXPECT_EQ(screen->newFrame(), QRectF(normal.x(), 85, normal.width(), normal.height() - 44 + 3));
    EXPECT_TRUE(View::isHidden(ui().view_search));

    PointerDrive::tap(ui().btn_medicinal, QPoint(70, 22));
    EXPECT_TRUE(screen->showList());
    EXPECT_FALSE(View::isHidden(ui().view_search));
    EXPECT_TRUE(ui().btn_medNameIndicator->isSelected());
    EXPECT_EQ(View::frame(ui().table_med).y(), 85);
    grabWindow("search-panel");

    PointerDrive::tap(ui().btn_medicinal, QPoint(70, 22));
    EXPECT_FALSE(screen->showList());
    EXPECT_TRUE(View::isHidden(ui().view_search));
    EXPECT_FALSE(ui().btn_medNameIndicator->isSelected());
    // Compares the whole frame, so height lost on opening and not given back on closing would
    // show.
    EXPECT_EQ(View::frame(ui().table_med), normal);
}

TEST_F(MedicinalSupplyHostingTest, ADoubleTapTogglesFullScreen)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    const QRectF normal = View::frame(ui().table_med);
    const qreal contentHeight = View::frame(ui().view_content).height();
    auto doubleTap = [this] {
        // Sent to the window, not to a widget, so Qt's own delivery finds the receiver as it would
        // for a user.
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(100, 300));
        pump(50);
    };
    // The listing is not reopened between the passes, so the second one also depends on the first
    // having put everything back.
    for (bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "panel open" : "panel closed");
        if (panelOpen)
            screen->setShowList(true);
        doubleTap();
        ASSERT_EQ(screen->isFullScreen(), 1);
        EXPECT_EQ(View::superview(ui().view_tab), nullptr);
        EXPECT_EQ(View::superview(ui().view_nav), nullptr);
        EXPECT_FALSE(screen->showList());
        EXPECT_EQ(View::frame(ui().view_content).height(), contentHeight + 49);
        // The list fills the content, down to the window's bottom edge.
        EXPECT_EQ(View::frame(ui().table_med), QRectF(normal.x(), 0, normal.width(), contentHeight + 49));
        if (panelOpen)
            grabWindow("full-screen");

        doubleTap();
        ASSERT_EQ(screen->isFullScreen(), 0);
        // The two bars return to different parents: the bottom bar to the root view, the
        // navigation bar to the content.
        EXPECT_EQ(View::superview(ui().view_tab), screen->view());
        EXPECT_EQ(View::superview(ui().view_nav), ui().view_content);
        EXPECT_EQ(View::frame(ui().view_content).height(), contentHeight);
        EXPECT_EQ(View::frame(ui().table_med).y(), 45);
        // Back in its frame, whether or not the panel was open: its end (and
        // "加载更多") stays within the view.
        EXPECT_EQ(View::frame(ui().table_med), normal);
        // Gives the next pass a closed panel, whatever state leaving full screen left it in.
        screen->setShowList(false);
    }
}

// Opening the listing stores nothing: the pull-to-refresh header shows the
// date without writing it over a stale one.
TEST_F(MedicinalSupplyHostingTest, OpeningTheListingWritesNoSetting)
{
    setLoggedIn(true);
    UserDefaults* defaults = UserDefaults::standardUserDefaults();
    const QString stale = QStringLiteral("上次刷新时间: 2020/1/1 08:00");
    defaults->setString(stale, QString::fromLatin1(SettingsKeys::lastRefresh));
    // Puts the stale date on disk before the snapshot, so that opening the listing is the only
    // thing left that could change the file.
    ASSERT_TRUE(defaults->synchronize());
    QFile file(defaults->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ASSERT_TRUE(openListing());
    // Forces out settings still held in memory; otherwise a write made while opening could miss
    // the comparison.
    ASSERT_TRUE(defaults->synchronize());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), QString::fromUtf8(before).toStdString());
    EXPECT_EQ(defaults->stringForKey(QString::fromLatin1(SettingsKeys::lastRefresh)), stale);
    // The header's text is made afresh and not read from the stored setting.
    EXPECT_NE(screen->refreshHeaderView()->lastUpdatedText(), stale);
}

}  // namespace
