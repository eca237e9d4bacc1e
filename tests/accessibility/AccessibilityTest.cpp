// Every screen as a screen reader and a keyboard user meet it: each control
// visible has a name and a role, and Tab walks the controls in the order of
// the layout, top to bottom and left to right.

#include "accounts/AccountScreens.h"
#include "accounts/TevrinViewController.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingScreens.h"
#include "listing/MedicinalSupply.h"
#include "listing/MedicinalSupplyDetail.h"
#include "listing/MedicinalSupplyHeader.h"
#include "listing/MedicinalSupplyItem.h"
#include "platform/overlays/ActionSheet.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/PickerView.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "publishing/ComboPickerView.h"
#include "publishing/DropDownList.h"
#include "publishing/MedicinalTrading.h"
#include "publishing/PublishingScreens.h"
#include "shell/TevrinModel.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/AccessibilityCheck.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"
#include "ui_MedicinalTrading.h"
#include "ui_TevrinViewController.h"
#include "uikit/ActivityView.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTest>

namespace {

// Builds one post as the server sends it. The id is worked into the name, so postRecord(3) is
// "当归3" and a test can tell from a row's name which post it shows. The mobile field holds two
// numbers parted by a space, which is what gives a row two dial buttons.
QJsonObject postRecord(int id)
{
    return QJsonObject{
        {"id", id},
        {"name", QStringLiteral("当归%1").arg(id)},
        {"standard", QStringLiteral("统货")},
        {"origin", QStringLiteral("甘肃")},
        {"quantity", QStringLiteral("5.0")},
        {"unit", QStringLiteral("吨")},
        {"price", QStringLiteral("45元/公斤")},
        {"province", QStringLiteral("甘肃")},
        {"contact", QStringLiteral("王先生")},
        {"mobile", QStringLiteral("13812345678 13900000002")},
        {"deadline", QStringLiteral("30")},
        {"posttime", QStringLiteral("2026-12-18 09:30")},
        {"address", QStringLiteral("甘肃省岷县")},
        {"company", QStringLiteral("岷县药材公司")},
        {"telephone", QStringLiteral("0932-5551234")},
    };
}

// Base of the tests here: it registers the screens, answers the calls they make from a local
// server and keeps the helpers that question Qt's accessibility interfaces. A test picks the login
// state first, then shows a screen, waits for its content and only then checks names, roles and
// Tab order.
class AccessibilityTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Screens::clear();
        registerListingScreens();
        registerPublishingScreens();
        registerAccountScreens();
        // The default answers: a target without "AjaxServices" gets the plain text "1", any other
        // gets the same ten posts whatever page or search it asks for. A test that needs a held
        // call or a refusal sets its own handler after its screen is up.
        http.setHandler([](const TestHttpServer::Request& request) {
            if (!request.target.contains("AjaxServices"))
                return TestHttpServer::Response::text("1");
            QJsonArray posts;
            // Ids run from 1, so row n counted from 0 shows "当归" followed by n + 1. The check of
            // the rows' order relies on this.
            for (int id = 1; id <= 10; ++id)
                posts.append(postRecord(id));
            return TestHttpServer::Response::json(
                QJsonDocument(QJsonObject{{"result", posts}, {"total", 25}}).toJson(QJsonDocument::Compact));
        });
    }

    // Alerts and sheets are dismissed here because a failed ASSERT leaves a test at once, before
    // the lines that would close them. This comes ahead of the base class's own teardown.
    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (ActionSheet* sheet : ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(1, false);
        ScreenFixture::TearDown();
        Screens::clear();
    }

    // Switches the login state through the stored mobileRegister value alone, without any login
    // call. Call it before showing a screen: the same TevrinViewController comes up with its login
    // panel or its account panel depending on it.
    static void setLoggedIn(bool loggedIn)
    {
        UserDefaults::standardUserDefaults()->setString(loggedIn ? QStringLiteral("13912345678") : QString(),
                                                        QString::fromLatin1(SettingsKeys::mobileRegister));
    }

    // The listing with its first page of posts on the screen.
    void openListing()
    {
        setLoggedIn(true);
        listing = showScreen<MedicinalSupply>(QStringLiteral("MedicinalSupply"));
        // A failed ASSERT returns from this helper only, not from the test that called it. That is
        // why each caller checks listing again before using it.
        ASSERT_TRUE(listing);
        // Two separate waits: the posts arrive over HTTP first, and the table has cells to look up
        // only after it has laid them out.
        WAIT_EQ(listing->dataArray().size(), 10);
        WAIT_UNTIL(!listing->ui().table_med->visibleCells().isEmpty());
        pump(50);
    }

    // What the whole window offers now: no control without a name or a
    // role, no Tab step against the layout.
    void expectAccessible(const char* what, QWidget* root = nullptr)
    {
        // Without a root the checks cover the whole window. A root narrows the four checks, while
        // the Tab order is still set for the window as a whole.
        if (!root)
            root = window;
        pump(20);
        window->orderTabsByLayout();  // as every Tab does first
        // The helpers return one line per offending control, so an empty list is a pass and a
        // failure prints the culprits themselves.
        const QStringList unnamed = AccessibilityCheck::unnamedControls(root);
        EXPECT_TRUE(unnamed.isEmpty()) << what << ": controls without a name:\n"
                                       << unnamed.join(QLatin1Char('\n')).toStdString();
        const QStringList unroled = AccessibilityCheck::controlsWithoutRole(root);
        EXPECT_TRUE(unroled.isEmpty()) << what << ": controls without a role:\n"
                                       << unroled.join(QLatin1Char('\n')).toStdString();
        // Guards the next check: with no Tab stop at all there would be nothing out of order, and
        // that check would pass without having tested anything.
        EXPECT_FALSE(AccessibilityCheck::tabOrder(root).isEmpty()) << what << ": Tab reaches nothing";
        const QStringList against = AccessibilityCheck::tabOrderAgainstLayout(root);
        EXPECT_TRUE(against.isEmpty()) << what << ": Tab runs against the layout:\n"
                                       << against.join(QLatin1Char('\n')).toStdString() << "\nthe order: "
                                       << AccessibilityCheck::tabOrder(root).join(QLatin1String(", ")).toStdString();
    }

    // Asks Qt for the name assistive technology would get, not for the widget's own text. A widget
    // without an interface gives an empty string, so the comparison fails with a message instead
    // of the test crashing.
    static QString nameOf(QWidget* w)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    // The counterpart for roles; NoRole stands for a widget that has no interface.
    static QAccessible::Role roleOf(QWidget* w)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->role() : QAccessible::NoRole;
    }

    // Set by openListing() and null until then. GoogleTest builds a new fixture object for each
    // test, so no pointer is carried over from one test to the next.
    MedicinalSupply* listing = nullptr;
};

