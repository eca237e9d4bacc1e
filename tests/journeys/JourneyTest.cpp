// A user's whole way through the program, against tevrin-server in its own
// process, through the real widgets: register, browse, search (the name
// offered again), sort both ways, page to the end, pull to refresh, expand a
// post and dial, publish a post and find it, change the password, log out,
// log in with the new one.

#include "tests/journeys/JourneyFixture.h"

#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/MedicinalSupply.h"
#include "listing/MedicinalSupplyItem.h"
#include "platform/overlays/ActionSheet.h"
#include "platform/views/Button.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/TableView.h"
#include "publishing/MedicinalTrading.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"
#include "ui_ModifyPassword.h"
#include "ui_TevrinViewController.h"
#include "ui_userRegister.h"
#include "uikit/ActivityView.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QSet>
#include <QStyleHints>

namespace {

using UserInput::retype;
using UserInput::tap;

// Upper limit, not a fixed pause: the waits that use it end as soon as their condition holds. It
// is for steps that need an answer from the server; plain WAIT_UNTIL serves changes inside the
// client.
constexpr int kServerWaitMs = 15000;

// Helpers shared by both journeys, working on the window and delegate that launch() sets up.
// Registering, publishing, changing the password and logging in each bring a new listing to the
// front, so a MedicinalSupply pointer taken before such a step is stale for the checks after it.
// The tests fetch it again with listingInFront().
class Journey : public JourneyFixture {
protected:
    // The listing in front once it shows its first answer, with no overlay.
    MedicinalSupply* listingInFront()
    {
        // Holds what the latest poll found. On a timeout the failure is recorded but the pointer
        // is still returned: null if another kind of screen is in front, or a listing that is
        // still empty or covered. A list that is rightly empty also runs into the timeout.
        MedicinalSupply* listing = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Looked up again on every poll, because the front-most screen can change while
                // waiting. The null check on the next line has to come first, as front() gives
                // null for a screen of another type.
                listing = front<MedicinalSupply>();
                return listing && !listing->dataArray().isEmpty() && !overlayOn(listing);
            },
            kServerWaitMs));
        return listing;
    }

    static bool overlayOn(TevrinModel* screen)
    {
        // An activity view that exists but is attached elsewhere, or to nothing, does not count as
        // an overlay; it must sit directly in this screen's own view.
        return screen->activityView() && View::superview(screen->activityView()) == screen->view();
    }

    static Ui::MedicinalSupply& ui(MedicinalSupply* s) { return s->ui(); }

    static MedicinalSupplyItem* cell(MedicinalSupply* s, int row)
    {
        // Rows are looked up in section 0. The cast passes a null cell through and also gives null
        // for a cell of another class, so callers check the result before using it.
        return qobject_cast<MedicinalSupplyItem*>(ui(s).table_med->cellForRowAtIndexPath(IndexPath{0, row}));
    }

    // The material names in the rows the table shows now, top to bottom.
    static QStringList shownNames(MedicinalSupply* s)
    {
        QStringList names;
        // Covers just the rows in view, so the tests check dataArray() separately for posts that
        // are loaded but scrolled out. Cells that are not MedicinalSupplyItem are skipped.
        for (TableViewCell* c : ui(s).table_med->visibleCells())
            if (auto* item = qobject_cast<MedicinalSupplyItem*>(c))
                names.append(item->ui().lbl_name->text());
        return names;
    }

    // Taps and waits for the list to answer anew (the answer count grows).
    void tapAndWaitForList(MedicinalSupply* s, QWidget* button)
    {
        // The counter is connected before the tap, so an answer that arrives while the tap is
        // still being handled is counted too.
        int shown = 0;
        auto c = QObject::connect(s, &MedicinalSupply::listShown, s, [&] { ++shown; });
        // A failed ASSERT leaves this helper, not the test that called it; the test then carries
        // on with its next statement.
        ASSERT_TRUE(tap(button)) << button->objectName().toStdString() << " is not shown";
        // Both halves are needed. Right after the tap the overlay may not be up yet, so its
        // absence alone proves nothing, and an answer can be counted while the overlay still
        // covers the list.
        WAIT_UNTIL_MS(shown > 0 && !overlayOn(s), kServerWaitMs);
        QObject::disconnect(c);
        pump();
    }

    // No two taps make a double tap on the list.
    static void pauseBetweenTaps() { pump(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }

    // Scrolls the list so that its footer is in sight, as a flick would.
    static void scrollToFooter(MedicinalSupply* s)
    {
        TableView* table = ui(s).table_med;
        // The largest useful offset is the content height less the visible height: content of 1200
        // in a table 400 high gives 800. Content of 300 would give -100, which qMax turns into 0,
        // so a short list stays at its top.
        const qreal bottom = qMax<qreal>(0, table->contentSize().height() - table->height());
        table->setContentOffset(QPointF(0, bottom));
        pump(50);
    }

    void expectToast(const QString& text)
    {
        // The toasts are cleared once the text is found, so that a later wait for the same text
        // cannot be met by this one.
        WAIT_UNTIL_MS(toastTexts().contains(text), kServerWaitMs);
        clearToasts();
    }

    static QString stored(const char* key)
    {
        // A key that is missing and one that holds an empty text look alike to the callers, since
        // QString() compares equal to an empty string.
        return UserDefaults::standardUserDefaults()->stringForKey(QLatin1String(key));
    }
};

