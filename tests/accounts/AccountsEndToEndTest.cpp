/*
 * Runs the account screens through whole journeys and checks what they leave on the server, in the
 * settings and in the keyring. The first fixture works against a real server process: a finished
 * registration, login or password change builds a new listing, whose nested login screen is where
 * the next step starts. The keyring fixture answers requests from the scripted http server instead
 * and reads the credential store back after each step. Both follow progress through the static
 * counter RecordingListing::made, so the expected totals rise within a test.
 */
#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "foundation/CredentialStore.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/KavoRequestDelegate.h"
#include "service/SessionToken.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"
#include "ui_ModifyPassword.h"
#include "ui_TevrinViewController.h"
#include "ui_userRegister.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

using Response = TestHttpServer::Response;

// A listing that, like the real one, shows a login screen as its account tab.
class HostingListing : public RecordingListing {
    Q_OBJECT
public:
    using RecordingListing::RecordingListing;
    // Set when a listing loads its view, so it names the newest one; as a QPointer it turns null
    // if that listing is deleted.
    static inline QPointer<HostingListing> latest;
    TevrinViewController* account = nullptr;
    void viewDidLoad() override
    {
        latest = this;
        // Created once, even if the view should load again.
        if (!account)
            account = qobject_cast<TevrinViewController*>(Screens::create(QStringLiteral("TevrinViewController")));
        // Runs at each load, so the screen shows the number stored by the step that led to this
        // listing.
        account->runSetUp();
        View::addSubview(view(), account->view());
    }
};

// Gives the screen shown inside the host, or null when the host has no subview, more than one, or
// one whose controller is not an S. Callers assert on the result before using it.
template <typename S> S* nestedScreen(ViewController* host)
{
    const QList<QWidget*> subs = View::subviews(host->view());
    return subs.size() == 1 ? qobject_cast<S*>(ViewController::controllerOfView(subs.first())) : nullptr;
}

class AccountsEndToEnd : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // From here on, a screen asked for as "MedicinalSupply" is a HostingListing. The factory
        // raises the counter itself, which accountTabAfter() waits on.
        Screens::add(QStringLiteral("MedicinalSupply"), [](const QString& nib) -> TevrinModel* {
            ++RecordingListing::made;
            return new HostingListing(nib);
        });
        // The pointer is static and would otherwise carry over from an earlier test.
        HostingListing::latest = nullptr;
    }

    // The login screen of the front-most listing, once a new one is up.
    TevrinViewController* accountTabAfter(int listings)
    {
        // Compares with the exact running total, not a difference: 1 after the registration, 2
        // after the first login, 3 after the password change, 4 after the last login. Refused
        // logins and logouts do not count.
        EXPECT_TRUE(QTest::qWaitFor([&] { return RecordingListing::made == listings; }, 15000));
        HostingListing* listing = HostingListing::latest;
        EXPECT_NE(listing, nullptr);
        EXPECT_TRUE(listing && listing->view()->isVisible());
        pump();
        // May be null after the failures noted above, so callers assert on it before they go on.
        return listing ? listing->account : nullptr;
    }

    // Only sends the login. The caller waits for the outcome with accountTabAfter() or
    // expectRefusal().
    void logIn(TevrinViewController* login, const QString& mobile, const QString& password)
    {
        retype(login->ui().txt_Cellphone, mobile);
        retype(login->ui().txt_Password, password);
        tap(login->ui().btn_login);
    }

    void expectRefusal(const QString& message)
    {
        // A fatal check, so the lines below do not use an alert that never came; it ends this
        // helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr; }, 15000));
        EXPECT_EQ(alert()->title(), QStringLiteral("登录失败"));
        EXPECT_EQ(alert()->message(), message);
        // Closes the alert, so that the next login starts without it and a later refusal has to
        // bring its own.
        tap(alert()->cancelButton());
    }
};

