/*
 * Drives the login screen through its real widgets against a local HTTP server and checks what it
 * sends, stores and shows. A test shows the screen, queues an answer, fills in the fields, taps,
 * and then waits for the effect: a listing made, an alert or a toast. The stored settings tie the
 * steps together, since the stored mobile number decides whether the login or the account panel
 * appears. The answer must be queued before the tap that asks for it. The registration and
 * password change screens join in where they share the failure handling or are opened from here.
 */
#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/FocusAtToast.h"
#include "tests/support/LogCapture.h"
#include "ui_ModifyPassword.h"
#include "ui_TevrinViewController.h"
#include "ui_userRegister.h"
#include "uikit/SendingState.h"

#include <QLabel>

#include <functional>

namespace {

using Response = TestHttpServer::Response;

// Passes the screen's number check, so a test using it gets as far as the password check or the
// call.
const QString kMobile = QStringLiteral("13912345678");
// The Chinese characters make the request, settings and log checks cover text outside ASCII as
// well.
const QString kPassword = QStringLiteral("Secret-甘草-9");

class LoginScreenTest : public AccountsFixture {
protected:
    // The pump lets pending events run, so that the widgets are laid out and visible before a test
    // clicks them. Callers check the result for null before using it.
    TevrinViewController* showLogin()
    {
        auto* screen = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
        pump();
        return screen;
    }
    // Gives null unless the view holds exactly one subview. Comparing the result with a panel
    // therefore also proves that the other panel was taken out, not merely covered.
    static QWidget* shownPanel(TevrinViewController* screen)
    {
        const QList<QWidget*> subs = View::subviews(screen->view());
        return subs.size() == 1 ? subs.first() : nullptr;
    }
    // Both fields are emptied first, so one screen can serve many cases in a row. The password
    // comes last and was clicked into, which leaves the keyboard there.
    void fillIn(TevrinViewController* screen, const QString& mobile, const QString& password)
    {
        retype(screen->ui().txt_Cellphone, mobile);
        retype(screen->ui().txt_Password, password);
    }
};

TEST_F(LoginScreenTest, ThePanelFollowsTheStoredLogin)
{
    // The absent case has to come first: the later cases write the key and nothing here removes it
    // again.
    const struct {
        std::optional<QString> stored;
        bool account;
    } cases[] = {{std::nullopt, false}, {QStringLiteral(""), false}, {kMobile, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        if (c.stored)
            store(SettingsKeys::mobileRegister, *c.stored);
        // Set to "0" so that the "1" expected below can only come from showing the screen.
        store(SettingsKeys::LoginState, QStringLiteral("0"));
        auto* screen = showLogin();
        ASSERT_NE(screen, nullptr);
        // Shown twice in a row (the way other screens refresh it): the same.
        for (int run = 0; run < 2; ++run) {
            QWidget* expected = c.account ? screen->ui().view_account : screen->ui().view_login;
            EXPECT_EQ(shownPanel(screen), expected);
            EXPECT_TRUE(expected->isVisible());
            if (c.account) {
                EXPECT_EQ(screen->ui().lbl_mobile->text(), kMobile);
            }
            EXPECT_EQ(stored(SettingsKeys::LoginState), QStringLiteral("1"));
            // Prepares the second run of the loop, which must find the same panel, number and
            // state as the first.
            screen->runSetUp();
        }
        EXPECT_EQ(http.requestCount(), 0);
    }
}

TEST_F(LoginScreenTest, ChecksRunInOrderWithAToastAndNoCall)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    // The order of the checks shows in the third case: the number is one digit short and the
    // password is empty, yet the toast is about the number. The others pin down what a valid
    // number is: 129 and 145 are refused as beginnings although the length is right, and a leading
    // space is refused rather than trimmed.
    const struct {
        QString mobile, password, toast;
        bool mobileField;  // which field takes the keyboard
    } cases[] = {
        {QString(), kPassword, QStringLiteral("手机号不能为空！"), true},
        {QStringLiteral("12912345678"), kPassword, QStringLiteral("请输入正确的手机号码！"), true},
        {QStringLiteral("1391234567"), QString(), QStringLiteral("请输入正确的手机号码！"), true},
        {QStringLiteral("14512345678"), kPassword, QStringLiteral("请输入正确的手机号码！"), true},
        {QStringLiteral(" 13912345678"), kPassword, QStringLiteral("请输入正确的手机号码！"), true},
        {kMobile, QString(), QStringLiteral("密码不能为空！"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast.toStdString() + " for " + c.mobile.toStdString());
        // Toasts of the case before would otherwise still be listed, and the comparison below
        // wants exactly one.
        clearToasts();
        fillIn(screen, c.mobile, c.password);
        QLineEdit* field = c.mobileField ? screen->ui().txt_Cellphone : screen->ui().txt_Password;
        // The keyboard starts in the other field and moves before the toast.
        QLineEdit* other = c.mobileField ? screen->ui().txt_Password : screen->ui().txt_Cellphone;
        // After fillIn the keyboard is in the password field, which is already the right one for
        // the last case. Starting from the other field makes sure that the move is really seen.
        other->setFocus();
        ASSERT_EQ(focused(), other);
        FocusAtToast atToast;
        tap(screen->ui().btn_login);
        EXPECT_EQ(toastTexts(), QStringList{c.toast});
        ASSERT_NE(lastToast(), nullptr);
        EXPECT_EQ(lastToast()->position(), Toast::Position::Default);
        EXPECT_EQ(atToast.last(), field);
        EXPECT_TRUE(field->hasFocus());
    }
    // Leaves time for a request sent late by mistake to arrive before the count is read.
    pump(100);
    EXPECT_EQ(http.requestCount(), 0);
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(LoginScreenTest, SendsTheFiveFieldsAndStoresTheLoginOnZero)
{
    // Gives the key a known value, so the check near the end can tell that a login does not turn
    // it to "1".
    store(SettingsKeys::isRegister, QStringLiteral("0"));
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    // Has to exist before the tap, so that the lines logged during the whole call are searched for
    // the password and the access key.
    LogCapture log;
    http.enqueue(Response::text("0"));
    fillIn(screen, kMobile, kPassword);
    tap(screen->ui().btn_login);
    ASSERT_TRUE(http.waitForRequests(1));
    const TestHttpServer::Request r = http.lastRequest();
    EXPECT_EQ(r.target, "/tevrin/api/user.php?action=login");
    // The whole table is compared, so an extra field fails as surely as a missing one. The
    // password is expected exactly as typed.
    EXPECT_EQ(fields(r),
              (Fields{{"platform", "2"},
                      {"authkey", DSTevrin::accessKey()},
                      {"mobile", kMobile},
                      {"passwd", kPassword},
                      {"api", QStringLiteral("登录")}}));

    // The arrival of the request says nothing about its answer. The listing is made after the "0"
    // was accepted, so it is the sign to wait for before looking at the results.
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
    // The check button was left as it came: the login is kept.
    EXPECT_EQ(stored(SettingsKeys::keepLogin), QStringLiteral("1"));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("登录成功！")));
    EXPECT_EQ(lastToast()->position(), Toast::Position::Bottom);
    auto* listing = qobject_cast<RecordingListing*>(frontScreen());
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->presentingViewController(), screen);
    EXPECT_TRUE(listing->view()->isVisible());
    EXPECT_EQ(alert(), nullptr);
    // This screen keeps its panel until it is shown again.
    EXPECT_EQ(shownPanel(screen), screen->ui().view_login);
    // Chooses the panel anew from the stored number, which is now filled, so the account panel
    // takes over.
    screen->runSetUp();
    EXPECT_EQ(shownPanel(screen), screen->ui().view_account);
    EXPECT_EQ(stored(SettingsKeys::isRegister), QStringLiteral("0"));