TEST_F(AccessibilityTest, TheListingWithItsPostsAnExpandedOneAndTheSearchPanel)
{
    openListing();
    ASSERT_TRUE(listing);
    Ui::MedicinalSupply& ui = listing->ui();
    TableView* table = ui.table_med;
    expectAccessible("the listing");

    // A post's cell: a list item named by its material, its dial buttons by
    // the numbers they dial, its expand button by what it does.
    auto* first = qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, 0}));
    // Null when the row has no cell or the cell is of another class; the lines below go through it
    // directly.
    ASSERT_TRUE(first);
    EXPECT_EQ(roleOf(first), QAccessible::ListItem);
    EXPECT_EQ(nameOf(first), QStringLiteral("当归1"));
    QList<Button*> dials = first->ui().txt_mobile->findChildren<Button*>(QStringLiteral("dial"));
    // Two buttons for the two numbers in the record's mobile field. The size is asserted because
    // dials[0] and dials[1] are read next.
    ASSERT_EQ(dials.size(), 2);
    EXPECT_EQ(nameOf(dials[0]), QStringLiteral("拨打 13812345678"));
    EXPECT_EQ(nameOf(dials[1]), QStringLiteral("拨打 13900000002"));
    Button* expand = first->ui().showBtn;
    EXPECT_EQ(nameOf(expand), QStringLiteral("展开详情"));

    // Pressed as a screen reader presses it: the post opens.
    QAccessibleInterface* press = QAccessible::queryAccessibleInterface(expand);
    // A control can have a name and a role and still offer no actions, so both pointers are
    // checked before the press.
    ASSERT_TRUE(press && press->actionInterface());
    press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Opening row 0 makes whichOpen() 1, not 0, so its value cannot be compared with a row index
    // as it stands.
    WAIT_EQ(listing->whichOpen(), 1);
    // The cell is looked up again because the table may show the row with another cell once the
    // post is open; the earlier pointer is not relied on.
    first = qobject_cast<MedicinalSupplyItem*>(table->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(nameOf(first->ui().showBtn), QStringLiteral("收起详情"));
    expectAccessible("an expanded post");

    // The search panel and the drop-down list of names searched before.
    PointerDrive::tap(ui.btn_medicinal, QPoint(70, 22));
    // The tap on the title button must have opened the panel, or the fields checked next would not
    // be on screen.
    ASSERT_TRUE(listing->showList());
    EXPECT_EQ(nameOf(ui.txt_medicinalName), QStringLiteral("药材名称"));
    EXPECT_EQ(nameOf(ui.btn_delete), QStringLiteral("清除"));
    expectAccessible("the search panel");
    ui.txt_medicinalName->setText(QStringLiteral("当归"));
    listing->btn_search_click();
    // An absolute count: the listing's first page was request 1, so this search is request 2. It
    // also makes "当归" a name searched before, which the drop-down list needs in order to have a
    // row.
    WAIT_EQ(http.requestCount(), 2);
    // The field gets a name that has not been searched, so that finding the chosen name in it
    // later shows that the press put it there.
    ui.txt_medicinalName->setText(QStringLiteral("黄芪"));
    listing->setShowList(true);
    pump();
    PointerDrive::tap(ui.txt_medicinalName, QPoint(20, 15));
    // The list view may not exist yet or may exist hidden, so the pointer is tested before its
    // visibility. Its rows are waited for separately.
    WAIT_UNTIL(listing->listView() && !View::isHidden(listing->listView()));
    WAIT_UNTIL(listing->listView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    TableViewCell* earlier = listing->listView()->cellForRowAtIndexPath(IndexPath{0, 0});
    EXPECT_EQ(roleOf(earlier), QAccessible::ListItem);
    EXPECT_FALSE(nameOf(earlier).isEmpty());
    // Compared with the label's own text, so the test does not depend on which earlier name stands
    // first.
    EXPECT_EQ(nameOf(earlier), earlier->textLabel()->text());
    expectAccessible("the drop-down list of earlier names");
    // A screen reader's press on a name searches it, as a tap does.
    const QString chosen = earlier->textLabel()->text();
    // Taken just before the press, so the wait asks for one request more than whatever has been
    // sent so far.
    const int before = http.requestCount();
    QAccessible::queryAccessibleInterface(earlier)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(http.waitForRequests(before + 1));
    EXPECT_EQ(ui.txt_medicinalName->text(), chosen);
    // The choice must reach both places that show the searched name: the field in the panel and
    // the button that opens the panel.
    EXPECT_EQ(ui.btn_medicinal->title(Button::State::Normal), chosen);

    // The tab bar's pictures are named after their tabs.
    EXPECT_EQ(nameOf(ui.supply), QStringLiteral("行情"));
    EXPECT_EQ(nameOf(ui.buy_Sale), QStringLiteral("发布"));
    EXPECT_EQ(nameOf(ui.account), QStringLiteral("我的"));
    EXPECT_EQ(roleOf(ui.supply), QAccessible::PageTab);
    // The selected state, too, has to reach the accessibility interface: set for the tab being
    // shown and clear for another one.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(ui.supply)->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(ui.account)->state().selected);
}

TEST_F(AccessibilityTest, ThePostHeaderAndDetailViewsNameTheirDialButtonsByTheNumber)
{
    QVariantMap info = postRecord(4).toVariantMap();
    // One number replaces the record's two, because each of these views is searched for a single
    // button called "btn_dial".
    info.insert(QStringLiteral("mobile"), QStringLiteral("13812345678"));
    auto* header = new MedicinalSupplyHeader(QRectF(0, 0, 320, 150));
    header->setInfo(info);
    auto* detail = new MedicinalSupplyDetail;
    detail->setInfo(info);
    View::addSubview(window, header);
    View::addSubview(window, detail);
    // Placed after setInfo(), keeping the height the detail has by then. The header ends at y =
    // 150 and the detail starts at 160, so the two do not overlap and top to bottom has one clear
    // meaning for the Tab check.
    View::setFrame(detail, QRectF(0, 160, 320, View::frame(detail).height()));
    // Qt leaves a widget hidden when it is put into a window that is already visible, until show()
    // is called on it.
    header->show();
    detail->show();
    auto dialOf = [](QWidget* view) { return view->findChild<Button*>(QStringLiteral("btn_dial")); };
    ASSERT_TRUE(dialOf(header) && dialOf(detail));
    EXPECT_EQ(nameOf(dialOf(header)), QStringLiteral("拨打 13812345678"));
    // The two views dial different fields of the same record: the header the mobile number, the
    // detail the telephone.
    EXPECT_EQ(nameOf(dialOf(detail)), QStringLiteral("拨打 0932-5551234"));
    expectAccessible("the post header and detail");
}

TEST_F(AccessibilityTest, TheDropDownList)
{
    auto* list = new DropDownList(QRectF(20, 40, 200, 31));
    list->setList({QStringLiteral("公斤"), QStringLiteral("吨")});
    View::addSubview(window, list);
    list->show();
    // The rows exist only some time after the list has dropped down, hence the pump here and the
    // wait for row 1 further on.
    list->dropdown();
    pump(50);
    EXPECT_FALSE(nameOf(list->textField()).isEmpty());
    EXPECT_EQ(roleOf(list->listView()), QAccessible::List);
    WAIT_UNTIL(list->listView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    TableViewCell* row = list->listView()->cellForRowAtIndexPath(IndexPath{0, 1});
    EXPECT_FALSE(nameOf(row).isEmpty());
    EXPECT_EQ(nameOf(row), row->textLabel()->text());
    expectAccessible("the drop-down list");
}

TEST_F(AccessibilityTest, TheDialSheetAnAlertAToastAndTheLoadingOverlay)
{
    openListing();
    ASSERT_TRUE(listing);
    auto* first = qobject_cast<MedicinalSupplyItem*>(listing->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(first);
    Button* dial = first->ui().txt_mobile->findChild<Button*>(QStringLiteral("dial"));
    ASSERT_TRUE(dial);
    PointerDrive::tap(dial, QPoint(12, 12));
    // Asserted, not just expected, because first() on an empty list is not allowed.
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    EXPECT_EQ(roleOf(sheet), QAccessible::Dialog);
    // The title carries the number of the button that was tapped; findChild() gave the first of
    // the row's two.
    EXPECT_EQ(nameOf(sheet), QStringLiteral("拨打:13812345678?"));
    expectAccessible("the dial sheet");
    sheet->dismissWithClickedButtonIndex(1, false);
    // The sheet must be gone before the alert opens, otherwise the check of the whole window would
    // take in both.
    WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());

    auto* alert
        = new AlertView(QStringLiteral("提示"), QStringLiteral("手机号码格式不正确"), nullptr, QStringLiteral("确定"));
    alert->show();
    EXPECT_EQ(roleOf(alert), QAccessible::AlertMessage);
    EXPECT_EQ(nameOf(alert), QStringLiteral("提示"));
    EXPECT_EQ(nameOf(alert->cancelButton()), QStringLiteral("确定"));
    expectAccessible("an alert");
    alert->dismissWithClickedButtonIndex(0, false);
    WAIT_UNTIL(AlertView::visibleAlerts().isEmpty());

    Toast* toast = Toast::show(QStringLiteral("发布成功！"), Toast::Position::Bottom);
    ASSERT_TRUE(toast);
    // The toast is plain text with nothing to operate, so its role and name are read directly and
    // the window is not checked again for it.
    EXPECT_EQ(roleOf(toast), QAccessible::StaticText);
    EXPECT_EQ(nameOf(toast), QStringLiteral("发布成功！"));

    // A sort shows the loading overlay until its answer, which is held.
    http.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Response::hold(); });
    // The sort goes out after the holding handler is in place; with an immediate answer the
    // overlay could be gone before it is looked at.
    listing->btn_sortSale_click();
    ActivityView* overlay = listing->activityView();
    ASSERT_TRUE(overlay);
    WAIT_UNTIL(overlay->isVisible());
    EXPECT_EQ(roleOf(overlay->activityIndicator()), QAccessible::Animation);
    // The spinner has a name of its own, shorter than the overlay's text "载入中，请稍候...".
    EXPECT_EQ(nameOf(overlay->activityIndicator()), QStringLiteral("载入中"));
    expectAccessible("the loading overlay");
}

