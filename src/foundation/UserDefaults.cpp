#include "UserDefaults.h"

#include "CredentialStore.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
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

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent)
    , m_settings(new QSettings(QSettings::NativeFormat, QSettings::UserScope,
                               QStringLiteral("tevrin"), QStringLiteral("tevrin"), this))
{
}

UserDefaults::~UserDefaults()
{
    m_settings->sync();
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
        return;
    }
    // The same value again changes nothing stored: the file is not written
    // over (the client sets some keys on every start).
    if (!m_settings->contains(key) || m_settings->value(key) != value)
        m_settings->setValue(key, value);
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
        return;
    }
    m_settings->remove(key);
    Q_EMIT changed(key);
}

bool UserDefaults::synchronize()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}