TEST_F(AccountsEndToEnd, RegisterLogOutLogInChangeThePasswordAndLogInWithIt)
{
    ServerProcess server;
    // The lowest cost keeps the password hashing short, as this test registers, changes the
    // password and logs in several times.
    ASSERT_TRUE(server.start({QStringLiteral("--hash-cost"), QStringLiteral("minimum")})) << server.log().toStdString();
    // Points the client at the process just started, in place of the fixture's scripted server.
    useServer(server.baseUrl(), server.marketUrl());
    // Set up before the first password is typed, so that the search at the end covers the whole
    // journey.
    LogCapture log;
    const QString mobile = QStringLiteral("13712345678");
    const QString first = QStringLiteral("Erste-黄芪-1");
    const QString second = QStringLiteral("Zweite-党参-2");

    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_NE(login, nullptr);
    tap(login->ui().btn_register);
    // The registration screen opens inside the login screen, as its only subview.
    auto* reg = nestedScreen<userRegister>(login);
    ASSERT_NE(reg, nullptr);
    retype(reg->ui().txt_userName, mobile);
    retype(reg->ui().txt_psd, first);
    retype(reg->ui().txt_rePsd, first);
    tap(reg->ui().btn_register);

    TevrinViewController* tab = accountTabAfter(1);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);
    EXPECT_TRUE(tab->ui().lbl_mobile->isVisible());
    EXPECT_EQ(tab->ui().lbl_mobile->text(), mobile);
    grabWindow(QStringLiteral("registered"));

    tap(tab->ui().btn_logout);
    // The logout happens in place: the same tab goes back to its login panel, so the next logins
    // use it without a new listing.
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), QStringLiteral(""));
    // The refusal builds no listing, so the total is still 1 and the next good login makes it 2.
    logIn(tab, mobile, QStringLiteral("wrong"));
    expectRefusal(QStringLiteral("手机号码或密码错误！"));
    logIn(tab, mobile, first);
    tab = accountTabAfter(2);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->ui().lbl_mobile->text(), mobile);

    tap(tab->ui().btn_modify);
    auto* change = nestedScreen<ModifyPassword>(tab);
    ASSERT_NE(change, nullptr);
    retype(change->ui().txt_oldPsd, first);
    retype(change->ui().txt_newPsd, second);
    retype(change->ui().txt_rePsd, second);
    tap(change->ui().btn_modify);
    tab = accountTabAfter(3);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(stored(SettingsKeys::mobileRegister), mobile);

    tap(tab->ui().btn_logout);
    // The old password being refused and the new one accepted shows that the change reached the
    // server, and not only this client.
    logIn(tab, mobile, first);
    expectRefusal(QStringLiteral("手机号码或密码错误！"));
    logIn(tab, mobile, second);
    tab = accountTabAfter(4);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->ui().lbl_mobile->text(), mobile);

    // Neither password may appear in the settings file, the client's log or the server's log. The
    // file is compared as bytes, hence the UTF-8 form.
    for (const QString& secret : {first, second}) {
        EXPECT_FALSE(settingsFile().contains(secret.toUtf8()));
        EXPECT_FALSE(log.joined().contains(secret));
        EXPECT_FALSE(server.log().contains(secret));
    }
}

// The password in the credential store, on a keyring of its own (the test
// accounts_keyring of CMakeLists.txt runs these); a keyring that does not
// answer is a failure.
class AccountsKeyring : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // keyring.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "no session bus: run through the test accounts_keyring";
        QSignalSpy spy(CredentialStore::shared(), &CredentialStore::passwordStored);
        CredentialStore::shared()->storePassword(QStringLiteral("probe"));
        // Two checks keep the two causes apart: no answer within 15 seconds, and an answer that
        // reports failure.
        ASSERT_TRUE(spy.wait(15000)) << "no Secret Service answers on this session bus";
        ASSERT_TRUE(spy.last().at(0).toBool()) << "the Secret Service refused to store a password";
    }

    // What the credential store holds once every write asked so far is done.
    static QString keyringPassword(CredentialStore* store = CredentialStore::shared())
    {
        // Connected before the read is asked for, so the answer cannot come unseen. The same steps
        // serve the password store and, when passed in, the session store.
        QSignalSpy spy(store, &CredentialStore::passwordRead);
        store->readPassword();
        if (!spy.wait(15000))
            return QStringLiteral("(no answer)");
        return spy.first().at(0).toBool() ? spy.first().at(1).toString() : QStringLiteral("(nothing)");
    }
};

