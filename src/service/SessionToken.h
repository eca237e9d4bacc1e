#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <functional>

// The session the account server gives at a successful login, registration
// or password change (in its X-Tevrin-Session header), kept in the keyring
// beside the password (CredentialStore::sharedSession()) and sent back as
// "Authorization: Bearer TOKEN" with the calls that write: the insert, its
// mirror and the password change. Never logged, never in the settings file.
namespace SessionToken {

inline constexpr char kHeader[] = "X-Tevrin-Session";

// The token known now: the last one given in this run, or the one read
// back from the keyring (asked for once, at the first use); empty when
// there is none.
QByteArray current();
// Calls `then` with the token once it is known: at once when one was given
// in this run or the keyring was read already, else when the keyring has
// answered (empty when it holds none or does not answer).
void whenKnown(std::function<void(const QByteArray&)> then);
// Keeps a token given by the server (memory and keyring).
void remember(const QByteArray& token);
// Forgets the token (memory and keyring): the logout.
void forget();
// The extra header of a writing call; empty without a token.
QVariantMap authorizationHeader();

}  // namespace SessionToken