TEST_F(Journey, FromRegistrationToLoggingInWithTheChangedPassword)
{
    // Writes by their owner, as the server does by default: the post and
    // the password change go with the session of the login.
    ServerProcess server;
    ASSERT_TRUE(server.start(
        {QStringLiteral("--seed"), QStringLiteral("60"), QStringLiteral("--writes"), QStringLiteral("owner")}))
        << server.log().toStdString();
    useServer(server.baseUrl(), server.marketUrl());
    const QString mobile = QStringLiteral("13712345678");
    const QString first = QStringLiteral("Erste-1");
    const QString second = QStringLiteral("Zweite-2");

    // Start-up: nobody is logged in, the account tab shows the login panel.
    launch();
    auto* root = front<MedicinalSupply>();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root, app->viewController());
    auto* login = qobject_cast<TevrinViewController*>(root->loginView());
    ASSERT_NE(login, nullptr);
    WAIT_UNTIL(login->ui().view_login->isVisible());
    EXPECT_TRUE(ui(root).account->isSelected());
    EXPECT_FALSE(ui(root).view_content->isVisible());
    grabWindow(QStringLiteral("start"));

    // Register.
    ASSERT_TRUE(tap(login->ui().btn_register));
    auto* reg = nestedIn<userRegister>(login);
    ASSERT_NE(reg, nullptr);
    ASSERT_TRUE(reg->ui().txt_userName->isVisible());
    retype(reg->ui().txt_userName, mobile);
    retype(reg->ui().txt_psd, first);
    retype(reg->ui().txt_rePsd, first);
    ASSERT_TRUE(tap(reg->ui().btn_register));
    expectToast(QStringLiteral("注册成功！"));

    // Browse: a fresh listing in front, with the supply posts of page 1.
    MedicinalSupply* listing = listingInFront();
    ASSERT_NE(listing, nullptr);
    ASSERT_NE(listing, root);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);
    EXPECT_TRUE(ui(listing).view_content->isVisible());
    EXPECT_TRUE(ui(listing).supply->isSelected());
    EXPECT_EQ(ui(listing).btn_medicinal->title(Button::State::Normal), MedicinalSupply::kAllMaterials);
    EXPECT_EQ(listing->dataArray().size(), 10);
    EXPECT_FALSE(shownNames(listing).isEmpty());
    EXPECT_EQ(ui(listing).table_med->tableFooterView(), listing->loadMoreView());
    grabWindow(QStringLiteral("browse"));

    // Search a material: every row shows it.
    const QString material = QStringLiteral("黄芪");
    ASSERT_TRUE(tap(ui(listing).btn_medicinal));
    WAIT_UNTIL(ui(listing).txt_medicinalName->isVisible());
    ASSERT_TRUE(tap(ui(listing).txt_medicinalName));
    UserInput::type(ui(listing).txt_medicinalName, material);
    tapAndWaitForList(listing, ui(listing).btn_search);
    EXPECT_EQ(ui(listing).btn_medicinal->title(Button::State::Normal), material);
    EXPECT_FALSE(ui(listing).txt_medicinalName->isVisible());  // the search panel closed
    ASSERT_FALSE(listing->dataArray().isEmpty());
    for (const MedicinalPost& p : listing->dataArray())
        EXPECT_EQ(p.name, material);
    for (const QString& shown : shownNames(listing))
        EXPECT_EQ(shown, material);

    // The name is offered again when the field is entered; choosing it
    // searches again.
    ASSERT_TRUE(tap(ui(listing).btn_medicinal));
    WAIT_UNTIL(ui(listing).txt_medicinalName->isVisible());
    ASSERT_TRUE(tap(ui(listing).txt_medicinalName));
    WAIT_UNTIL(listing->listView() && listing->listView()->isVisible());
    TableView* drop = listing->listView();
    ASSERT_EQ(drop->numberOfRowsInSection(0), 1);
    WAIT_UNTIL(drop->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(drop->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel()->text(), material);
    grabWindow(QStringLiteral("history"));
    ui(listing).txt_medicinalName->clear();
    tapAndWaitForList(listing, drop->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(ui(listing).txt_medicinalName->text(), material);
    EXPECT_FALSE(drop->isVisible());
    for (const MedicinalPost& p : listing->dataArray())
        EXPECT_EQ(p.name, material);

    // Back to all materials, then sort by time (newest first) and by
    // urgency (soonest expiry first).
    ASSERT_TRUE(tap(ui(listing).btn_medicinal));
    WAIT_UNTIL(ui(listing).btn_all->isVisible());
    tapAndWaitForList(listing, ui(listing).btn_all);
    ASSERT_TRUE(tap(ui(listing).btn_medicinal));  // closes the panel
    WAIT_UNTIL(!ui(listing).btn_all->isVisible());
    ASSERT_TRUE(ui(listing).btn_sortTime->isVisible());
    EXPECT_FALSE(ui(listing).btn_sortSale->isVisible());
    tapAndWaitForList(listing, ui(listing).btn_sortTime);
    EXPECT_FALSE(ui(listing).btn_sortTime->isVisible());
    ASSERT_TRUE(ui(listing).btn_sortSale->isVisible());
    EXPECT_EQ(ui(listing).btn_sortSale->title(Button::State::Normal), QStringLiteral("按急售排序"));
    ASSERT_GE(listing->dataArray().size(), 2);
    for (qsizetype i = 1; i < listing->dataArray().size(); ++i)
        EXPECT_GE(listing->dataArray().at(i - 1).posttime, listing->dataArray().at(i).posttime) << i;
    const auto expiry = [](const MedicinalPost& p) {
        return QDateTime::fromString(p.posttime, QStringLiteral("yyyy-MM-dd HH:mm")).addDays(p.deadline.toInt());
    };
    tapAndWaitForList(listing, ui(listing).btn_sortSale);
    EXPECT_TRUE(ui(listing).btn_sortTime->isVisible());
    EXPECT_FALSE(ui(listing).btn_sortSale->isVisible());
    for (qsizetype i = 1; i < listing->dataArray().size(); ++i)
        EXPECT_LE(expiry(listing->dataArray().at(i - 1)), expiry(listing->dataArray().at(i))) << i;

    // Page to the end with the load-more footer.
    int pages = 1;
    while (ui(listing).table_med->tableFooterView() == listing->loadMoreView() && pages < 20) {
        scrollToFooter(listing);
        Button* more = listing->loadMoreView();
        EXPECT_EQ(more->title(Button::State::Normal), QStringLiteral("加载更多"));
        tapAndWaitForList(listing, more);
        ++pages;
    }
    ASSERT_GE(pages, 2);
    EXPECT_EQ(ui(listing).table_med->tableFooterView(), nullptr);
    QSet<int> ids;
    for (const MedicinalPost& p : listing->dataArray())
        ids.insert(p.id);
    EXPECT_EQ(ids.size(), listing->dataArray().size());  // the pages do not overlap
    EXPECT_EQ((listing->dataArray().size() + 9) / 10, pages);
    scrollToFooter(listing);
    grabWindow(QStringLiteral("end"));

    // Pull to refresh with a real drag from the top: page 1 again.
    TableView* table = ui(listing).table_med;
    table->setContentOffset(QPointF(0, 0));
    pump(50);
    pauseBetweenTaps();
    int shown = 0;
    QObject::connect(listing, &MedicinalSupply::listShown, listing, [&] { ++shown; });
    const int pull = PointerDrive::dragPast(RefreshTableHeaderView::kTriggerDistance + 5, table->height());
    PointerDrive::drag(table, QPoint(160, 40), QPoint(160, 40 + pull));
    WAIT_UNTIL_MS(shown == 1, kServerWaitMs);
    WAIT_UNTIL(!listing->isReloading() && !overlayOn(listing));
    WAIT_EQ(listing->refreshHeaderView()->state(), RefreshTableHeaderView::State::Normal);
    EXPECT_EQ(listing->dataArray().size(), 10);
    EXPECT_EQ(table->tableFooterView(), listing->loadMoreView());
    WAIT_EQ(table->contentOffset().y(), 0.0);

    // Expand the first post and dial its first mobile number.
    pauseBetweenTaps();
    MedicinalSupplyItem* item = cell(listing, 0);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(View::isHidden(item->ui().detailView));
    ASSERT_TRUE(tap(item->ui().showBtn));
    item = cell(listing, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(View::isHidden(item->ui().detailView));
    EXPECT_EQ(item->ui().lbl_medAddress->text(), listing->dataArray().first().address);
    grabWindow(QStringLiteral("expanded"));
    const QList<QWidget*> mobileRows = View::subviews(item->ui().txt_mobile);
    ASSERT_FALSE(mobileRows.isEmpty());
    const QString number = qobject_cast<QLabel*>(mobileRows.first())->text();
    ASSERT_FALSE(number.isEmpty());
    auto* dial = qobject_cast<Button*>(View::subviews(mobileRows.first()).value(0));
    ASSERT_NE(dial, nullptr);
    pauseBetweenTaps();
    openedUrls.clear();
    ASSERT_TRUE(tap(dial));
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    EXPECT_EQ(sheet->title(), QStringLiteral("拨打:%1?").arg(number));
    WAIT_EQ(sheet->panel()->geometry().bottom(), 479);  // slid in
    ASSERT_TRUE(tap(sheet->buttonAtIndex(0)));
    WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
    WAIT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first().toString().toStdString(), (QStringLiteral("tel:") + number).toStdString());

    // Publish a purchase request through the form of the publish tab.
    ASSERT_TRUE(tap(ui(listing).buy_Sale));
    auto* form = qobject_cast<MedicinalTrading*>(listing->vc());
    ASSERT_NE(form, nullptr);
    WAIT_UNTIL(form->view()->isVisible());
    EXPECT_TRUE(ui(listing).buy_Sale->isSelected());
    const QString name = QStringLiteral("川贝母") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    ASSERT_TRUE(tap(form->ui().btn_sale));
    retype(form->ui().txt_medName, name);
    retype(form->ui().txt_contact, QStringLiteral("王先生"));
    retype(form->ui().txt_medCellphone, QStringLiteral("13912345678"));
    retype(form->ui().txt_medAddress, QStringLiteral("四川省成都市荷花池药材市场"));
    QTest::mouseClick(form->ui().btn_sendMessage, Qt::LeftButton);
    expectToast(QStringLiteral("发布成功！"));
    EXPECT_EQ(stored(SettingsKeys::contact), QStringLiteral("王先生"));
    EXPECT_EQ(stored(SettingsKeys::mobile), QStringLiteral("13912345678"));

    // The fresh listing finds it among the purchase requests, newest first.
    MedicinalSupply* fresh = listingInFront();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, listing);
    listing = fresh;
    tapAndWaitForList(listing, ui(listing).btn_goods);
    EXPECT_TRUE(ui(listing).btn_buyGoogs->isVisible());
    tapAndWaitForList(listing, ui(listing).btn_sortTime);
    ASSERT_FALSE(listing->dataArray().isEmpty());
    EXPECT_EQ(listing->dataArray().first().name, name);
    ASSERT_NE(cell(listing, 0), nullptr);
    EXPECT_EQ(cell(listing, 0)->ui().lbl_name->text(), name);
    EXPECT_EQ(cell(listing, 0)->ui().lbl_contact->text(), QStringLiteral("王先生"));
    grabWindow(QStringLiteral("published"));

    // Change the password from the account tab.
    ASSERT_TRUE(tap(ui(listing).account));
    auto* account = qobject_cast<TevrinViewController*>(listing->loginView());
    ASSERT_NE(account, nullptr);
    WAIT_UNTIL(account->ui().view_account->isVisible());
    EXPECT_EQ(account->ui().lbl_mobile->text(), mobile);
    ASSERT_TRUE(tap(account->ui().btn_modify));
    auto* change = nestedIn<ModifyPassword>(account);
    ASSERT_NE(change, nullptr);
    retype(change->ui().txt_oldPsd, first);
    retype(change->ui().txt_newPsd, second);
    retype(change->ui().txt_rePsd, second);
    ASSERT_TRUE(tap(change->ui().btn_modify));
    expectToast(QStringLiteral("密码修改成功！"));
    fresh = listingInFront();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, listing);
    listing = fresh;

    // Log out: the login panel, nothing stored.
    ASSERT_TRUE(tap(ui(listing).account));
    account = qobject_cast<TevrinViewController*>(listing->loginView());
    ASSERT_NE(account, nullptr);
    WAIT_UNTIL(account->ui().btn_logout->isVisible());
    ASSERT_TRUE(tap(account->ui().btn_logout));
    WAIT_UNTIL(account->ui().view_login->isVisible());
    EXPECT_FALSE(account->ui().view_account->isVisible());
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), QString());
    EXPECT_TRUE(account->ui().txt_Cellphone->text().isEmpty());

    // The old password is refused; the new one logs in.
    retype(account->ui().txt_Cellphone, mobile);
    retype(account->ui().txt_Password, first);
    ASSERT_TRUE(tap(account->ui().btn_login));
    WAIT_UNTIL_MS(alert() != nullptr, kServerWaitMs);
    EXPECT_EQ(alert()->title(), QStringLiteral("登录失败"));
    EXPECT_EQ(alert()->message(), QStringLiteral("手机号码或密码错误！"));
    ASSERT_TRUE(tap(alert()->cancelButton()));
    WAIT_UNTIL(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), QString());
    retype(account->ui().txt_Password, second);
    ASSERT_TRUE(tap(account->ui().btn_login));
    expectToast(QStringLiteral("登录成功！"));
    fresh = listingInFront();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, listing);
    listing = fresh;
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);
    ASSERT_TRUE(tap(ui(listing).account));
    account = qobject_cast<TevrinViewController*>(listing->loginView());
    ASSERT_NE(account, nullptr);
    WAIT_UNTIL(account->ui().view_account->isVisible());
    EXPECT_EQ(account->ui().lbl_mobile->text(), mobile);
    grabWindow(QStringLiteral("logged-in"));
}

