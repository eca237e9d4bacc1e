/*
 * Checks the settings store against the file behind it. Values go in through the shared instance,
 * reach the disk by synchronize() or when the instance is dropped, and are read back by a new
 * instance. A pointer taken before a restart must not be used after it, which is why the tests
 * assign d again. The password takes another way: it goes to CredentialStore, which reports the
 * outcome later by a signal, and it must show up neither in the file nor in the log.
 */
#include "foundation/UserDefaults.h"

#include "foundation/CredentialStore.h"
#include "foundation/SettingsKeys.h"
#include "tests/support/LogCapture.h"

#include "tests/support/Wait.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace {

// The mode of a file as chmod sets it (Qt adds the current user's own bits).
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same. A check that some text is absent holds for both.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Simulates a restart: the next standardUserDefaults() reads the file anew.
UserDefaults* restart()
{
    UserDefaults::resetStandardUserDefaults();
    return UserDefaults::standardUserDefaults();
}

}  // namespace

TEST(UserDefaults, AbsentIsDistinctFromEmptyAndSurvivesRestart)
{
    UserDefaults* d = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(d->stringForKey("mobileRegister").isNull());
    EXPECT_FALSE(d->objectForKey("mobileRegister").isValid());
    EXPECT_FALSE(d->containsKey("mobileRegister"));
    // An empty string that is not null. The store has to keep it apart from a key never set, which
    // reads as a null QString, both now and after the restart.
    d->setString(QString(""), "mobileRegister");
    d->setString(QString::fromUtf8("当归"), "contact");
    d->setBool(true, "update");
    EXPECT_FALSE(d->stringForKey("mobileRegister").isNull());
    EXPECT_TRUE(d->stringForKey("mobileRegister").isEmpty());
    EXPECT_TRUE(d->containsKey("mobileRegister"));
    ASSERT_TRUE(d->synchronize());
    const QString file = d->fileName();

    d = restart();
    EXPECT_EQ(d->fileName(), file);
    EXPECT_FALSE(d->stringForKey("mobileRegister").isNull());
    EXPECT_TRUE(d->stringForKey("mobileRegister").isEmpty());
    EXPECT_EQ(d->stringForKey("contact"), QString::fromUtf8("当归"));
    EXPECT_TRUE(d->boolForKey("update"));
    EXPECT_TRUE(d->stringForKey("cityid").isNull());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    // Chinese is kept as UTF-8 text in the file.
    EXPECT_TRUE(fileBytes(file).contains(QString::fromUtf8("当归").toUtf8()));
}

TEST(UserDefaults, EveryStringKeyRoundTripsThroughARestart)
{
    // Values of the kinds the client writes, some that a naive store mangles.
    const QString values[] = {
        QStringLiteral("0"),
        QStringLiteral("1"),
        QStringLiteral("13912345678"),
        QStringLiteral("-1"),
        QString::fromUtf8("安徽省亳州市 药材街 8 号"),
        QStringLiteral("a,b, c"),
        QStringLiteral("@Variant(x)"),
        QStringLiteral("true"),
        QStringLiteral(" spaced ; =\"quoted\"\\"),
        QString::fromUtf8("上次刷新时间: 12/18/26 9:46 AM"),
        QStringLiteral("orange"),
        QStringLiteral(""),
        QStringLiteral("0571-88886666"),
        QStringLiteral("line\nbreak"),
    };
    UserDefaults* d = UserDefaults::standardUserDefaults();
    QSignalSpy changed(d, &UserDefaults::changed);
    QStringList expected;
    int i = 0;
    for (const char* key : SettingsKeys::all) {
        // These two are left out because the store does not give the password back as a value, and
        // update holds a boolean, which is set after the loop.
        if (QLatin1String(key) == QLatin1String(SettingsKeys::passwd)
            || QLatin1String(key) == QLatin1String(SettingsKeys::update))
            continue;
        // The index moves only for keys that are not skipped and wraps after the 14 values, so a
        // fifteenth key would get "0" again. The second loop starts from 0 over the same keys in
        // the same order and so finds the same pairs.
        const QString v = values[i++ % std::size(values)];
        d->setString(v, key);
        EXPECT_EQ(d->stringForKey(key), v) << key;  // visible at once
        expected << key;
    }
    // One signal for each setString, the empty value included. The count is taken before setBool,
    // which would add to it.
    EXPECT_EQ(changed.count(), expected.size());
    d->setBool(true, SettingsKeys::update);
    ASSERT_TRUE(d->synchronize());

    d = restart();
    i = 0;
    for (const QString& key : expected) {
        const QString v = d->stringForKey(key);
        EXPECT_FALSE(v.isNull()) << key.toStdString();
        EXPECT_EQ(v, values[i++ % std::size(values)]) << key.toStdString();
    }
    EXPECT_TRUE(d->boolForKey(SettingsKeys::update));
    // The type must survive too: in Qt 6 a QVariant holding the text "true" does not equal
    // QVariant(true).
    EXPECT_EQ(d->objectForKey(SettingsKeys::update), QVariant(true));
}