TEST_F(AccessibilityTest, ThePublishingFormAndItsPicker)
{
    setLoggedIn(true);
    auto* form = showScreen<MedicinalTrading>(QStringLiteral("MedicinalTrading"));
    ASSERT_TRUE(form);
    pump(50);
    Ui::MedicinalTrading& ui = form->ui();
    // Fields are named by their row labels, whatever their placeholders say.
    EXPECT_EQ(nameOf(ui.txt_contact), QStringLiteral("联系人"));
    EXPECT_EQ(nameOf(ui.txt_medCellphone), QStringLiteral("手机"));
    // A choice button reads its choice; what it chooses is its description.
    EXPECT_EQ(nameOf(ui.btn_unit), QStringLiteral("公斤"));
    // Name and description are kept apart: the name changes with the choice, here "公斤", while the
    // description goes on saying what is being chosen.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui.btn_unit)->text(QAccessible::Description),
              QStringLiteral("单位"));
    expectAccessible("the publishing form");
    // Tab from the last field reaches the send button below the fold and
    // slides it into sight.
    ui.txt_company->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui.txt_company, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ui.btn_sendMessage);
    // The button's own geometry is relative to its parent inside the scroll view, so its corner is
    // mapped to the window before it is compared with the window's rectangle.
    const QRect send(ui.btn_sendMessage->mapTo(window, QPoint(0, 0)), ui.btn_sendMessage->size());
    EXPECT_TRUE(window->rect().contains(send)) << send.y();
    // Undoes what the Tab step left behind. With the focus dropped and the form scrolled back to
    // its top, the tap on the province button starts from the same position as on a fresh form.
    ui.btn_sendMessage->clearFocus();
    ui.scroll_detail->setContentOffset(QPointF(0, 0));

    PointerDrive::tap(ui.btn_province, QPoint(10, 10));
    ASSERT_TRUE(form->comboPickerView());
    PickerView* wheel = form->comboPickerView()->pickerView();
    WAIT_UNTIL(wheel->isVisible());
    EXPECT_EQ(roleOf(wheel), QAccessible::SpinBox);
    EXPECT_EQ(nameOf(wheel), QStringLiteral("省份"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(wheel);
    // The expected value is the title the data source gives for the selected row, so the test
    // holds whichever province the wheel starts on.
    EXPECT_EQ(iface->text(QAccessible::Value),
              wheel->dataSource()->pickerViewTitleForRow(wheel, wheel->selectedRowInComponent(0), 0));
    // The comparison above would also hold if both texts were empty; this rules that out.
    EXPECT_FALSE(iface->text(QAccessible::Value).isEmpty());
    expectAccessible("the form with the picker open");
}

TEST_F(AccessibilityTest, TheAccountScreens)
{
    setLoggedIn(false);
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_TRUE(login);
    pump(50);
    EXPECT_EQ(nameOf(login->ui().txt_Cellphone), QStringLiteral("手机号"));
    EXPECT_EQ(nameOf(login->ui().txt_Password), QStringLiteral("密码"));
    expectAccessible("the login panel");
    PointerDrive::tap(login->ui().btn_register, QPoint(10, 10));
    // The registration's fields appear as a result of the tap. Waiting for one that belongs to it
    // keeps the check from running on the login panel again.
    WAIT_UNTIL(login->view()->findChild<QLineEdit*>(QStringLiteral("txt_rePsd")));
    pump(50);
    expectAccessible("the registration");

    // The same screen class shown a second time, now with a stored number, so it comes up with the
    // account panel.
    setLoggedIn(true);
    auto* account = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_TRUE(account);
    pump(50);
    expectAccessible("the account panel");
    PointerDrive::tap(account->ui().btn_modify, QPoint(10, 10));
    WAIT_UNTIL(account->view()->findChild<QLineEdit*>(QStringLiteral("txt_oldPsd")));
    pump(50);
    expectAccessible("the password change");
}

TEST_F(AccessibilityTest, TabKeysWalkTheListingInTheOrderOfItsLayout)
{
    openListing();
    ASSERT_TRUE(listing);
    // The tab bar and the cells were put in after the bar at the top.
    QList<QWidget*> visited;
    // Real key presses, each sent to the widget that has the focus, or to the window while none
    // has. Sixteen is only an upper limit: the loop ends at the first widget met twice.
    for (int n = 0; n < 16; ++n) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : window, Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        if (visited.contains(QApplication::focusWidget()))
            break;  // round again
        visited << QApplication::focusWidget();
    }
    // At least nine different stops are required, so a Tab that gets stuck on a few controls
    // cannot pass for a correct order.
    ASSERT_GT(visited.size(), 8);
    EXPECT_EQ(visited.first(), listing->ui().btn_goods);
    // Checks the order the keys really took, where expectAccessible() goes by the order the helper
    // works out.
    const QStringList against = AccessibilityCheck::orderAgainstLayout(window, visited);
    EXPECT_TRUE(against.isEmpty()) << against.join(QLatin1Char('\n')).toStdString();

    // A fresh listing presented over it, as after a post: Tab stays on the
    // screen in front.
    auto* fresh = qobject_cast<MedicinalSupply*>(Screens::create(QStringLiteral("MedicinalSupply")));
    ASSERT_TRUE(fresh);
    listing->presentModalViewController(fresh, false);
    WAIT_EQ(fresh->dataArray().size(), 10);
    pump(50);
    for (int n = 0; n < 30; ++n) {
        QWidget* from = QApplication::focusWidget();
        // Presses 6, 13, 20 and 27 go backwards and the other 26 forwards, so both directions are
        // tried against the covered screen.
        QTest::keyClick(from ? from : window, n % 7 == 6 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        // In Qt a widget is not its own ancestor, so the focus must be on a control inside the
        // view, not on the view itself.
        EXPECT_TRUE(fresh->view()->isAncestorOf(QApplication::focusWidget()))
            << QApplication::focusWidget()->objectName().toStdString() << " of the covered screen";
    }
}

TEST_F(AccessibilityTest, TabAndSpaceWorkTheLoginPanelInTheOrderOfItsLayout)
{
    setLoggedIn(false);
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_TRUE(login);
    pump(50);
    QStringList visited;
    for (int n = 0; n < 5; ++n) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : window, Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        visited << QApplication::focusWidget()->objectName();
    }
    // Object names are compared so that a failure prints the whole path taken. All five stops are
    // listed, so an extra or skipped control shows up as well.
    EXPECT_EQ(visited, (QStringList{"txt_Cellphone", "txt_Password", "btn_select", "btn_login", "btn_register"}));
    // The focus is on btn_register after the fifth Tab, so one step back must land on btn_login.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), login->ui().btn_login);
    grabWindow("login-button-focused");

    // Space presses the button Tab reached: "保持登录状态" toggles.
    login->ui().btn_select->setFocus(Qt::TabFocusReason);
    // The state before the key is remembered instead of assumed, so the test works whether the box
    // starts checked or not.
    const bool kept = login->ui().btn_select->isSelected();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(login->ui().btn_select);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->state().checked, kept);
    QTest::keyClick(login->ui().btn_select, Qt::Key_Space);
    EXPECT_NE(login->ui().btn_select->isSelected(), kept);
    // state() is asked for anew after the key, which shows that the interface follows the button
    // and not a value taken earlier.
    EXPECT_EQ(box->state().checked, !kept);
    // A tap still leaves the field editing.
    login->ui().txt_Cellphone->setFocus(Qt::TabFocusReason);
    PointerDrive::tap(login->ui().btn_select, QPoint(10, 10));
    EXPECT_TRUE(login->ui().txt_Cellphone->hasFocus());
}

}  // namespace

