#include "server/services/AccountService.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

#include "server/services/FieldRules.h"
#include "server/services/PhoneNumberRules.h"
#include "server/store/Store.h"

namespace {

// Length limits of the account fields, in UTF-16 units.
bool withinLimits(const AccountService::Fields& f)
{
    // A field missing from the request reads as an empty string and passes; keys outside this
    // table are not looked at. The password limit also bounds the hasher's input: 128 UTF-16 units
    // are at most 384 bytes of UTF-8.
    static const QHash<QString, int> limits = {
        {QStringLiteral("mobile"), 32},  {QStringLiteral("passwd"), 128},  {QStringLiteral("newpasswd"), 128},
        {QStringLiteral("authkey"), 64}, {QStringLiteral("platform"), 16},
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

Reply storageFailed()
{
    return Reply::text(500, QStringLiteral("服务器忙，请稍后再试").toUtf8());
}

}  // namespace

AccountService::AccountService(const ServerConfig& config, Store& store)
    : m_config(config)
    , m_store(store)
    , m_hasher(config.hashCost)
{
}

QString AccountService::clientKey(const QHostAddress& address)
{
    // An IPv4 address mapped into IPv6 converts as well, so a client has the same key whether it
    // arrives in one form or the other.
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    Q_IPV6ADDR ip6 = address.toIPv6Address();
    // Bytes 8 to 15 are the lower half of the address. With them zeroed, hosts of one network give
    // the same text and share one count.
    for (int i = 8; i < 16; ++i)
        ip6[i] = 0;
    return QHostAddress(ip6).toString() + QStringLiteral("/64");
}

std::optional<Reply> AccountService::checkPassword(const QString& mobile, const QString& client,
                                                   const QByteArray& password, std::optional<AccountRecord>* account)
{
    // A refused attempt costs a verification as a checked one does, so its
    // answer does not tell that the limit is on.
    auto refuse = [&] {
        m_hasher.verifyDecoy(password);
        return Reply::code(Refused);
    };
    const int perClient = m_config.maxFailures;
    const int perNumber = m_config.maxFailures * 10;
    const qint64 now = m_config.now();
    const qint64 since = now - m_config.failureWindowSecs;
    const int byClient = m_store.loginMisses().failuresSince(mobile, since, -1, client);
    const int byNumber = m_store.loginMisses().failuresSince(mobile, since);
    if (byClient < 0 || byNumber < 0)
        return storageFailed();
    // A number closed to all by misses from many addresses stays open to
    // an address it has logged in from before (within a session's life),
    // under that address's own tight limit: guessers elsewhere cannot lock
    // the owner out.
    int known = 0;
    if (byNumber >= perNumber && byClient < perClient) {
        known = m_store.sessions().knownAddress(mobile, client, now - qint64(m_config.sessionDays) * 86400);
        if (known < 0)
            return storageFailed();
    }
    if (byClient >= perClient || (byNumber >= perNumber && known == 0))
        return refuse();
    // The attempt counts as a miss before it is checked, and only the first
    // misses within the limits are checked at all: guesses checked side by
    // side (on other workers, or by other servers on the same store) cannot
    // pass the limits together. A right password takes its miss back.
    const qint64 attempt = m_store.loginMisses().recordFailure(mobile, client, now, since);
    if (attempt < 0)
        return storageFailed();
    const int rankClient = m_store.loginMisses().failuresSince(mobile, since, attempt, client);
    const int rankNumber = m_store.loginMisses().failuresSince(mobile, since, attempt);
    if (rankClient < 0 || rankNumber < 0 || rankClient > perClient || (rankNumber > perNumber && known == 0)) {
        m_store.loginMisses().dropFailure(attempt);
        if (rankClient < 0 || rankNumber < 0)
            return storageFailed();
        return refuse();
    }
    bool ok = false;
    *account = m_store.accounts().account(mobile, &ok);
    if (!ok) {
        m_store.loginMisses().dropFailure(attempt);
        return storageFailed();
    }
    if (!*account) {
        m_hasher.verifyDecoy(password);
        return Reply::code(Refused);
    }
    if (!m_hasher.verify((*account)->pwhash, password))
        return Reply::code(Refused);
    m_store.loginMisses().dropFailure(attempt);
    if (!(*account)->allowed)
        return Reply::code(NotAllowed);
    return std::nullopt;
}

Reply AccountService::login(const Fields& f, const QHostAddress& client)
{
    if (!withinLimits(f))
        return tooLong();
    if (!FieldRules::keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    const QString typed = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    if (typed.isEmpty() || passwd.isEmpty())
        return Reply::code(Empty);
    // The account is the number in ASCII digits, however it was typed.
    const std::optional<QString> number = PhoneNumberRules::accountNumber(typed);
    if (!number)
        return Reply::code(Malformed);
    const QString& mobile = *number;
    const QByteArray password = passwd.toUtf8();
    std::optional<AccountRecord> account;
    if (const std::optional<Reply> refusal = checkPassword(mobile, clientKey(client), password, &account))
        return *refusal;
    m_store.loginMisses().clearFailures(mobile, clientKey(client));
    if (m_hasher.needsRehash(account->pwhash)) {
        const QByteArray fresh = m_hasher.hash(password);
        if (!fresh.isEmpty())
            m_store.accounts().updatePassword(mobile, fresh, m_config.now());
    }
    Reply reply = Reply::code(Success);
    openSession(mobile, clientKey(client), &reply);
    return reply;
}

Reply AccountService::registerAccount(const Fields& f, const QHostAddress& client)
{
    if (!withinLimits(f))
        return tooLong();
    // A first registration on a fresh installation carries no key; one
    // after a logout does, and then it must be the right one.
    if (f.contains(QStringLiteral("authkey"))
        && !FieldRules::keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    if (!m_config.registrationOpen)
        return Reply::code(NotAllowed);
    const QString typed = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    if (typed.isEmpty() || passwd.isEmpty())
        return Reply::code(Empty);
    // The account is the number in ASCII digits, however it was typed.
    const std::optional<QString> number = PhoneNumberRules::accountNumber(typed);
    if (!number)
        return Reply::code(Malformed);
    const QString& mobile = *number;
    bool ok = false;
    if (m_store.accounts().account(mobile, &ok))
        return Reply::code(Refused);
    if (!ok)
        return storageFailed();
    const QByteArray hash = m_hasher.hash(passwd.toUtf8());
    if (hash.isEmpty())
        return storageFailed();
    switch (m_store.accounts().insertAccount(mobile, hash, f.value(QStringLiteral("platform")), m_config.now())) {
    case Accounts::Insert::Inserted: {
        Reply reply = Reply::code(Success);
        openSession(mobile, clientKey(client), &reply);
        return reply;
    }
    case Accounts::Insert::Exists:
        return Reply::code(Refused);
    case Accounts::Insert::Failed:
        break;
    }
    return storageFailed();
}

Reply AccountService::changePassword(const Fields& f, const QHostAddress& client)
{
    if (!withinLimits(f))
        return tooLong();
    if (!FieldRules::keyMatches(f.value(QStringLiteral("authkey")), m_config.accessKey))
        return Reply::code(NotAllowed, 403);
    const QString typed = f.value(QStringLiteral("mobile"));
    const QString passwd = f.value(QStringLiteral("passwd"));
    const QString newpasswd = f.value(QStringLiteral("newpasswd"));
    if (typed.isEmpty() || passwd.isEmpty() || newpasswd.isEmpty())
        return Reply::code(Empty);
    // The account is the number in ASCII digits, however it was typed.
    const std::optional<QString> number = PhoneNumberRules::accountNumber(typed);
    if (!number)
        return Reply::code(Malformed);
    const QString& mobile = *number;
    // The old password is guessed like a login: the same limit applies.
    std::optional<AccountRecord> account;
    if (const std::optional<Reply> refusal = checkPassword(mobile, clientKey(client), passwd.toUtf8(), &account))
        return *refusal;
    const QByteArray hash = m_hasher.hash(newpasswd.toUtf8());
    if (hash.isEmpty() || !m_store.accounts().updatePassword(mobile, hash, m_config.now()))
        return storageFailed();
    m_store.loginMisses().clearFailures(mobile, clientKey(client));
    // The account's other sessions end with the old password; the caller
    // gets a new one.
    if (!m_store.sessions().endOthers(mobile, QByteArray()))
        return storageFailed();
    Reply reply = Reply::code(Success);
    openSession(mobile, clientKey(client), &reply);
    return reply;
}

void AccountService::repeatSession(const Fields& f, const QHostAddress& client, Reply* kept)
{
    if (kept->status != 200 || kept->body != QByteArray::number(Success))
        return;
    const std::optional<QString> number = PhoneNumberRules::accountNumber(f.value(QStringLiteral("mobile")));
    if (number)
        openSession(*number, clientKey(client), kept);
}

void AccountService::openSession(const QString& mobile, const QString& client, Reply* reply)
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(raw), sizeof raw)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sodium_memzero(raw, sizeof raw);
    const qint64 now = m_config.now();
    if (!m_store.sessions().create(tokenHash(token), mobile, now + qint64(m_config.sessionDays) * 86400, now))
        return;
    m_store.sessions().noteAddress(mobile, client, now);
    reply->headers.append({QByteArray(sessionHeader), token});
}

QByteArray AccountService::tokenHash(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

std::optional<QString> AccountService::sessionAccount(const QByteArray& authorization, bool* ok)
{
    *ok = true;
    const QByteArray value = authorization.trimmed();
    if (!value.startsWith("Bearer "))
        return std::nullopt;
    const QByteArray token = value.mid(7).trimmed();
    // 32 bytes in base64url: anything else is no token of ours.
    if (token.size() != 43)
        return std::nullopt;
    return m_store.sessions().accountOf(tokenHash(token), m_config.now(), ok);
}

AccountService::Writer AccountService::checkWriter(const QByteArray& authorization, const Fields& f, QString* account)
{
    bool ok = false;
    const std::optional<QString> owner = sessionAccount(authorization, &ok);
    if (!ok)
        return Writer::StorageFailed;
    if (!owner)
        return Writer::NoSession;
    if (account)
        *account = *owner;
    const QStringList numbers = f.value(QStringLiteral("mobile")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return numbers.contains(*owner) ? Writer::Owner : Writer::NotOwner;
}

Reply AccountService::mirrorPost(const Fields& f)
{
    const std::optional<QString> tooLongField = FieldRules::overLongField(f);
    if (tooLongField)
        return tooLong();
    if (const std::optional<QString> field = FieldRules::fieldWithBidiControl(f))
        return Reply::text(400, FieldRules::bidiControlMessage(*field).toUtf8());
    const QString name = f.value(QStringLiteral("name"));
    if (name.isEmpty())
        return Reply::code(1);
    const QString digest
        = FieldRules::contentDigest(name, f.value(QStringLiteral("standard")), f.value(QStringLiteral("origin")));
    if (f.value(QStringLiteral("authkey")) != digest)
        return Reply::code(2);
    QJsonObject kept;
    for (const QString& key : FieldRules::postFieldNames())
        if (f.contains(key))
            kept.insert(key, f.value(key));
    if (!m_store.mirror().insertMirror(QJsonDocument(kept).toJson(QJsonDocument::Compact), m_config.now()))
        return storageFailed();
    return Reply::code(0);
}