    // The password went neither to the settings file nor to the log.
    EXPECT_FALSE(settingsFile().contains(kPassword.toUtf8()));
    // Not even the name of the key may be in the file, so an entry with an empty or altered
    // password would fail too.
    EXPECT_FALSE(settingsFile().contains("passwd"));
    EXPECT_FALSE(log.joined().contains(kPassword)) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(DSTevrin::accessKey()));
    // A second listing made a moment later would show up in this time.
    pump(100);
    EXPECT_EQ(RecordingListing::made, 1);
}

TEST_F(LoginScreenTest, ARefusalShowsTheFailureAlertAndStoresNothing)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    // Codes 1 to 4 have texts of their own. The blank in " 2" is ignored, so it gives the text for
    // 2, while an unknown code such as "7" is shown as it came and an empty answer gives an empty
    // message.
    const struct {
        QByteArray body;
        QString message;
    } cases[] = {
        {"1", QStringLiteral("手机号码或密码为空！")},
        {" 2", QStringLiteral("手机号码格式错误！")},
        {"3", QStringLiteral("手机号码或密码错误！")},
        {"4", QStringLiteral("当前账户不允许登录！")},
        {"7", QStringLiteral("7")},
        {"error", QStringLiteral("error")},
        {"", QString()},
        {"<html><body>500</body></html>", QStringLiteral("<html><body>500</body></html>")},
    };
    // Filled in once for all cases: every refusal must leave both fields as they were, or the next
    // tap would stop at the checks and send nothing.
    fillIn(screen, kMobile, kPassword);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        http.enqueue(Response::text(c.body, c.body.startsWith('<') ? 500 : 200));
        tap(screen->ui().btn_login);
        WAIT_UNTIL(alert() != nullptr);
        EXPECT_EQ(alert()->title(), QStringLiteral("登录失败"));
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_EQ(alert()->numberOfButtons(), 1);
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), QStringLiteral("确定"));
        EXPECT_EQ(screen->str(), c.message);
        // The alert must be gone before the next case, whose wait for an alert would otherwise be
        // met at once by this old one.
        tap(alert()->cancelButton());
        EXPECT_EQ(AlertView::visibleAlerts().size(), 0);
        // Asks for the key itself, because an empty number written by mistake would look the same
        // as none when read as text.
        EXPECT_FALSE(storedKey(SettingsKeys::mobileRegister));
        EXPECT_EQ(shownPanel(screen), screen->ui().view_login);
        EXPECT_EQ(screen->ui().txt_Cellphone->text(), kMobile);
        EXPECT_EQ(screen->ui().txt_Password->text(), kPassword);
    }
    EXPECT_EQ(RecordingListing::made, 0);
}

