/*
 * Keeps one token in memory in front of the keyring. The first current() or whenKnown() starts a
 * single keyring read, whose answer fills a token that is still empty and then runs the callbacks
 * queued by whenKnown(). remember() and forget() change the memory first, then the keyring.
 */
#include "service/SessionToken.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include "foundation/CredentialStore.h"

#include <memory>
#include <utility>
#include <vector>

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

bool& readDone()
{
    static bool done = false;
    return done;
}

std::vector<std::function<void(const QByteArray&)>>& waiting()
{
    static std::vector<std::function<void(const QByteArray&)>> w;
    return w;
}

// Reads the keyring once; a token given meanwhile wins.
void restoreOnce()
{
    static bool asked = false;
    if (asked)
        return;
    asked = true;
    CredentialStore* store = CredentialStore::sharedSession();
    // Shared with the lambda because the handle it must disconnect exists only once connect() has
    // returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection
        = QObject::connect(store, &CredentialStore::passwordRead, store, [connection](bool ok, const QString& value) {
              QObject::disconnect(*connection);
              QByteArray known;
              {
                  QMutexLocker lock(&mutex());
                  if (ok && token().isEmpty())
                      token() = value.toLatin1();
                  // Set after a failed read too, so that whenKnown() stops queueing and answers
                  // with an empty token.
                  readDone() = true;
                  known = token();
              }
              const auto callbacks = std::exchange(waiting(), {});
              for (const auto& then : callbacks)
                  then(known);
          });
    store->readPassword();
}

}  // namespace

namespace SessionToken {

QByteArray current()
{
    // If the read has not answered on return, the token is still empty; whenKnown() waits for it.
    restoreOnce();
    QMutexLocker lock(&mutex());
    return token();
}

void whenKnown(std::function<void(const QByteArray&)> then)
{
    restoreOnce();
    QByteArray known;
    {
        QMutexLocker lock(&mutex());
        if (!readDone() && token().isEmpty()) {
            waiting().push_back(std::move(then));
            return;
        }
        known = token();
    }
    // Called with the lock released: the callback may call current(), which takes the same
    // non-recursive mutex.
    then(known);
}

void remember(const QByteArray& given)
{
    // An empty value leaves the known token alone; forget() is what drops it.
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

void forget()
{
    {
        QMutexLocker lock(&mutex());
        token().clear();
    }
    CredentialStore::sharedSession()->clearPassword();
}

QVariantMap authorizationHeader()
{
    const QByteArray t = current();
    if (t.isEmpty())
        return {};
    return {{QStringLiteral("Authorization"), QString::fromLatin1("Bearer " + t)}};
}

}  // namespace SessionToken