namespace {

// Tab on each tab of the listing: the screen's own controls from top to
// bottom, then the bottom bar; never a bar button or a control of a screen
// not shown between two of the screen's controls.
TEST_F(AccessibilityTest, TabWalksEachScreenTopToBottomWithTheBottomBarAfterIt)
{
    openListing();
    ASSERT_TRUE(listing);
    Ui::MedicinalSupply& ui = listing->ui();
    const QList<QWidget*> bar = {ui.supply, ui.buy_Sale, ui.account};
    // One entry per tab: a label for failure messages, which also picks the expected list below,
    // and the call that brings the tab up. The lambdas capture by reference and are run inside
    // this test only.
    const struct {
        const char* what;
        std::function<void()> show;
    } tabs[] = {
        {"publishing", [&] { listing->mediTrading_click(); }},
        {"account", [&] { listing->myAccount_click(); }},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.what);
        t.show();
        pump(50);
        QList<QWidget*> visited;
        // Forty is well above the longest round expected, the publishing tab's 14 controls and 3
        // bar buttons. The loop normally ends at the first stop met twice.
        for (int n = 0; n < 40; ++n) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : window, Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now);
            if (visited.contains(now))
                break;
            visited << now;
        }
        // One round, read from the screen's first stop after the bar.
        const qsizetype n = visited.size();
        // The walk starts wherever the focus happened to be, so it is turned to begin at the first
        // non-bar stop that follows a bar button. For example b, bar, bar, bar, a has a at i = 4
        // with a bar button before it and becomes a, b, bar, bar, bar. Adding n - 1 before the
        // modulo lets i = 0 look back at the last stop.
        for (qsizetype i = 0; i < n; ++i) {
            if (!bar.contains(visited.at(i)) && bar.contains(visited.at((i + n - 1) % n))) {
                std::rotate(visited.begin(), visited.begin() + i, visited.end());
                break;
            }
        }
        QStringList names;
        for (QWidget* w : visited)
            names << w->objectName();
        const std::string order = names.join(QStringLiteral(", ")).toStdString();
        // Every stop is shown, and the bar's three come together at one end.
        for (QWidget* w : visited)
            EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString() << " in " << order;
        QList<qsizetype> at;
        for (QWidget* b : bar)
            at << visited.indexOf(b);
        // indexOf() gives -1 for a bar button that Tab never reached.
        ASSERT_FALSE(at.contains(-1)) << order;
        // Sorted because only the bar's place is checked here, not the order within it. With 17
        // stops the three positions must be 14, 15 and 16.
        std::sort(at.begin(), at.end());
        EXPECT_EQ(at, (QList<qsizetype>{n - 3, n - 2, n - 1})) << order;
        // The screen's own stops in the order of its layout.
        QStringList own;
        for (QWidget* w : visited)
            if (!bar.contains(w))
                own << w->objectName();
        if (QLatin1String(t.what) == QLatin1String("publishing")) {
            // The complete list in layout order, so a control added to the form, removed from it
            // or moved has to be changed here too.
            EXPECT_EQ(own,
                      (QStringList{"btn_sale", "txt_medName", "txt_medStandards", "txt_medPlace", "txt_medAmount",
                                   "btn_unit", "txt_medPrice", "btn_province", "txt_contact", "txt_medTelephone",
                                   "txt_medCellphone", "txt_medAddress", "txt_company", "btn_sendMessage"}));
        } else {
            EXPECT_EQ(own, (QStringList{"btn_modify", "btn_logout"}));
        }
    }
}

}  // namespace