// On each account screen: a failed call (the transfer, or an answer with an
// error status that carries no refusal code, a "0" included) shows the
// failure toast once and stores nothing; a refusal code under an error
// status is the screen's refusal alert.
TEST_F(LoginScreenTest, EachAccountScreenSaysWhenItsCallFailed)
{
    // An empty number makes the login screen open on its login panel. It also compares equal to
    // the null QString() expected after each failure.
    store(SettingsKeys::mobileRegister, QString());
    const struct {
        const char* name;
        // Opening is put off until the loop reaches the entry, so the screens come up one after
        // another. The three classes have nothing in common here but a button that sends, and that
        // is what is returned, with valid fields already filled in.
        std::function<QAbstractButton*()> open;
        QString refusal4;  // the alert's message for "4" under 403
    } screens[] = {
        {"login",
         [this]() -> QAbstractButton* {
             auto* s = showLogin();
             fillIn(s, kMobile, kPassword);
             return s->ui().btn_login;
         },
         QStringLiteral("当前账户不允许登录！")},
        {"registration",
         [this]() -> QAbstractButton* {
             auto* s = showScreen<userRegister>(QStringLiteral("userRegister"));
             pump();
             retype(s->ui().txt_userName, kMobile);
             retype(s->ui().txt_psd, kPassword);
             retype(s->ui().txt_rePsd, kPassword);
             return s->ui().btn_register;
         },
         QStringLiteral("当前系统设置为不允许注册！")},
        {"password change",
         [this]() -> QAbstractButton* {
             auto* s = showScreen<ModifyPassword>(QStringLiteral("ModifyPassword"));
             pump();
             retype(s->ui().txt_oldPsd, kPassword);
             retype(s->ui().txt_newPsd, QStringLiteral("new-1"));
             retype(s->ui().txt_rePsd, QStringLiteral("new-1"));
             return s->ui().btn_modify;
         },
         QStringLiteral("4")},
    };
    // Each answer begins with "0", the code for success, so a screen that looked at the body alone
    // would take it for one.
    const struct {
        const char* name;
        Response response;
    } failures[] = {
        {"cut short", Response::truncated("0 and more")},
        {"0 with status 500", Response::text("0", 500)},
        {"0 with status 502", Response::text("0\n", 502)},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        QAbstractButton* send = screen.open();
        ASSERT_NE(send, nullptr);
        QByteArray key;  // the same call is sent again under its first key
        for (const auto& f : failures) {
            SCOPED_TRACE(f.name);
            clearToasts();
            // Requests add up over the whole test, so the wait is counted from here: the first
            // failure waits for request 1, the second finds 1 and waits for 2.
            const int before = http.requestCount();
            http.enqueue(f.response);
            tap(send);
            ASSERT_TRUE(http.waitForRequests(before + 1));
            const QByteArray sentKey = http.lastRequest().header("Idempotency-Key");
            EXPECT_FALSE(sentKey.isEmpty());
            // The first failure supplies the key and so matches itself; the second and third are
            // the ones that prove it is reused. The variable starts empty again for the next
            // screen.
            if (key.isEmpty())
                key = sentKey;
            EXPECT_EQ(sentKey, key);
            WAIT_EQ(toastTexts().size(), 1);
            // The wait above ends at the first toast; this gives a second one the time to appear.
            pump(100);
            // The request went out and no readable answer came: it may
            // have been done.
            EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("发送结果未知，请稍后重试")});
            EXPECT_EQ(alert(), nullptr);
            EXPECT_EQ(stored(SettingsKeys::mobileRegister), QString());
            EXPECT_EQ(stored(SettingsKeys::passwd), QString());
            EXPECT_EQ(RecordingListing::made, 0);
        }
        clearToasts();
        // An error status again, but with a refusal code in the body, so the alert must win over
        // the toast. Login and registration have a text for 4; the password change shows the bare
        // code.
        http.enqueue(Response::text("4", 403));
        tap(send);
        WAIT_UNTIL(alert() != nullptr);
        EXPECT_EQ(alert()->message(), screen.refusal4);
        EXPECT_TRUE(toastTexts().isEmpty());
        dismissAlert();
        EXPECT_EQ(RecordingListing::made, 0);
    }
}

