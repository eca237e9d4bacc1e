// What the three account screens share: Return in their fields, and a login
// that "保持登录状态" does or does not keep for the next start.

#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "foundation/CredentialStore.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/ServerProcess.h"
#include "ui_ModifyPassword.h"
#include "ui_TevrinViewController.h"
#include "ui_userRegister.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using Response = TestHttpServer::Response;

const QString kMobile = QStringLiteral("13912345678");
// The two Chinese characters make each login here carry text outside ASCII, from the field through
// the request to the keyring.
const QString kPassword = QStringLiteral("Keep-甘草-5");

// Adds two steps to the fixture: logInAndStop() leaves the settings of a run that was cut short,
// and startTheClientAgain() lets the real program act on them. After the second, rereadSettings()
// has to come before stored(), since the change was made by another process.
class AccountFormTest : public AccountsFixture {
protected:
    // The client program started once more in this test's home, as the user
    // would start it again; answers its exit code once its first listing was
    // shown.
    int startTheClientAgain(const ServerProcess& server)
    {
        // Holds the screenshot only while the client runs; the directory goes when this method
        // returns.
        QTemporaryDir dir;
        QProcess client;
        // The environment is read at this call, so variables set earlier in this process reach the
        // client too.
        client.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        client.start(QStringLiteral(TEVRIN_CLIENT),
                     {QStringLiteral("--account-server"), server.baseUrl(), QStringLiteral("--market-server"),
                      server.marketUrl(), QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("again.png"))});
        // False after 60 seconds, and also if the program could not be started. The wait after
        // kill() lets the process end before its QProcess is destroyed.
        if (!client.waitForFinished(60000)) {
            client.kill();
            client.waitForFinished();
            return -1;
        }
        if (client.exitCode() != 0)
            ADD_FAILURE() << client.readAllStandardError().toStdString();
        // The exit code means nothing after a crash, so a crash is answered as -1, like a timeout.
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }

    // Logs in with the check button ticked or not; the run then ends without
    // quitting (as a crash or a killed process would): its settings are
    // written, nothing else happens.
    void logInAndStop(bool keep)
    {
        // Stores the opposite of what is wanted: with keep true the mark starts as "0", so a "1"
        // found later can only have been written by the login.
        store(SettingsKeys::keepLogin, keep ? QStringLiteral("0") : QStringLiteral("1"));
        // With no stored number the screen shows its login panel, whose fields are filled below.
        store(SettingsKeys::mobileRegister, QStringLiteral(""));
        auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
        ASSERT_NE(login, nullptr);
        // A tap toggles the button, so it is tapped only when its state differs; this works
        // whichever state the screen starts in.
        if (login->ui().btn_select->isSelected() != keep)
            tap(login->ui().btn_select);
        http.enqueue(Response::text("0"));
        retype(login->ui().txt_Cellphone, kMobile);
        retype(login->ui().txt_Password, kPassword);
        tap(login->ui().btn_login);
        // Waits for a total of exactly 1, so a caller that logs in more than once has to set the
        // counter back to 0 before each call.
        WAIT_EQ(RecordingListing::made, 1);
        ASSERT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
        // The returned contents are dropped; the call is made so that the settings are on disk
        // before another process reads them.
        settingsFile();
    }

    // The settings as the next run reads them.
    void rereadSettings()
    {
        // The shared object still holds what this process knew before the client ran. It is
        // dropped first, then the pointer is fetched again, because the old one belongs to the
        // object that was reset.
        UserDefaults::resetStandardUserDefaults();
        defaults = UserDefaults::standardUserDefaults();
    }
};

