// Runs against a real Secret Service: CTest starts this program inside its
// own session bus with an unlocked gnome-keyring (see CMakeLists.txt).
#include "foundation/CredentialStore.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct ReadResult {
    bool answered = false;
    bool ok = false;
    QString value;
};

ReadResult readBack(CredentialStore* store)
{
    QSignalSpy spy(store, &CredentialStore::passwordRead);
    store->readPassword();
    ReadResult r;
    r.answered = spy.wait(store->timeout() + 5000) || !spy.isEmpty();
    if (r.answered) {
        r.ok = spy.first().at(0).toBool();
        r.value = spy.first().at(1).toString();
    }
    return r;
}

bool storeAndWait(CredentialStore* store, const QString& value)
{
    QSignalSpy spy(store, &CredentialStore::passwordStored);
    store->storePassword(value);
    if (!spy.wait(store->timeout() + 5000) && spy.isEmpty())
        return false;
    return spy.last().at(0).toBool();
}

// Skips the calling test when no Secret Service takes a write.
#define REQUIRE_KEYRING(store)                                                                                         \
    do {                                                                                                               \
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))                                                   \
            GTEST_SKIP() << "no session bus: run inside dbus-run-session with gnome-keyring";                          \
        if (!storeAndWait((store), QStringLiteral("probe")))                                                           \
            GTEST_SKIP() << "no keyring service answers on this session bus";                                          \
    } while (0)

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CredentialKeyring, StoresReplacesAndEmptiesThePassword)
{
    CredentialStore store(QStringLiteral("tevrin-test"));
    REQUIRE_KEYRING(&store);
    LogCapture log;

    const QString first = QString::fromUtf8("Pw-甘草-1");
    ASSERT_TRUE(storeAndWait(&store, first));
    ReadResult r = readBack(&store);
    ASSERT_TRUE(r.answered);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, first);

    // Writes asked in a row end with the last value; a read asked after them sees it.
    QSignalSpy stored(&store, &CredentialStore::passwordStored);
    store.storePassword("second");
    store.storePassword("third");
    r = readBack(&store);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, QStringLiteral("third"));
    for (const QList<QVariant>& call : stored)
        EXPECT_TRUE(call.at(0).toBool());

    // Logout empties it.
    store.clearPassword();
    r = readBack(&store);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.isEmpty());
    EXPECT_FALSE(store.isBusy());

    EXPECT_FALSE(log.joined().contains(first)) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains("third"));
}

TEST(CredentialKeyring, SettingsRouteThePasswordToTheKeyringOnly)
{
    CredentialStore* store = CredentialStore::shared();
    REQUIRE_KEYRING(store);
    LogCapture log;
    const QString secret = QString::fromUtf8("Zz9-当归-secret");

    UserDefaults* d = UserDefaults::standardUserDefaults();
    QSignalSpy stored(store, &CredentialStore::passwordStored);
    d->setString("13912345678", SettingsKeys::mobileRegister);
    d->setString(secret, SettingsKeys::passwd);
    ASSERT_TRUE(stored.wait(store->timeout() + 5000));
    EXPECT_TRUE(stored.last().at(0).toBool());
    EXPECT_EQ(readBack(store).value, secret);
    ASSERT_TRUE(d->synchronize());

    const QByteArray bytes = fileBytes(d->fileName());
    EXPECT_TRUE(bytes.contains("13912345678"));
    EXPECT_FALSE(bytes.contains("passwd"));
    EXPECT_FALSE(bytes.contains(secret.toUtf8()));
    EXPECT_FALSE(bytes.contains("Zz9"));
    EXPECT_TRUE(d->stringForKey(SettingsKeys::passwd).isNull());

    // Logout as the account screen does it.
    d->setString("", SettingsKeys::mobileRegister);
    d->setString("", SettingsKeys::passwd);
    const ReadResult r = readBack(store);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.isEmpty());

    EXPECT_FALSE(log.joined().contains("Zz9")) << log.joined().toStdString();
}

// Logout, then the program ends at once: the emptied password must still
// reach the keyring. The end is a real one: this program runs again as a
// child that logs out and quits its event loop; the parent reads the entry.
TEST(CredentialKeyring, ALogoutJustBeforeTheProgramEndsStillEmptiesThePassword)
{
    CredentialStore* store = CredentialStore::shared();
    REQUIRE_KEYRING(store);
    ASSERT_TRUE(storeAndWait(store, QStringLiteral("old-Pw-9")));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEVRIN_KEYRING_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CredentialKeyringChild.LogOutAndQuit")});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    const ReadResult r = readBack(store);
    ASSERT_TRUE(r.answered);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, QString()) << "the old password is still in the keyring";
}

// The child of the test above; does nothing in a run of its own.
TEST(CredentialKeyringChild, LogOutAndQuit)
{
    if (qEnvironmentVariableIsEmpty("TEVRIN_KEYRING_CHILD"))
        return;
    UserDefaults* d = UserDefaults::standardUserDefaults();
    d->setString("", SettingsKeys::mobileRegister);
    d->setString("", SettingsKeys::passwd);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

namespace {
// Takes every call to the keyring service and never answers, as a keyring
// stuck behind a prompt that nobody sees.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        ++calls;
        return true;  // taken, no reply ever
    }
    int calls = 0;
};
}  // namespace

TEST(CredentialSilentKeyring, AJobThatGetsNoAnswerIsAbandonedInTime)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run inside dbus-run-session";
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    SilentService silent;
    ASSERT_TRUE(bus.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
    if (!bus.registerService("org.freedesktop.secrets"))
        GTEST_SKIP() << "a keyring service already owns the name on this bus";

    LogCapture log;
    CredentialStore store(QStringLiteral("tevrin-test"));
    store.setTimeout(500);
    QSignalSpy stored(&store, &CredentialStore::passwordStored);
    store.storePassword("never-logged-pw");
    ASSERT_TRUE(stored.wait(10000));
    EXPECT_FALSE(stored.first().at(0).toBool());
    EXPECT_GE(silent.calls, 1);  // the job did reach the service

    // A later write waits behind the abandoned job instead of overtaking it.
    store.storePassword("later-pw");
    EXPECT_TRUE(store.isBusy());
    QTest::qWait(800);
    EXPECT_EQ(stored.count(), 1);

    // Finishing the pending writes at the end gives up within its bound.
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(store.finishPendingWrites());
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_TRUE(log.joined().contains("may keep an old one")) << log.joined().toStdString();

    const QString lines = log.joined();
    EXPECT_TRUE(lines.contains("did not answer")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("never-logged-pw"));
    EXPECT_FALSE(lines.contains("later-pw"));
    bus.unregisterService("org.freedesktop.secrets");
    bus.unregisterObject("/", QDBusConnection::UnregisterTree);
}
