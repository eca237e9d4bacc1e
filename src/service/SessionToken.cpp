#include "service/SessionToken.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include "foundation/CredentialStore.h"

namespace {

QMutex& mutex()
{
    static QMutex m;
    return m;
}

QByteArray& token()
{
    static QByteArray t;
    return t;
}

// Reads the keyring once; a token given meanwhile wins.
void restoreOnce()
{
    static bool asked = false;
    if (asked)
        return;
    asked = true;
    CredentialStore* store = CredentialStore::sharedSession();
    QObject::connect(store, &CredentialStore::passwordRead, store, [](bool ok, const QString& value) {
        QMutexLocker lock(&mutex());
        if (ok && token().isEmpty())
            token() = value.toLatin1();
    });
    store->readPassword();
}

}  // namespace

namespace SessionToken {

QByteArray current()
{
    restoreOnce();
    QMutexLocker lock(&mutex());
    return token();
}

void remember(const QByteArray& given)
{
    if (given.isEmpty())
        return;
    {
        QMutexLocker lock(&mutex());
        if (token() == given)
            return;
        token() = given;
    }
    CredentialStore::sharedSession()->storePassword(QString::fromLatin1(given));
}

QVariantMap authorizationHeader()
{
    const QByteArray t = current();
    if (t.isEmpty())
        return {};
    return {{QStringLiteral("Authorization"), QString::fromLatin1("Bearer " + t)}};
}

}  // namespace SessionToken