TEST_F(AccountFormTest, ReturnMovesToTheNextFieldAndInTheLastOneSends)
{
    store(SettingsKeys::mobileRegister, kMobile);
    auto* login = qobject_cast<TevrinViewController*>(Screens::create(QStringLiteral("TevrinViewController")));
    auto* reg = qobject_cast<userRegister*>(Screens::create(QStringLiteral("userRegister")));
    auto* change = qobject_cast<ModifyPassword*>(Screens::create(QStringLiteral("ModifyPassword")));
    ASSERT_TRUE(login && reg && change);
    for (AccountForm* screen : QList<AccountForm*>{login, reg, change}) {
        SCOPED_TRACE(screen->metaObject()->className());
        window->setRootViewController(screen);
        View::bringSubviewToFront(window, screen->view());
        // The login screen shows its login panel.
        store(SettingsKeys::mobileRegister, screen == login ? QString("") : kMobile);
        // Has to follow the store above, since the stored number decides which panel the login
        // screen shows.
        screen->runSetUp();
        pump();
        QList<QLineEdit*> fields;
        if (screen == login)
            fields = {login->ui().txt_Cellphone, login->ui().txt_Password};
        else if (screen == reg)
            fields = {reg->ui().txt_userName, reg->ui().txt_psd, reg->ui().txt_rePsd};
        else
            fields = {change->ui().txt_oldPsd, change->ui().txt_newPsd, change->ui().txt_rePsd};
        // On the password change screen this first field is the old password, so the number stands
        // in for it and differs from the new one; the two fields after it match each other.
        retype(fields.first(), kMobile);
        for (QLineEdit* field : fields.mid(1))
            retype(field, kPassword);

        // The three screens share one server and its count goes on growing, so each pass compares
        // with its own starting value.
        const int before = http.requestCount();
        fields.first()->setFocus();
        // Stops before the last field: with three fields Return is pressed in 0 and 1, with the
        // two of the login screen only in 0.
        for (qsizetype n = 0; n + 1 < fields.size(); ++n) {
            ASSERT_TRUE(fields.at(n)->hasFocus()) << fields.at(n)->objectName().toStdString();
            QTest::keyClick(fields.at(n), Qt::Key_Return);
            pump(50);
            EXPECT_TRUE(fields.at(n + 1)->hasFocus()) << fields.at(n)->objectName().toStdString();
        }
        EXPECT_EQ(http.requestCount(), before);

        // An answer of "9" ends in an alert instead of a new listing, so the screen stays and can
        // be asked whether its call is over.
        http.enqueue(Response::text("9"));
        fields.last()->setFocus();
        QTest::keyClick(fields.last(), Qt::Key_Return);
        ASSERT_TRUE(http.waitForRequests(before + 1));
        WAIT_UNTIL(alert() != nullptr);
        dismissAlert();
        EXPECT_FALSE(screen->isCalling());
    }
}

TEST_F(AccountFormTest, NumberFieldsAskForDigitsPasswordsHideTheirText)
{
    auto* login = qobject_cast<TevrinViewController*>(Screens::create(QStringLiteral("TevrinViewController")));
    auto* reg = qobject_cast<userRegister*>(Screens::create(QStringLiteral("userRegister")));
    auto* change = qobject_cast<ModifyPassword*>(Screens::create(QStringLiteral("ModifyPassword")));
    ASSERT_TRUE(login && reg && change);
    // The fields exist only once the view is loaded; no window is needed to read their properties.
    for (AccountForm* screen : QList<AccountForm*>{login, reg, change})
        screen->loadViewIfNeeded();
    // The hints are flags, so one bit is tested and others may be set beside it; the echo mode
    // below is a single value and is compared whole.
    for (QLineEdit* number : {login->ui().txt_Cellphone, reg->ui().txt_userName})
        EXPECT_TRUE(number->inputMethodHints() & Qt::ImhDigitsOnly) << number->objectName().toStdString();
    for (QLineEdit* secret : {login->ui().txt_Password, reg->ui().txt_psd, reg->ui().txt_rePsd, change->ui().txt_oldPsd,
                              change->ui().txt_newPsd, change->ui().txt_rePsd}) {
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password) << secret->objectName().toStdString();
        EXPECT_TRUE(secret->inputMethodHints() & Qt::ImhSensitiveData) << secret->objectName().toStdString();
    }
}

