/*
 * Answers four account requests (login, registration, password change and a mirrored post), each
 * taking a set of named text fields and returning a Reply. Each handler tests field lengths first,
 * then keys and required fields, and touches the store only once those pass. Login and password
 * change share checkPassword, which keeps the count of recent misses per mobile number in the
 * store and hands back the account record when the password is right. Refusals the client should
 * interpret go out as numeric codes, while overlong input and storage trouble go out as text with
 * status 400 or 500.
 */
#include "AccountService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

#include "MarketService.h"
#include "PhoneRules.h"
#include "Store.h"

namespace {

// Length limits of the account fields, in UTF-16 units.
bool withinLimits(const AccountService::Fields& f)
{
    // An absent field reads as an empty string and passes, so presence has to be tested by the
    // callers. The limit itself is allowed: a mobile of 32 units passes, 33 fails.
    static const QHash<QString, int> limits = {
        {QStringLiteral("mobile"), 32},   {QStringLiteral("passwd"), 128},
        {QStringLiteral("newpasswd"), 128}, {QStringLiteral("authkey"), 64},
        {QStringLiteral("platform"), 16},
    };
    for (auto it = limits.begin(); it != limits.end(); ++it)
        if (f.value(it.key()).size() > it.value())
            return false;
    return true;
}

Reply tooLong()
{
    return Reply::text(400, QStringLiteral("请求字段过长").toUtf8());
}

// Also the answer when hashing yields an empty result, not just when the store fails.
Reply storageFailed()
{
    return Reply::text(500, QStringLiteral("服务器忙，请稍后再试").toUtf8());
}

}  // namespace

AccountService::AccountService(const ServerConfig& config, Store& store)
    : m_config(config), m_store(store), m_hasher(config.hashCost)
{
}

bool AccountService::keyMatches(const QString& given, const QString& key)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = key.toUtf8();
    // sodium_memcmp compares equally long buffers, so lengths are settled first. An empty
    // configured key matches nothing, not even an empty given key.
    if (a.size() != b.size() || b.isEmpty())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// A negative count means the store could not answer; ok is then false and the return value says
// nothing about the lock.
bool AccountService::locked(const QString& mobile, bool* ok)
{
    const int n = m_store.failuresSince(mobile, m_config.now() - m_config.failureWindowSecs);
    *ok = n >= 0;
    return n >= m_config.maxFailures;
}

// Returns a refusal, or nullopt when the password is right and the account is allowed. Only after
// nullopt may the caller rely on account being filled.
std::optional<Reply> AccountService::checkPassword(const QString& mobile, const QByteArray& password,
                                                   std::optional<AccountRecord>* account)
{
    bool ok = false;
    if (locked(mobile, &ok))
        return Reply::code(Refused);
    if (!ok)
        return storageFailed();
    // The attempt counts as a miss before it is checked, and only the first
    // misses within the limit are checked at all: guesses checked side by
    // side (on other workers, or by other servers on the same store) cannot
    // pass the limit together. A right password takes its miss back.
    const qint64 now = m_config.now();
    const qint64 since = now - m_config.failureWindowSecs;
    const qint64 attempt = m_store.recordFailure(mobile, now, since);
    if (attempt < 0)
        return storageFailed();
    // Position of this attempt among the misses in the window. With a limit of 5 and four misses
    // recorded, two simultaneous attempts both get past locked(), but rank 5 goes on and rank 6 is
    // refused.
    const int rank = m_store.failuresSince(mobile, since, attempt);
    if (rank < 0 || rank > m_config.maxFailures) {
        m_store.dropFailure(attempt);
        return rank < 0 ? storageFailed() : Reply::code(Refused);
    }
    *account = m_store.account(mobile, &ok);
    // A storage error says nothing about the password, so it must not cost the user a miss.
    if (!ok) {
        m_store.dropFailure(attempt);
        return storageFailed();
    }
    // An unknown number still pays for one hash verification, so that response time does not
    // reveal which numbers are registered. The result is ignored and the miss stays recorded.
    if (!*account) {
        m_hasher.verify(m_hasher.decoyHash(), password);
        return Reply::code(Refused);
    }
    if (!m_hasher.verify((*account)->pwhash, password))
        return Reply::code(Refused);
    // Dropped before the allowed test: a blocked account with the right password collects no
    // misses, and its blocked state shows only to someone who knows the password.
    m_store.dropFailure(attempt);
    if (!(*account)->allowed)
        return Reply::code(NotAllowed);
    return std::nullopt;
}