TEST_F(AccountsKeyring, LoginStoresTheSentPasswordAndLogoutEmptiesIt)
{
    LogCapture log;
    const QString password = QStringLiteral("Sent-白术-7");
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_NE(login, nullptr);
    // The answer is held back, which leaves time to change the field between sending and success.
    http.enqueue(Response::hold());
    retype(login->ui().txt_Cellphone, QStringLiteral("13912345678"));
    retype(login->ui().txt_Password, password);
    tap(login->ui().btn_login);
    WAIT_EQ(http.heldCount(), 1);
    // If the field were read again when the answer arrives, "typed-later" would be stored; the
    // check below expects the password that was sent.
    retype(login->ui().txt_Password, QStringLiteral("typed-later"));
    ASSERT_TRUE(http.releaseHeld(Response::text("0")));
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(keyringPassword(), password);
    EXPECT_FALSE(settingsFile().contains(password.toUtf8()));
    EXPECT_FALSE(log.joined().contains(password));

    // Sets the screen up again now that a number is stored, so that it offers the logout button.
    login->runSetUp();
    tap(login->ui().btn_logout);
    // After a logout the entry reads back as an empty text, not as a failed read.
    EXPECT_EQ(keyringPassword(), QStringLiteral(""));
}

// The session the account server gives at login is kept beside the
// password, goes with the password change, and goes with the logout.
TEST_F(AccountsKeyring, TheSessionIsKeptBesideThePasswordAndSentWithAChange)
{
    const QByteArray token = QByteArray(43, 'S');
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_NE(login, nullptr);
    Response granted = Response::text("0");
    // The session comes in a header beside the usual "0" body, so it has to be added to the answer
    // before that is queued.
    granted.headers.append({QByteArrayLiteral("X-Tevrin-Session"), token});
    http.enqueue(granted);
    retype(login->ui().txt_Cellphone, QStringLiteral("13912345678"));
    retype(login->ui().txt_Password, QStringLiteral("Old-当归-1"));
    tap(login->ui().btn_login);
    WAIT_EQ(RecordingListing::made, 1);
    // The token is plain ASCII, so the Latin-1 conversion gives the same characters back.
    EXPECT_EQ(keyringPassword(CredentialStore::sharedSession()), QString::fromLatin1(token));
    EXPECT_FALSE(settingsFile().contains(token));
    EXPECT_FALSE(http.lastRequest().hasHeader("Authorization"));  // a login needs none

    auto* change = qobject_cast<ModifyPassword*>(Screens::create(QStringLiteral("ModifyPassword")));
    ASSERT_NE(change, nullptr);
    window->setRootViewController(change);
    View::bringSubviewToFront(window, change->view());
    pump();
    http.enqueue(Response::text("0"));
    retype(change->ui().txt_oldPsd, QStringLiteral("Old-当归-1"));
    retype(change->ui().txt_newPsd, QStringLiteral("New-当归-2"));
    retype(change->ui().txt_rePsd, QStringLiteral("New-当归-2"));
    tap(change->ui().btn_modify);
    // The counter is not reset within a test: the login made the first listing, the change makes
    // the second.
    WAIT_EQ(RecordingListing::made, 2);
    // The change screen is never given the token here; it has to come from what the login kept.
    EXPECT_EQ(http.lastRequest().header("Authorization"), "Bearer " + token);

    // The first login screen is still alive behind the change screen and is set up again for its
    // logout.
    login->runSetUp();
    tap(login->ui().btn_logout);
    EXPECT_EQ(keyringPassword(CredentialStore::sharedSession()), QStringLiteral(""));
}