// The second start is the real program in the same home; the first run
// never quits.
TEST_F(AccountFormTest, OnlyAKeptLoginOutlivesTheRunThatMadeIt)
{
    // Serves only the restarted client; the login in logInAndStop() is answered by the fixture's
    // own http.
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("3")})) << server.log().toStdString();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "ticked" : "unticked");
        // Left at 1 by the first pass, the counter would satisfy the wait in logInAndStop() before
        // the second login was answered.
        RecordingListing::made = 0;
        logInAndStop(keep);
        EXPECT_EQ(stored(SettingsKeys::keepLogin), keep ? QStringLiteral("1") : QStringLiteral("0"));
        // The mark is no field of the call.
        EXPECT_FALSE(fields(http.lastRequest()).contains(QStringLiteral("keepLogin")));

        ASSERT_EQ(startTheClientAgain(server), 0);
        rereadSettings();
        // logInAndStop() has already checked that the number was stored, so an empty one here was
        // cleared by the second start.
        EXPECT_EQ(stored(SettingsKeys::mobileRegister), keep ? kMobile : QString(""));
        // A start after that one changes nothing more.
        ASSERT_EQ(startTheClientAgain(server), 0);
        rereadSettings();
        EXPECT_EQ(stored(SettingsKeys::mobileRegister), keep ? kMobile : QString(""));
    }
}

TEST_F(AccountFormTest, ARegistrationsLoginIsKept)
{
    // Starts from "0", so the "1" expected below must come from the registration.
    store(SettingsKeys::keepLogin, QStringLiteral("0"));
    auto* reg = showScreen<userRegister>(QStringLiteral("userRegister"));
    ASSERT_NE(reg, nullptr);
    http.enqueue(Response::text("0"));
    retype(reg->ui().txt_userName, kMobile);
    retype(reg->ui().txt_psd, kPassword);
    retype(reg->ui().txt_rePsd, kPassword);
    tap(reg->ui().btn_register);
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(stored(SettingsKeys::keepLogin), QStringLiteral("1"));

    // Called directly in place of a restart: with the mark at "1" the number stays, and with "0"
    // the same call empties it.
    AccountForm::forgetLoginNotKept(defaults);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), kMobile);
    store(SettingsKeys::keepLogin, QStringLiteral("0"));
    AccountForm::forgetLoginNotKept(defaults);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), QString(""));
}

// The password in the credential store after the second start, on a keyring
// of its own (see CMakeLists.txt); skipped where no keyring answers.
class AccountsKeyringAgain : public AccountFormTest {
protected:
    void SetUp() override
    {
        AccountFormTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run inside dbus-run-session with gnome-keyring";
        // The spy is connected before the write is asked for, so an early answer is not missed.
        QSignalSpy spy(CredentialStore::shared(), &CredentialStore::passwordStored);
        CredentialStore::shared()->storePassword(QStringLiteral("probe"));
        if (!spy.wait(15000) || !spy.last().at(0).toBool())
            GTEST_SKIP() << "no keyring service answers on this session bus";
    }

    static QString keyringPassword()
    {
        // Lets writes still under way finish, so the read sees the last password stored.
        CredentialStore::shared()->finishPendingWrites();
        QSignalSpy spy(CredentialStore::shared(), &CredentialStore::passwordRead);
        CredentialStore::shared()->readPassword();
        if (!spy.wait(15000))
            return QStringLiteral("(no answer)");
        // The signal carries success first and the text second. The bracketed words keep a failed
        // read apart from an entry that holds an empty text.
        return spy.first().at(0).toBool() ? spy.first().at(1).toString() : QStringLiteral("(nothing)");
    }
};

TEST_F(AccountsKeyringAgain, AnUnkeptLoginLeavesNoPasswordForTheNextStart)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("3")})) << server.log().toStdString();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "ticked" : "unticked");
        RecordingListing::made = 0;
        logInAndStop(keep);
        // The password is there in both passes before the restart, so its absence afterwards is
        // the work of the second start.
        ASSERT_EQ(keyringPassword(), kPassword);
        ASSERT_EQ(startTheClientAgain(server), 0);
        // An unkept login must read back as an empty text; "(nothing)", a read that failed, would
        // not match.
        EXPECT_EQ(keyringPassword(), keep ? kPassword : QString(""));
    }
}

}  // namespace