Reply AccountService::login(const Fields& f)
{
    if (!withinLimits(f))
        return tooLong();
    if (!keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    const QString mobile = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    if (mobile.isEmpty() || passwd.isEmpty())
        return Reply::code(Empty);
    if (!PhoneRules::isMobile(mobile))
        return Reply::code(Malformed);
    const QByteArray password = passwd.toUtf8();
    std::optional<AccountRecord> account;
    if (const std::optional<Reply> refusal = checkPassword(mobile, password, &account))
        return *refusal;
    m_store.clearFailures(mobile);
    // The plain password is at hand only here, so a hash with outdated settings is renewed now.
    // Failure to do so leaves the login successful.
    if (m_hasher.needsRehash(account->pwhash)) {
        const QByteArray fresh = m_hasher.hash(password);
        if (!fresh.isEmpty())
            m_store.updatePassword(mobile, fresh, m_config.now());
    }
    return Reply::code(Success);
}

Reply AccountService::registerAccount(const Fields& f)
{
    if (!withinLimits(f))
        return tooLong();
    // A first registration on a fresh installation carries no key; one
    // after a logout does, and then it must be the right one.
    if (f.contains(QStringLiteral("authkey")) &&
        !keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    if (!m_config.registrationOpen)
        return Reply::code(NotAllowed);
    const QString mobile = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    if (mobile.isEmpty() || passwd.isEmpty())
        return Reply::code(Empty);
    if (!PhoneRules::isMobile(mobile))
        return Reply::code(Malformed);
    bool ok = false;
    if (m_store.account(mobile, &ok))
        return Reply::code(Refused);
    // An empty result means either no such account or a failed lookup; ok tells them apart.
    if (!ok)
        return storageFailed();
    const QByteArray hash = m_hasher.hash(passwd.toUtf8());
    if (hash.isEmpty())
        return storageFailed();
    switch (m_store.insertAccount(mobile, hash, f.value(QStringLiteral("platform")), m_config.now())) {
    case Store::Insert::Inserted:
        return Reply::code(Success);
    // Another registration of the same number may have got in since the lookup above, so the
    // insert has the last word.
    case Store::Insert::Exists:
        return Reply::code(Refused);
    case Store::Insert::Failed:
        break;
    }
    return storageFailed();
}

Reply AccountService::changePassword(const Fields& f)
{
    if (!withinLimits(f))
        return tooLong();
    if (!keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    const QString mobile = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    const QString newpasswd = f.value(QStringLiteral("newpasswd"));
    if (mobile.isEmpty() || passwd.isEmpty() || newpasswd.isEmpty())
        return Reply::code(Empty);
    if (!PhoneRules::isMobile(mobile))
        return Reply::code(Malformed);
    // The old password is guessed like a login: the same limit applies.
    std::optional<AccountRecord> account;
    if (const std::optional<Reply> refusal = checkPassword(mobile, passwd.toUtf8(), &account))
        return *refusal;
    const QByteArray hash = m_hasher.hash(newpasswd.toUtf8());
    if (hash.isEmpty() || !m_store.updatePassword(mobile, hash, m_config.now()))
        return storageFailed();
    // Reached only once the new hash is stored; a failed update leaves earlier misses counting.
    m_store.clearFailures(mobile);
    return Reply::code(Success);
}

Reply AccountService::mirrorPost(const Fields& f)
{
    const std::optional<QString> tooLongField = MarketService::overLongField(f);
    if (tooLongField)
        return tooLong();
    const QString name = f.value(QStringLiteral("name"));
    if (name.isEmpty())
        return Reply::code(1);
    const QString digest = MarketService::contentDigest(name, f.value(QStringLiteral("standard")),
                                                        f.value(QStringLiteral("origin")));
    // Here authkey carries the digest of name, standard and origin, not the configured access key
    // the other requests compare.
    if (f.value(QStringLiteral("authkey")) != digest)
        return Reply::code(2);
    QJsonObject kept;
    // Only known post fields are kept, and absent ones are left out rather than stored as empty
    // strings.
    for (const QString& key : MarketService::postFieldNames())
        if (f.contains(key))
            kept.insert(key, f.value(key));
    if (!m_store.insertMirror(QJsonDocument(kept).toJson(QJsonDocument::Compact), m_config.now()))
        return storageFailed();
    return Reply::code(0);
}
