#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The application's one persistent settings store. Every value the client
// writes is a string, except the boolean "update". A key that was never
// written reads as absent: objectForKey() gives an invalid QVariant and
// stringForKey() a null QString, which is distinct from the empty string.
//
// Backed by QSettings in its native format under XDG_CONFIG_HOME, so a test
// that points XDG_CONFIG_HOME at a temporary folder runs on its own store.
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

    // Writes pending changes to disk now; true when the store is in a good state.
    bool synchronize();

    // The file behind the store (for tests and diagnostics).
    QString fileName() const;

    // Drops the shared instance so that the next call re-reads the file, as a
    // restart of the program would. Used by tests.
    static void resetStandardUserDefaults();

Q_SIGNALS:
    void changed(const QString& key);

private:
    explicit UserDefaults(QObject* parent = nullptr);
    ~UserDefaults() override;

    QSettings* m_settings;
};
