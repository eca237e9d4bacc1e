/*
 * Drives the password-change screen through its own widgets, with a test HTTP server answering,
 * and checks what the user sees, what is sent and what is kept. The tests share one path:
 * showChange() opens the screen, fillIn() types the three passwords, a tap starts the checks and
 * perhaps a request, and the test then reads toasts, alerts, focus and the recorded requests. A
 * stored number is set before the screen opens, and a reply is queued before the tap that uses it.
 * RecordingListing::made tells whether a reply led on to the next screen.
 */
#include "accounts/ModifyPassword.h"
#include "platform/views/Button.h"
#include "service/DSTevrin.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/FocusAtToast.h"
#include "ui_ModifyPassword.h"

namespace {

using Response = TestHttpServer::Response;

const QString kMobile = QStringLiteral("18812345678");

class ModifyPasswordTest : public AccountsFixture {
protected:
    // The pump after showing lets pending events run before a test touches the fields. The result
    // may be null, so callers assert on it first.
    ModifyPassword* showChange()
    {
        auto* screen = showScreen<ModifyPassword>(QStringLiteral("ModifyPassword"));
        pump();
        return screen;
    }
    void fillIn(ModifyPassword* s, const QString& old, const QString& fresh, const QString& again)
    {
        retype(s->ui().txt_oldPsd, old);
        retype(s->ui().txt_newPsd, fresh);
        retype(s->ui().txt_rePsd, again);
    }
};

TEST_F(ModifyPasswordTest, ChecksRunInOrderAndTheFieldTakesTheKeyboard)
{
    store(SettingsKeys::mobileRegister, kMobile);
    auto* s = showChange();
    ASSERT_NE(s, nullptr);
    // Rows break more than one rule on purpose, to pin the order. With all three fields empty the
    // old password is reported; with "old", empty and "x" the new one is reported as empty,
    // although it also differs from the confirmation.
    const struct {
        QString old, fresh, again, toast;
        int field;  // 0 old, 1 new, 2 confirmation
    } cases[] = {
        {QString(), QString(), QString(), QStringLiteral("原密码不能为空！"), 0},
        {QStringLiteral("old"), QString(), QStringLiteral("x"), QStringLiteral("新密码不能为空！"), 1},
        {QStringLiteral("old"), QStringLiteral("new"), QString(), QStringLiteral("确认密码不能为空！"), 2},
        {QStringLiteral("old"), QStringLiteral("new1"), QStringLiteral("new2"),
         QStringLiteral("两次输入的密码不一致！"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        clearToasts();
        fillIn(s, c.old, c.fresh, c.again);
        QLineEdit* fields[] = {s->ui().txt_oldPsd, s->ui().txt_newPsd, s->ui().txt_rePsd};
        // Start on a field other than the expected one, or the focus checks could pass without any
        // move. For field 2 this is (2 + 1) % 3 = 0, the old password.
        QLineEdit* other = fields[(c.field + 1) % 3];
        other->setFocus();
        ASSERT_EQ(focused(), other);
        // Has to exist before the tap to note the focus at the time of the toast. The two focus
        // checks below then demand that the move came first and also lasted.
        FocusAtToast atToast;
        tap(s->ui().btn_modify);
        EXPECT_EQ(toastTexts(), QStringList{c.toast});
        ASSERT_NE(lastToast(), nullptr);
        EXPECT_EQ(lastToast()->position(), Toast::Position::Default);
        EXPECT_EQ(focused(), fields[c.field]);
        EXPECT_EQ(atToast.last(), fields[c.field]);
    }
    // Give a request sent by mistake time to arrive; the zero count then covers every row above.
    pump(100);
    EXPECT_EQ(http.requestCount(), 0);
}

TEST_F(ModifyPasswordTest, SendsTheStoredNumberAndBothPasswords)
{
    store(SettingsKeys::mobileRegister, kMobile);
    auto* s = showChange();
    ASSERT_NE(s, nullptr);
    http.enqueue(Response::text("0"));
    // The new password may equal the old one.
    fillIn(s, QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("same"));
    tap(s->ui().btn_modify);
    ASSERT_TRUE(http.waitForRequests(1));
    EXPECT_EQ(http.lastRequest().target, "/tevrin/api/user.php?action=passwd");
    // The whole set is compared, so an extra field fails the test just as a missing one does.
    EXPECT_EQ(fields(http.lastRequest()),
              (Fields{{"platform", "2"},
                      {"authkey", DSTevrin::accessKey()},
                      {"mobile", kMobile},
                      {"passwd", "same"},
                      {"newpasswd", "same"}}));
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("密码修改成功！")));
    EXPECT_EQ(lastToast()->position(), Toast::Position::Bottom);
    // Success keeps the number but must leave no trace of the password in the settings file.
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
    EXPECT_NE(qobject_cast<RecordingListing*>(frontScreen()), nullptr);
    EXPECT_FALSE(settingsFile().contains("same"));
}

TEST_F(ModifyPasswordTest, WithoutAStoredNumberTheCallCarriesNone)
{
    auto* s = showChange();
    ASSERT_NE(s, nullptr);
    http.enqueue(Response::text("1"));
    fillIn(s, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"));
    tap(s->ui().btn_modify);
    ASSERT_TRUE(http.waitForRequests(1));
    // The field is left out altogether, not sent with an empty value.
    EXPECT_FALSE(fields(http.lastRequest()).contains(QStringLiteral("mobile")));
    WAIT_UNTIL(alert() != nullptr);
    EXPECT_EQ(alert()->message(), QStringLiteral("手机号码、原密码或新密码为空！"));
}

TEST_F(ModifyPasswordTest, ARefusalShowsTheFailureAlert)
{
    store(SettingsKeys::mobileRegister, kMobile);
    auto* s = showChange();
    ASSERT_NE(s, nullptr);
    // A body without a text of its own, such as "4", is shown as it came. An empty body still
    // raises the alert, with an empty message.
    const struct {
        QByteArray body;
        QString message;
    } cases[] = {
        {"2", QStringLiteral("手机号码格式错误！")},
        {"3", QStringLiteral("原密码错误！")},
        {"4", QStringLiteral("4")},
        {"", QString()},
    };
    // Typed once for all rows: a refusal leaves the fields filled, so the next tap sends the same
    // values again.
    fillIn(s, QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        http.enqueue(Response::text(c.body));
        tap(s->ui().btn_modify);
        WAIT_UNTIL(alert() != nullptr);
        EXPECT_EQ(alert()->title(), QStringLiteral("修改密码失败"));
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), QStringLiteral("确定"));
        // Without this the next row's wait would be met at once by the old alert.
        dismissAlert();
        EXPECT_EQ(s->ui().txt_newPsd->text(), QStringLiteral("new"));
    }
    EXPECT_EQ(RecordingListing::made, 0);
}

TEST_F(ModifyPasswordTest, ASecondTapWhileTheCallRunsDoesNothing)
{
    store(SettingsKeys::mobileRegister, kMobile);
    auto* s = showChange();
    ASSERT_NE(s, nullptr);
    // Holding the reply keeps the first call running while the second tap arrives.
    http.enqueue(Response::hold());
    fillIn(s, QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"));
    tap(s->ui().btn_modify);
    WAIT_EQ(http.heldCount(), 1);
    tap(s->ui().btn_modify);
    pump(200);
    EXPECT_EQ(http.requestCount(), 1);
    ASSERT_TRUE(http.releaseHeld(Response::text("0")));
    WAIT_EQ(RecordingListing::made, 1);
    // Time for a second listing to show up, had the reply been handled twice.
    pump(100);
    EXPECT_EQ(RecordingListing::made, 1);
}

}  // namespace