TEST(UserDefaults, WritesReachTheFileWhenTheApplicationEnds)
{
    // No synchronize(): the store is written out when it is dropped, as at exit.
    UserDefaults::standardUserDefaults()->setString("1", SettingsKeys::isRegister);
    // Asked for before the reset, because asking afterwards would create a new instance.
    const QString file = UserDefaults::standardUserDefaults()->fileName();
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(fileBytes(file).contains("isRegister=1"));
}

TEST(UserDefaults, ThePasswordNeverReachesTheSettingsFileOrTheLog)
{
    // No session bus and no display: the keyring cannot be reached, so the
    // password must simply not be stored anywhere.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    const QString secret = QString::fromUtf8("S3cret-口令-9f2k");
    LogCapture log;
    UserDefaults* d = UserDefaults::standardUserDefaults();
    CredentialStore* store = CredentialStore::shared();
    // Must be listening before the first write, since the outcome is known only through this
    // signal.
    QSignalSpy stored(store, &CredentialStore::passwordStored);
    d->setString("13912345678", SettingsKeys::mobileRegister);
    d->setString(secret, SettingsKeys::passwd);
    // The generic setter must divert the password just as setString does.
    d->setObject(QVariant(secret), SettingsKeys::passwd);
    WAIT_UNTIL_MS(!store->isBusy(), 10000);
    // At least one, not exactly two: it is left open whether two writes in a row are reported
    // separately. Whatever is reported must be a failure.
    ASSERT_GE(stored.count(), 1);
    for (const QList<QVariant>& call : stored)
        EXPECT_FALSE(call.at(0).toBool());

    // The store never reports the password as one of its values.
    EXPECT_FALSE(d->containsKey(SettingsKeys::passwd));
    EXPECT_TRUE(d->stringForKey(SettingsKeys::passwd).isNull());
    ASSERT_TRUE(d->synchronize());
    const QByteArray bytes = fileBytes(d->fileName());
    // Shows that the file was written and could be read, without which the absence checks below
    // would prove nothing.
    EXPECT_TRUE(bytes.contains("13912345678"));
    EXPECT_FALSE(bytes.contains("passwd"));
    // The ASCII start is searched for on its own, so a copy whose Chinese part was escaped or
    // encoded differently is found as well.
    EXPECT_FALSE(bytes.contains("S3cret"));
    EXPECT_FALSE(bytes.contains(secret.toUtf8()));

    // A warning says the password was not stored, without the secret.
    const QString lines = log.joined();
    EXPECT_TRUE(lines.contains(QStringLiteral("password not stored"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("S3cret"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(secret));

    // Logout: emptying it does not create the key in the file either.
    d->removeObjectForKey(SettingsKeys::passwd);
    d->setString(QString(), SettingsKeys::passwd);
    WAIT_UNTIL_MS(!store->isBusy(), 10000);
    d = restart();
    EXPECT_FALSE(fileBytes(d->fileName()).contains("passwd"));
    EXPECT_TRUE(d->stringForKey(SettingsKeys::passwd).isNull());
}

TEST(UserDefaults, TheSameValueAgainLeavesTheFileAlone)
{
    UserDefaults* d = UserDefaults::standardUserDefaults();
    d->setString(QStringLiteral("0"), QString::fromLatin1(SettingsKeys::isRegister));
    ASSERT_TRUE(d->synchronize());
    const QString file = d->fileName();
    const QDateTime written = QFileInfo(file).lastModified();
    ASSERT_TRUE(written.isValid());
    // Created after the first write, so the count of 1 below belongs to the repeated write alone.
    QSignalSpy changed(d, &UserDefaults::changed);

    // Lets the clock move on, so that a needless rewrite would show as a later modification time.
    QTest::qWait(30);
    d->setString(QStringLiteral("0"), QString::fromLatin1(SettingsKeys::isRegister));
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(QFileInfo(file).lastModified(), written) << "rewritten for an unchanged value";
    EXPECT_EQ(changed.count(), 1) << "the setter is still heard";

    d->setString(QStringLiteral("1"), QString::fromLatin1(SettingsKeys::isRegister));
    ASSERT_TRUE(d->synchronize());
    EXPECT_GT(QFileInfo(file).lastModified(), written);
    EXPECT_EQ(restart()->stringForKey(QString::fromLatin1(SettingsKeys::isRegister)), QStringLiteral("1"));
}

// The file holds the user's number and contacts: only its owner reads it,
// whatever the umask, when it is made and when an older, wider one is
// written again.
TEST(UserDefaults, TheFileIsTheOwnersOnly)
{
    // With no bits masked, a file created with the usual default mode would come out as 0666. The
    // 0600 expected below can then come only from the store itself. The old mask is put back at
    // the end.
    const mode_t before = umask(0);
    UserDefaults* d = restart();
    const QString file = d->fileName();
    QFile::remove(file);
    // Taken anew once the file is gone, so that the next write has to create it.
    d = restart();
    d->setString(QStringLiteral("13912345678"), QString::fromLatin1(SettingsKeys::mobileRegister));
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(QFileInfo(file).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);

    // Widens the file to 0644, as an older one might be. The write after it uses a new value,
    // because an unchanged one would leave the file alone and its mode with it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    d->setString(QStringLiteral("张先生"), QString::fromLatin1(SettingsKeys::contact));
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(QFileInfo(file).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(restart()->stringForKey(QString::fromLatin1(SettingsKeys::contact)), QStringLiteral("张先生"));
    umask(before);
}