TEST_F(LoginScreenTest, WhatIsStoredIsWhatTheAcceptedCallCarried)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    // Keeps the call unanswered until releaseHeld, which gives the test time to change the fields
    // meanwhile.
    http.enqueue(Response::hold());
    fillIn(screen, kMobile, kPassword);
    tap(screen->ui().btn_login);
    WAIT_EQ(http.heldCount(), 1);
    // Edited while the call runs.
    retype(screen->ui().txt_Cellphone, QStringLiteral("18612345678"));
    retype(screen->ui().txt_Password, QStringLiteral("other"));
    ASSERT_TRUE(http.releaseHeld(Response::text("0")));
    WAIT_EQ(RecordingListing::made, 1);
    // Reading the field again on success would store 18612345678, a number the server never
    // accepted.
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
}

TEST_F(LoginScreenTest, ASecondTapWhileTheCallRunsDoesNothing)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    fillIn(screen, kMobile, kPassword);

    // A call that fails in transfer shows the failure toast, no alert; the
    // button works again.
    http.enqueue(Response::truncated("0 and more"));
    tap(screen->ui().btn_login);
    ASSERT_TRUE(http.waitForRequests(1));
    // The request has arrived by now, but the screen may not have noticed the broken answer yet.
    WAIT_UNTIL(!screen->isCalling());
    EXPECT_EQ(alert(), nullptr);
    ASSERT_NE(lastToast(), nullptr);
    EXPECT_EQ(lastToast()->text(), QStringLiteral("发送结果未知，请稍后重试"));
    // The counts below start from here: the held call makes it one more, and the login at the end
    // two more.
    const int afterFailure = http.requestCount();

    EXPECT_TRUE(screen->ui().btn_login->isEnabled());
    EXPECT_FALSE(SendingState::isSending(screen->ui().btn_login));

    // While the call runs the button shows it is sending: disabled, with
    // its spinner; the fields stay readable.
    http.enqueue(Response::hold());
    tap(screen->ui().btn_login);
    // Checked without a wait: the button has to be blocked by the time the tap returns, not when
    // the server gets the request.
    EXPECT_FALSE(screen->ui().btn_login->isEnabled());
    ASSERT_TRUE(SendingState::isSending(screen->ui().btn_login));
    EXPECT_TRUE(SendingState::spinner(screen->ui().btn_login)->isAnimating());
    EXPECT_TRUE(screen->ui().txt_Cellphone->isEnabled());
    WAIT_EQ(http.heldCount(), 1);
    grabWindow(QStringLiteral("sending"));
    // A tap requires the button to be visible, not enabled, so these clicks do go to the disabled
    // button and must come to nothing.
    tap(screen->ui().btn_login);
    tap(screen->ui().btn_login);
    pump(200);
    EXPECT_EQ(http.requestCount(), afterFailure + 1);
    // A refusal ends the call as well, and must give the button back just as the failed transfer
    // did.
    ASSERT_TRUE(http.releaseHeld(Response::text("3")));
    WAIT_UNTIL(alert() != nullptr);
    EXPECT_TRUE(screen->ui().btn_login->isEnabled());
    EXPECT_FALSE(SendingState::isSending(screen->ui().btn_login));
    dismissAlert();

    http.enqueue(Response::text("0"));
    tap(screen->ui().btn_login);
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(http.requestCount(), afterFailure + 2);
    pump(200);
    EXPECT_EQ(RecordingListing::made, 1);
}

