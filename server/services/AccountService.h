#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <optional>

#include "server/ServerConfig.h"
#include "server/services/PasswordHasher.h"
#include "server/services/Reply.h"
#include "server/store/Store.h"

// The account server: registration, login, password change (answered with a
// bare decimal reply code) and the mirror of published posts. Every call
// blocks on hashing or storage: run it on a worker thread.
class AccountService {
public:
    using Fields = QHash<QString, QString>;

    // Reply codes of the account calls.
    enum Code { Success = 0, Empty = 1, Malformed = 2, Refused = 3, NotAllowed = 4 };

    AccountService(const ServerConfig& config, Store& store);

    // `client` is the address the request came from: the guessing limit
    // counts misses per number and client address, and per number from all
    // addresses with a bound ten times higher.
    Reply login(const Fields& f, const QHostAddress& client);
    Reply registerAccount(const Fields& f, const QHostAddress& client);
    Reply changePassword(const Fields& f, const QHostAddress& client);
    // post.php: keeps a copy of a published post. Answers "0" when kept,
    // "1" when the name is missing, "2" when the content digest is wrong.
    Reply mirrorPost(const Fields& f);

    // The response header that carries a new session's token after a
    // successful login, registration or password change.
    static constexpr char sessionHeader[] = "X-Tevrin-Session";
    // Whether a write (an insert, a mirror) comes from an owner of the post:
    // `authorization` carries a valid session ("Bearer TOKEN") whose account
    // number is among the post's "mobile" numbers. Sets *account to it.
    enum class Writer { Owner, NoSession, NotOwner, StorageFailed };
    Writer checkWriter(const QByteArray& authorization, const Fields& f, QString* account = nullptr);
    // A kept answer of a login, registration or password change given
    // again to a repeat of the same call: a success carries a new session
    // (tokens are never kept), as the first answer did.
    void repeatSession(const Fields& f, const QHostAddress& client, Reply* kept);
    // The account of a valid session, if any.
    std::optional<QString> sessionAccount(const QByteArray& authorization, bool* ok);
    // SHA-256 of a token, in hex: how the store keeps it.
    static QByteArray tokenHash(const QByteArray& token);

    // How the guessing limit names a client: an IPv4 address as it is, an
    // IPv6 address by its /64 network (one subscriber's usual share).
    static QString clientKey(const QHostAddress& address);

private:
    // The password check shared by login and password change: the guessing
    // limit, the account, the constant-cost verification (a decoy hash for
    // an unknown number and for an attempt the limit refuses) and the
    // permission. Gives the refusal to answer, or nothing when the password
    // is right; then *account holds the account.
    std::optional<Reply> checkPassword(const QString& mobile, const QString& client, const QByteArray& password,
                                       std::optional<AccountRecord>* account);
    // Opens a session for the number (noting the client address it came
    // from) and puts its token on the reply; a reply code of success stays
    // as it is when the store fails, the client then has no session.
    void openSession(const QString& mobile, const QString& client, Reply* reply);

    const ServerConfig& m_config;
    Store& m_store;
    PasswordHasher m_hasher;
};
