/*
 * Drives the registration screen through its widgets and a test HTTP server, from the local checks
 * to the stored result. A test opens the screen, fills the number and both passwords and taps;
 * input that fails a check ends in a toast with no request, while the rest goes to the server,
 * whose reply body decides between the next screen and an alert. The settings are both input and
 * output here: whether a number key already exists changes the fields sent, and a successful reply
 * writes the number and the update flag. Replies are therefore queued, and settings prepared,
 * before the tap.
 */
#include "accounts/userRegister.h"
#include "platform/views/Button.h"
#include "service/DSTevrin.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/FocusAtToast.h"
#include "ui_userRegister.h"

namespace {

using Response = TestHttpServer::Response;

const QString kMobile = QStringLiteral("15012345678");
// Mixes ASCII and Chinese, so the comparison of the sent fields also covers the encoding of the
// request, and the search of the settings file has to use UTF-8.
const QString kPassword = QStringLiteral("Pass-当归-1");

class RegisterScreenTest : public AccountsFixture {
protected:
    userRegister* showRegister()
    {
        auto* screen = showScreen<userRegister>(QStringLiteral("userRegister"));
        pump();
        return screen;
    }
    void fillIn(userRegister* s, const QString& mobile, const QString& psd, const QString& again)
    {
        retype(s->ui().txt_userName, mobile);
        retype(s->ui().txt_psd, psd);
        retype(s->ui().txt_rePsd, again);
    }
};

TEST_F(RegisterScreenTest, ChecksRunInOrderAndMoveTheKeyboard)
{
    auto* s = showRegister();
    ASSERT_NE(s, nullptr);
    // Each row breaks one rule. 12912345678 has as many digits as the accepted 15012345678, so the
    // number check looks at more than length, and Abc123 against abc123 shows that the passwords
    // are compared with regard to case.
    const struct {
        QString mobile, psd, again, toast;
        int field;  // 0 number, 1 password, 2 confirmation: takes the keyboard
    } cases[] = {
        {QString(), kPassword, kPassword, QStringLiteral("手机号码不能为空！"), 0},
        {QStringLiteral("12912345678"), kPassword, kPassword, QStringLiteral("请输入正确的手机号码！"), 0},
        {kMobile, QString(), kPassword, QStringLiteral("密码不能为空！"), 1},
        {kMobile, kPassword, QString(), QStringLiteral("确认密码不能为空！"), 2},
        {kMobile, QStringLiteral("Abc123"), QStringLiteral("abc123"), QStringLiteral("两次输入的密码不一致！"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        clearToasts();
        fillIn(s, c.mobile, c.psd, c.again);
        QLineEdit* fields[] = {s->ui().txt_userName, s->ui().txt_psd, s->ui().txt_rePsd};
        QLineEdit* field = fields[c.field];
        // Start from another field: the keyboard moves before the toast.
        QLineEdit* start = fields[(c.field + 1) % 3];
        start->setFocus();
        ASSERT_EQ(focused(), start);
        // Set up before the tap so that it sees the toast appear; the field must have the focus at
        // that moment and still have it afterwards.
        FocusAtToast atToast;
        tap(s->ui().btn_register);
        EXPECT_EQ(toastTexts(), QStringList{c.toast});
        ASSERT_NE(lastToast(), nullptr);
        EXPECT_EQ(lastToast()->position(), Toast::Position::Default);
        EXPECT_EQ(atToast.last(), field);
        EXPECT_TRUE(field->hasFocus());
    }
    pump(100);
    EXPECT_EQ(http.requestCount(), 0);
}

TEST_F(RegisterScreenTest, AFirstRegistrationCarriesOnlyTheNumberAndPassword)
{
    auto* s = showRegister();
    ASSERT_NE(s, nullptr);
    http.enqueue(Response::text("0"));
    fillIn(s, kMobile, kPassword, kPassword);
    tap(s->ui().btn_register);
    ASSERT_TRUE(http.waitForRequests(1));
    EXPECT_EQ(http.lastRequest().target, "/tevrin/api/user.php?action=reg");
    // No number key is stored yet, so platform and authkey must be missing. An exact comparison is
    // needed to notice them.
    EXPECT_EQ(fields(http.lastRequest()), (Fields{{"mobile", kMobile}, {"passwd", kPassword}}));

    // Wait for the next screen before reading the settings, as the reply arrives through the event
    // loop.
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
    EXPECT_TRUE(defaults->boolForKey(QLatin1String(SettingsKeys::update)));
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("注册成功！")));
    EXPECT_EQ(lastToast()->position(), Toast::Position::Bottom);
    EXPECT_NE(qobject_cast<RecordingListing*>(frontScreen()), nullptr);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(settingsFile().contains(kPassword.toUtf8()));
    // Lets a second listing appear if one reply were to open two.
    pump(100);
    EXPECT_EQ(RecordingListing::made, 1);
}

TEST_F(RegisterScreenTest, AfterALogoutTheCallAlsoCarriesPlatformAndKey)
{
    // An empty value is not the same as a missing key: logging out leaves the key with an empty
    // string, and its presence alone brings the two extra fields into the call.
    store(SettingsKeys::mobileRegister, QStringLiteral(""));
    auto* s = showRegister();
    ASSERT_NE(s, nullptr);
    http.enqueue(Response::text("3"));
    fillIn(s, kMobile, kPassword, kPassword);
    tap(s->ui().btn_register);
    ASSERT_TRUE(http.waitForRequests(1));
    EXPECT_EQ(
        fields(http.lastRequest()),
        (Fields{{"platform", "2"}, {"authkey", DSTevrin::accessKey()}, {"mobile", kMobile}, {"passwd", kPassword}}));
    WAIT_UNTIL(alert() != nullptr);
}

TEST_F(RegisterScreenTest, ARefusalShowsTheFailureAlertAndStoresNothing)
{
    auto* s = showRegister();
    ASSERT_NE(s, nullptr);
    // Codes 1 to 4 have texts of their own; any other body, here "5" and "busy", becomes the
    // message unchanged.
    const struct {
        QByteArray body;
        QString message;
    } cases[] = {
        {"1", QStringLiteral("手机号码或密码为空！")},
        {"2", QStringLiteral("手机号码格式错误！")},
        {"3", QStringLiteral("手机号码已被注册！")},
        {"4", QStringLiteral("当前系统设置为不允许注册！")},
        {"5", QStringLiteral("5")},
        {"busy", QStringLiteral("busy")},
    };
    fillIn(s, kMobile, kPassword, kPassword);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        http.enqueue(Response::text(c.body));
        tap(s->ui().btn_register);
        WAIT_UNTIL(alert() != nullptr);
        EXPECT_EQ(alert()->title(), QStringLiteral("注册失败"));
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), QStringLiteral("确定"));
        dismissAlert();
        // Tests for the key itself, not its value: even an empty string left behind would change
        // the fields of the next call.
        EXPECT_FALSE(storedKey(SettingsKeys::mobileRegister));
        EXPECT_FALSE(storedKey(SettingsKeys::update));
        EXPECT_EQ(s->ui().txt_userName->text(), kMobile);
    }
    EXPECT_EQ(RecordingListing::made, 0);
}

TEST_F(RegisterScreenTest, OneCallAtATimeAndTheAcceptedValuesAreStored)
{
    auto* s = showRegister();
    ASSERT_NE(s, nullptr);
    http.enqueue(Response::hold());
    fillIn(s, kMobile, kPassword, kPassword);
    tap(s->ui().btn_register);
    WAIT_EQ(http.heldCount(), 1);
    // Edits the number while the call is held. The reply belongs to the number that was sent, so
    // kMobile must be stored and not this one.
    retype(s->ui().txt_userName, QStringLiteral("18612345678"));
    tap(s->ui().btn_register);
    pump(200);
    EXPECT_EQ(http.requestCount(), 1);
    ASSERT_TRUE(http.releaseHeld(Response::text("0")));
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
    // The running flag must be cleared after the reply, or the screen would go on ignoring taps.
    EXPECT_FALSE(s->isCalling());
}

}  // namespace
