#pragma once

#include <QTemporaryDir>

#include <memory>

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The application's one persistent settings store. Every value the client
// writes is a string, except the boolean "update". A key that was never
// written reads as absent: objectForKey() gives an invalid QVariant and
// stringForKey() a null QString, which is distinct from the empty string.
// SettingsKeys.h names every key.
//
// Backed by QSettings in its native format under XDG_CONFIG_HOME (Chinese
// text is stored as UTF-8), so a test that points XDG_CONFIG_HOME at a
// temporary folder runs on its own store. Writes are visible to every
// holder of the shared store at once; the file is written on Qt's own
// schedule, by synchronize(), and when the application object goes away.
//
// The password: setString()/setObject() under "passwd" do not touch the
// settings file. They hand the value to CredentialStore::shared(), which
// keeps it in the desktop keyring (the empty string empties it there);
// removeObjectForKey("passwd") empties it too. Reading "passwd" from this
// store always gives absent: nothing in the client reads the password back.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The shared store; created on first use, lives for the process.
    static UserDefaults* standardUserDefaults();

    QVariant objectForKey(const QString& key) const;
    // The value as a string; a null QString when absent.
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    bool containsKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setBool(bool value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes pending changes to disk now; true when the store is in a good
    // state. The file is readable and writable by its owner only (0600).
    bool synchronize();

    // The file behind the store (for tests and diagnostics).
    QString fileName() const;

    // Drops the shared instance (writing it out first) so that the next call
    // re-reads the file, as a restart of the program would. Used by tests.
    static void resetStandardUserDefaults();

Q_SIGNALS:
    // A key of the settings file was written or removed ("passwd" never is).
    void changed(const QString& key);

private:
    explicit UserDefaults(QObject* parent = nullptr);
    ~UserDefaults() override;

    static bool isPasswordKey(const QString& key);
    // The file holds the user's number and contacts: it is made readable by
    // its owner only before the first value reaches it, whatever the umask
    // (Qt's safe writes keep the mode of the file they replace), and any
    // other mode is taken back after a write.
    void keepOwnerOnly(bool beforeWrite);

    // Declared first: made before the settings when the file is unusable.
    std::unique_ptr<QTemporaryDir> m_standIn;
    QSettings* m_settings;
};