TEST_F(LoginScreenTest, LogoutEmptiesTheFieldsAndTheStoredNumber)
{
    store(SettingsKeys::mobileRegister, kMobile);
    store(SettingsKeys::isRegister, QStringLiteral("1"));
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(shownPanel(screen), screen->ui().view_account);
    // Set directly instead of typed, because the fields belong to the login panel, which is not
    // shown now and cannot be clicked.
    screen->ui().txt_Cellphone->setText(kMobile);
    screen->ui().txt_Password->setText(kPassword);
    // Showing the screen has put "1" here, so the "0" goes in afterwards. It must survive the
    // logout, and is checked before runSetUp, which writes "1" again.
    store(SettingsKeys::LoginState, QStringLiteral("0"));

    tap(screen->ui().btn_logout);
    EXPECT_EQ(shownPanel(screen), screen->ui().view_login);
    EXPECT_TRUE(screen->ui().txt_Cellphone->text().isEmpty());
    EXPECT_TRUE(screen->ui().txt_Password->text().isEmpty());
    // Logout writes an empty number and does not remove the key. The comparison below cannot tell
    // the two apart, since a null string equals an empty one.
    EXPECT_TRUE(storedKey(SettingsKeys::mobileRegister));
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), QStringLiteral(""));
    EXPECT_EQ(stored(SettingsKeys::LoginState), QStringLiteral("0"));
    EXPECT_EQ(stored(SettingsKeys::isRegister), QStringLiteral("1"));
    screen->runSetUp();
    EXPECT_EQ(shownPanel(screen), screen->ui().view_login);
    EXPECT_EQ(http.requestCount(), 0);
}

TEST_F(LoginScreenTest, TheCheckButtonTogglesTheLoginState)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    // Ticked from the start: a login made without touching it is kept.
    ASSERT_TRUE(screen->ui().btn_select->isSelected());
    // Taking the tick away stores "1" and setting it stores "0". Showing the screen has already
    // left "1", so it is the second tap that proves the button writes the value.
    tap(screen->ui().btn_select);
    EXPECT_FALSE(screen->ui().btn_select->isSelected());
    EXPECT_EQ(stored(SettingsKeys::LoginState), QStringLiteral("1"));
    tap(screen->ui().btn_select);
    EXPECT_TRUE(screen->ui().btn_select->isSelected());
    EXPECT_EQ(stored(SettingsKeys::LoginState), QStringLiteral("0"));
}