// The client's calls through nginx in front of two servers on one store,
// as a deployment runs them: register, browse, publish and find the post,
// log out and log in. The proxy hands the calls to both servers in turn.
TEST_F(Journey, ThroughAProxyInFrontOfTwoServers)
{
    // Start order matters: the second server needs the database URL of the first, and the proxy
    // needs the base URLs of both. Being locals, they are destroyed in reverse, the proxy first
    // and the server that was seeded last.
    ServerProcess first;
    ASSERT_TRUE(first.start({QStringLiteral("--seed"), QStringLiteral("40")})) << first.log().toStdString();
    ServerProcess second;
    ASSERT_TRUE(second.start({QStringLiteral("--database"), first.databaseUrl()})) << second.log().toStdString();
    NginxProcess proxy;
    ASSERT_TRUE(proxy.start({first.baseUrl(), second.baseUrl()})) << proxy.log().toStdString();
    // The market address is joined as plain text, so it relies on the proxy's base URL ending in a
    // slash.
    useServer(proxy.baseUrl(), proxy.baseUrl() + QStringLiteral("AjaxServices/"));
    const QString mobile = QStringLiteral("13812345678");
    const QString password = QStringLiteral("Proxy-1");

    launch();
    auto* root = front<MedicinalSupply>();
    ASSERT_NE(root, nullptr);
    // The first page has come (through the proxy) and the overlay is gone.
    WAIT_UNTIL_MS(!root->dataArray().isEmpty() && !overlayOn(root), kServerWaitMs);
    auto* login = qobject_cast<TevrinViewController*>(root->loginView());
    ASSERT_NE(login, nullptr);
    WAIT_UNTIL(login->ui().view_login->isVisible());
    ASSERT_TRUE(tap(login->ui().btn_register));
    auto* reg = nestedIn<userRegister>(login);
    ASSERT_NE(reg, nullptr);
    retype(reg->ui().txt_userName, mobile);
    retype(reg->ui().txt_psd, password);
    retype(reg->ui().txt_rePsd, password);
    ASSERT_TRUE(tap(reg->ui().btn_register));
    expectToast(QStringLiteral("注册成功！"));

    MedicinalSupply* listing = listingInFront();
    ASSERT_NE(listing, nullptr);
    EXPECT_FALSE(shownNames(listing).isEmpty());

    // Publish a purchase request; the fresh listing finds it, newest first.
    ASSERT_TRUE(tap(ui(listing).buy_Sale));
    auto* form = qobject_cast<MedicinalTrading*>(listing->vc());
    ASSERT_NE(form, nullptr);
    WAIT_UNTIL(form->view()->isVisible());
    const QString name = QStringLiteral("川芎") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    ASSERT_TRUE(tap(form->ui().btn_sale));
    retype(form->ui().txt_medName, name);
    retype(form->ui().txt_contact, QStringLiteral("李女士"));
    retype(form->ui().txt_medCellphone, QStringLiteral("13912345678"));
    retype(form->ui().txt_medAddress, QStringLiteral("安徽省亳州市中药材交易中心"));
    QTest::mouseClick(form->ui().btn_sendMessage, Qt::LeftButton);
    expectToast(QStringLiteral("发布成功！"));
    MedicinalSupply* fresh = listingInFront();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, listing);
    listing = fresh;
    tapAndWaitForList(listing, ui(listing).btn_goods);
    tapAndWaitForList(listing, ui(listing).btn_sortTime);
    ASSERT_FALSE(listing->dataArray().isEmpty());
    // The proxy may send this query to the server that did not take the post, so finding it
    // depends on both working on the same store.
    EXPECT_EQ(listing->dataArray().first().name, name);

    // Log out and in again.
    ASSERT_TRUE(tap(ui(listing).account));
    auto* account = qobject_cast<TevrinViewController*>(listing->loginView());
    ASSERT_NE(account, nullptr);
    WAIT_UNTIL(account->ui().btn_logout->isVisible());
    ASSERT_TRUE(tap(account->ui().btn_logout));
    WAIT_UNTIL(account->ui().view_login->isVisible());
    retype(account->ui().txt_Cellphone, mobile);
    retype(account->ui().txt_Password, password);
    ASSERT_TRUE(tap(account->ui().btn_login));
    expectToast(QStringLiteral("登录成功！"));
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);
    // Also waits until the new listing has its answer, before the proxy's log is read.
    ASSERT_NE(listingInFront(), nullptr);

    // Every call went through the proxy and was answered; both servers
    // answered some.
    const QStringList calls = proxy.accessLog();
    // Each entry is searched for as path, status 200 and a following space, and one matching log
    // line is enough. A call that was logged just with other statuses fails here.
    for (const char* call : {"/tevrin/api/user.php?action=reg 200 ", "/tevrin/api/user.php?action=login 200 ",
                             "/AjaxServices/DuzuVavGetInformation.ashx 200 ",
                             "/AjaxServices/DuzuVavInsertInformation.ashx 200 ", "/tevrin/api/post.php 200 "})
        EXPECT_FALSE(calls.filter(QLatin1String(call)).isEmpty()) << call << "\n" << calls.join(u'\n').toStdString();
    for (const ServerProcess* server : {&first, &second}) {
        // authority() reduces the base URL to host and port, the form in which the log names the
        // server that answered.
        const QString upstream = QUrl(server->baseUrl()).authority();
        EXPECT_FALSE(calls.filter(QLatin1Char(' ') + upstream).isEmpty()) << upstream.toStdString() << "\n"
                                                                          << calls.join(u'\n').toStdString();
    }
}

}  // namespace