// A login kept from before sessions (a number and a password, no session)
// logs in with the stored password before its first write, which then goes
// with the session that brought.
TEST_F(AccountsKeyring, ALoginWithoutASessionLogsInAgainBeforeItsFirstWrite)
{
    // Builds the starting state by hand: no session, but a number in the settings and a password
    // in the keyring.
    SessionToken::forget();
    // The value comes first and the key second.
    UserDefaults::standardUserDefaults()->setString(QStringLiteral("13912345678"),
                                                    QString::fromLatin1(SettingsKeys::mobileRegister));
    QSignalSpy stored(CredentialStore::shared(), &CredentialStore::passwordStored);
    CredentialStore::shared()->storePassword(QStringLiteral("Kept-黄芪-5"));
    ASSERT_TRUE(stored.wait(15000));
    // Lets the session store finish its pending writes before the first post looks for a session.
    ASSERT_TRUE(CredentialStore::sharedSession()->finishPendingWrites());

    const QByteArray token = QByteArray(43, 'T');
    Response granted = Response::text("0");
    granted.headers.append({QByteArrayLiteral("X-Tevrin-Session"), token});
    // Answers go out in the order they are queued: the first meets the login, the second the write
    // that waited for it. Swapped, the login would get the JSON and no session.
    http.enqueue(granted);
    http.enqueue(Response::json(R"({"errno":0,"error":""})"));
    // Counts finished writes. It lives on the stack, so the test waits for each answer before it
    // can go out of scope.
    struct Writer : KavoRequestDelegate {
        int answers = 0;
        void requestDidLoad(KavoRequest*, const QVariant&) override { ++answers; }
    } writer;
    DSTevrin::post({{QStringLiteral("name"), QStringLiteral("黄芪")}}, &writer);
    // One post leads to two requests, the login and then the insert.
    ASSERT_TRUE(http.waitForRequests(2, 15000));
    const TestHttpServer::Request login = http.requests().at(0);
    EXPECT_EQ(login.target, "/tevrin/api/user.php?action=login");
    EXPECT_TRUE(login.body.contains(QStringLiteral("Kept-黄芪-5").toUtf8()));
    const TestHttpServer::Request insert = http.requests().at(1);
    EXPECT_TRUE(insert.target.endsWith("DuzuVavInsertInformation.ashx")) << insert.target.toStdString();
    EXPECT_EQ(insert.header("Authorization"), "Bearer " + token);
    WAIT_EQ(writer.answers, 1);
    // The next write has the session already.
    http.enqueue(Response::json(R"({"errno":0,"error":""})"));
    // Adds one request, not two: the total goes from 2 to 3 and the third carries the same token,
    // with no login before it.
    DSTevrin::post({{QStringLiteral("name"), QStringLiteral("黄芪")}}, &writer);
    ASSERT_TRUE(http.waitForRequests(3, 15000));
    EXPECT_EQ(http.requests().at(2).header("Authorization"), "Bearer " + token);
    WAIT_EQ(writer.answers, 2);
    // Clears the token so that it does not stay behind for a later test.
    SessionToken::forget();
}

TEST_F(AccountsKeyring, RegistrationAndChangeStoreTheSentPasswords)
{
    const QString registered = QStringLiteral("Reg-川芎-3");
    const QString changed = QStringLiteral("New-枸杞-4");
    auto* reg = showScreen<userRegister>(QStringLiteral("userRegister"));
    ASSERT_NE(reg, nullptr);
    http.enqueue(Response::text("0"));
    retype(reg->ui().txt_userName, QStringLiteral("18912345678"));
    retype(reg->ui().txt_psd, registered);
    retype(reg->ui().txt_rePsd, registered);
    tap(reg->ui().btn_register);
    WAIT_EQ(RecordingListing::made, 1);
    EXPECT_EQ(keyringPassword(), registered);

    auto* change = qobject_cast<ModifyPassword*>(Screens::create(QStringLiteral("ModifyPassword")));
    ASSERT_NE(change, nullptr);
    window->setRootViewController(change);
    View::bringSubviewToFront(window, change->view());
    pump();
    // Held like the login above, so that the new password can be overtyped while the change is on
    // its way.
    http.enqueue(Response::hold());
    retype(change->ui().txt_oldPsd, registered);
    retype(change->ui().txt_newPsd, changed);
    retype(change->ui().txt_rePsd, changed);
    tap(change->ui().btn_modify);
    WAIT_EQ(http.heldCount(), 1);
    retype(change->ui().txt_newPsd, QStringLiteral("typed-later"));
    ASSERT_TRUE(http.releaseHeld(Response::text("0")));
    WAIT_EQ(RecordingListing::made, 2);
    // Expects the password that was sent, neither the registered one nor "typed-later".
    EXPECT_EQ(keyringPassword(), changed);
    EXPECT_FALSE(settingsFile().contains(changed.toUtf8()));
}

}  // namespace

#include "AccountsEndToEndTest.moc"
