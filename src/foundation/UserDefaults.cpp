#include "foundation/UserDefaults.h"

#include "foundation/FoundationLog.h"

#include "foundation/CredentialStore.h"
#include "foundation/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The mode of a file as chmod sets it (Qt adds the current user's own bits).
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;
UserDefaults* g_shared = nullptr;
bool g_postRoutineAdded = false;
}  // namespace

UserDefaults* UserDefaults::standardUserDefaults()
{
    if (!g_shared) {
        g_shared = new UserDefaults();
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            // Writes made just before the program ends still reach the file.
            qAddPostRoutine(&UserDefaults::resetStandardUserDefaults);
            g_postRoutineAdded = true;
        }
    }
    return g_shared;
}

void UserDefaults::resetStandardUserDefaults()
{
    delete g_shared;
    g_shared = nullptr;
}

namespace {

// Where QSettings keeps the settings of this user ($XDG_CONFIG_HOME/tevrin/tevrin.conf).
QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tevrin/tevrin.conf");
}

QSettings* openSettings(QObject* parent, std::unique_ptr<QTemporaryDir>& stand_in)
{
    const QFileInfo file(settingsPath());
    if (!file.exists() || file.isFile())
        return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tevrin"),
                             QStringLiteral("tevrin"), parent);
    // A FIFO, a device or a socket in place of the file: reading it could
    // block for ever. This run keeps its settings in a file of its own,
    // gone when it ends; the odd file is left alone.
    qCWarning(lcFoundation) << "the settings file is not a regular file; this run keeps its settings apart";
    stand_in = std::make_unique<QTemporaryDir>();
    return new QSettings(stand_in->filePath(QStringLiteral("tevrin.conf")), QSettings::IniFormat, parent);
}

}  // namespace

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent)
    , m_settings(openSettings(this, m_standIn))
{
}

UserDefaults::~UserDefaults()
{
    m_settings->sync();
    keepOwnerOnly(false);
}

void UserDefaults::keepOwnerOnly(bool beforeWrite)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString path = m_settings->fileName();
    if (!QFile::exists(path)) {
        if (!beforeWrite)
            return;
        // Made empty with mode 0600 before it holds anything.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if ((QFile::permissions(path) & kModeBits) != ownerOnly)
        QFile::setPermissions(path, ownerOnly);
}

bool UserDefaults::isPasswordKey(const QString& key)
{
    return key == QLatin1String(SettingsKeys::passwd);
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    if (isPasswordKey(key))
        return QVariant();
    QVariant value = m_settings->value(key);
    // The settings file keeps a boolean as the text "true" or "false": the
    // one boolean key reads back as the boolean it was written as.
    if (key == QLatin1String(SettingsKeys::update) && value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            value = QVariant(text == QLatin1String("true"));
    }
    return value;
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid())
        return QString();
    QString s = v.toString();
    if (s.isNull())
        s = QStringLiteral("");  // present but empty stays non-null
    return s;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return objectForKey(key).toBool();
}

bool UserDefaults::containsKey(const QString& key) const
{
    return !isPasswordKey(key) && m_settings->contains(key);
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (isPasswordKey(key)) {
        CredentialStore::shared()->storePassword(value.toString());
        // The password emptied (a logout) takes the session with it.
        if (value.toString().isEmpty())
            CredentialStore::sharedSession()->clearPassword();
        return;
    }
    // The same value again changes nothing stored: the file is not written
    // over (the client sets some keys on every start).
    if (!m_settings->contains(key) || m_settings->value(key) != value) {
        keepOwnerOnly(true);
        m_settings->setValue(key, value);
    }
    Q_EMIT changed(key);
}

void UserDefaults::setString(const QString& value, const QString& key)
{
    setObject(QVariant(value.isNull() ? QStringLiteral("") : value), key);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    if (isPasswordKey(key)) {
        CredentialStore::shared()->clearPassword();
        CredentialStore::sharedSession()->clearPassword();
        return;
    }
    keepOwnerOnly(true);
    m_settings->remove(key);
    Q_EMIT changed(key);
}

bool UserDefaults::synchronize()
{
    m_settings->sync();
    keepOwnerOnly(false);
    return m_settings->status() == QSettings::NoError;
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}