namespace {

// Every interface below iface, depth first, in the order assistive
// technology walks them.
void collect(QAccessibleInterface* iface, QList<QAccessibleInterface*>* out)
{
    // Each child is appended before its own children, so a container always precedes its content.
    // The starting interface itself is not put into the list.
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        // An interface may give null for a child; it is skipped so that the walk goes on with the
        // next one.
        if (!child)
            continue;
        out->append(child);
        collect(child, out);
    }
}

// What a screen reader is told of the listing: the posts' rows from top to
// bottom as the list's items, each bottom-bar tab once, each shown control
// with a name and a role.
TEST_F(AccessibilityTest, AScreenReaderReadsTheRowsInOrderAndEachTabOnce)
{
    openListing();
    ASSERT_TRUE(listing);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_TRUE(root);
    QList<QAccessibleInterface*> all;
    collect(root, &all);

    // The rows: list items of the post list, top to bottom, in the order of
    // the posts.
    QList<QAccessibleInterface*> rows;
    // List items alone are not enough, since other lists can have them too: the row must also be
    // shown and lie inside the post table.
    for (QAccessibleInterface* i : all)
        if (i->role() == QAccessible::ListItem && !i->state().invisible
            && listing->ui().table_med->isAncestorOf(qobject_cast<QWidget*>(i->object())))
            rows << i;
    // With fewer than three rows the order would hardly be tested.
    ASSERT_GE(rows.size(), 3);
    for (qsizetype n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE(n);
        // contains() lets a row's name hold more than the material. It also means "当归1" would
        // match "当归10", so the comparison of positions below is needed as well.
        EXPECT_TRUE(rows.at(n)->text(QAccessible::Name).contains(QStringLiteral("当归%1").arg(n + 1)))
            << rows.at(n)->text(QAccessible::Name).toStdString();
        if (n > 0) {
            // A strictly greater top edge: two rows at the same height would fail too.
            EXPECT_GT(rows.at(n)->rect().top(), rows.at(n - 1)->rect().top());
        }
    }

    // The bar: three tabs, each once, named in Chinese.
    QStringList tabs;
    for (QAccessibleInterface* i : all) {
        auto* w = qobject_cast<QWidget*>(i->object());
        if (!w || !listing->ui().view_tab->isAncestorOf(w) || i->state().invisible)
            continue;
        // Both roles are collected, so a tab offered once as a tab and again as a button would
        // appear twice in the list and fail the comparison.
        if (i->role() == QAccessible::Button || i->role() == QAccessible::PageTab)
            tabs << i->text(QAccessible::Name);
    }
    // Comparing the whole list checks the names, the left-to-right order and that there is no
    // duplicate, all at once.
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("行情"), QStringLiteral("发布"), QStringLiteral("我的")}));

    // Every control shown has a name with Chinese or digits in it, and a role.
    static const QRegularExpression readable(QStringLiteral("[\\x{4e00}-\\x{9fff}0-9]"));
    for (QAccessibleInterface* i : all) {
        auto* w = qobject_cast<QWidget*>(i->object());
        // Limited to shown widgets that Tab can reach; labels and plain containers need no name
        // here.
        if (!w || i->state().invisible || !w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        EXPECT_NE(i->role(), QAccessible::NoRole) << w->objectName().toStdString();
        // A name made only of Latin letters, such as an object name passed through, does not match
        // and is reported.
        EXPECT_TRUE(i->text(QAccessible::Name).contains(readable))
            << w->objectName().toStdString() << ": " << i->text(QAccessible::Name).toStdString();
    }
}

}  // namespace