TEST_F(LoginScreenTest, RegistrationAndBackNestTheScreens)
{
    auto* login = showLogin();
    ASSERT_NE(login, nullptr);
    tap(login->ui().btn_register);
    EXPECT_EQ(stored(SettingsKeys::isRegister), QStringLiteral("1"));
    const QList<QWidget*> subs = View::subviews(login->view());
    ASSERT_EQ(subs.size(), 1);
    auto* reg = qobject_cast<userRegister*>(ViewController::controllerOfView(subs.first()));
    ASSERT_NE(reg, nullptr);
    EXPECT_TRUE(reg->ui().txt_userName->isVisible());

    // Going back does not uncover the first login screen. A new one is put inside the
    // registration's view, which itself stays in the first one's view, so all three remain nested.
    tap(reg->ui().btn_back);
    EXPECT_EQ(stored(SettingsKeys::isRegister), QStringLiteral("0"));
    const QList<QWidget*> inner = View::subviews(reg->view());
    ASSERT_EQ(inner.size(), 1);
    auto* fresh = qobject_cast<TevrinViewController*>(ViewController::controllerOfView(inner.first()));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, login);
    EXPECT_EQ(shownPanel(fresh), fresh->ui().view_login);
    EXPECT_TRUE(fresh->ui().txt_Cellphone->isVisible());
    EXPECT_EQ(View::superview(reg->view()), login->view());
}

TEST_F(LoginScreenTest, ThePasswordChangeOpensFromTheAccountPanelAndCancelReturns)
{
    // Must be stored before the screen is shown, as the button for the password change is on the
    // account panel.
    store(SettingsKeys::mobileRegister, kMobile);
    auto* login = showLogin();
    ASSERT_NE(login, nullptr);
    tap(login->ui().btn_modify);
    const QList<QWidget*> subs = View::subviews(login->view());
    ASSERT_EQ(subs.size(), 1);
    auto* change = qobject_cast<ModifyPassword*>(ViewController::controllerOfView(subs.first()));
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->ui().txt_oldPsd->isVisible());

    tap(change->ui().btn_back);
    const QList<QWidget*> inner = View::subviews(change->view());
    ASSERT_EQ(inner.size(), 1);
    auto* fresh = qobject_cast<TevrinViewController*>(ViewController::controllerOfView(inner.first()));
    ASSERT_NE(fresh, nullptr);
    // The new screen picks its panel and number from the settings, which a cancelled change has
    // left alone.
    EXPECT_EQ(shownPanel(fresh), fresh->ui().view_account);
    EXPECT_EQ(fresh->ui().lbl_mobile->text(), kMobile);
    EXPECT_TRUE(fresh->ui().lbl_mobile->isVisible());
}

TEST_F(LoginScreenTest, FieldsHideThePasswordAndAskForDigits)
{
    auto* screen = showLogin();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->ui().txt_Password->echoMode(), QLineEdit::Password);
    // The hint asks an input method for digits but does not filter what is typed, so the number
    // check is still needed.
    EXPECT_TRUE(screen->ui().txt_Cellphone->inputMethodHints() & Qt::ImhDigitsOnly);
    EXPECT_FALSE(screen->ui().txt_Cellphone->placeholderText().isEmpty());
    EXPECT_FALSE(screen->ui().txt_Password->placeholderText().isEmpty());
    // Return goes on to the password.
    type(screen->ui().txt_Cellphone, QStringLiteral("139"));
    ASSERT_TRUE(screen->ui().txt_Cellphone->hasFocus());
    QTest::keyClick(screen->ui().txt_Cellphone, Qt::Key_Return);
    EXPECT_FALSE(screen->ui().txt_Cellphone->hasFocus());
    EXPECT_TRUE(screen->ui().txt_Password->hasFocus());
}

}  // namespace