namespace {

// From the keyboard: the dial button reached by Tab opens its sheet with
// Space; Escape closes it and the focus is back on that button, as after a
// server's refusal the focus is back on the button that sent.
TEST_F(AccessibilityTest, AfterASheetOrAlertTheFocusIsBackOnItsOpener)
{
    openListing();
    ASSERT_TRUE(listing);
    auto* first = qobject_cast<MedicinalSupplyItem*>(listing->ui().table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(first);
    Button* dial = first->ui().txt_mobile->findChild<Button*>(QStringLiteral("dial"));
    ASSERT_TRUE(dial);
    dial->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(dial->hasFocus());
    QTest::keyClick(dial, Qt::Key_Space);
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    // The focus has to leave the button before Escape is sent, because the key goes to whatever
    // has the focus at that moment.
    WAIT_UNTIL(!dial->hasFocus());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
    WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
    // Waited for separately from the sheet's closing, as the focus may return a little later.
    WAIT_UNTIL(dial->hasFocus());

    setLoggedIn(false);
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_TRUE(login);
    pump(50);
    // Set once the login screen is up, so it answers the login call, for which "3" leads to an
    // alert.
    http.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Response::text("3"); });
    login->ui().txt_Cellphone->setText(QStringLiteral("13912345678"));
    login->ui().txt_Password->setText(QStringLiteral("wrong"));
    Button* send = login->ui().btn_login;
    send->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send, Qt::Key_Space);
    WAIT_UNTIL(!AlertView::visibleAlerts().isEmpty());
    AlertView* alert = AlertView::visibleAlerts().first();
    // The alert's button must have taken the focus first; only then does the last wait show the
    // focus travelling back to the login button.
    WAIT_UNTIL(alert->cancelButton()->hasFocus());
    QTest::keyClick(alert->cancelButton(), Qt::Key_Space);
    WAIT_UNTIL(AlertView::visibleAlerts().isEmpty());
    WAIT_UNTIL(send->hasFocus());
}

}  // namespace
