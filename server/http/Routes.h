#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "server/services/Reply.h"

#include "server/ServerConfig.h"

class AccountService;
class IdempotencyKeys;
class MarketService;
class Readiness;
class RateLimits;

// The calls the server answers: one row per call, naming its method and
// path, where it runs and the service function that answers it. The
// transport (HttpTransport) finds the row, reads the form when the row takes
// one and runs the handler where the row says; it knows nothing of the
// services. Adding a call is adding a row.
class Routes {
public:
    using Fields = QHash<QString, QString>;

    // Where a call runs. The listing is quick and runs on the HTTP thread
    // that read it; inserts and the post mirror wait on the store and run
    // on the market workers; account calls hash passwords and run on the
    // bounded hashing pool.
    enum class RunsOn { HttpThread, MarketPool, HashingPool };

    // How a refusal made before the call runs is written: plain text (the
    // server's own paths), the account server's plain text, or the market web
    // site's JSON with the HTTP status as its errno.
    enum class Family { Plain, Account, Market };

    // What a handler is given.
    struct Call {
        QByteArray method;
        QByteArray target;  // as sent: path and query
        QHostAddress client;  // the peer's, or behind a trusted proxy the forwarded one
        QHostAddress peer;  // the connection's other end
        bool forwarded = false;  // it carried X-Forwarded-For
        QByteArray authorization;  // the Authorization header, if any
        Fields fields;  // the form, for rows that take one
        // The request's Idempotency-Key header; empty when it has none.
        QString idempotencyKey;
        // The account whose session made a write, once it is known.
        QString writer;
    };

    struct Route {
        QByteArray method;  // "GET" (HEAD answered too) or "POST"
        QByteArray path;
        // For paths that carry several calls: the value `action=` must have in
        // the query. Empty: any query.
        QString action;
        RunsOn runsOn = RunsOn::HttpThread;
        Family family = Family::Plain;
        // The body is a form (multipart or urlencoded), read before the call.
        bool takesForm = false;
        std::function<Reply(const Call&)> handler;
        // Run on the HTTP thread before the call is handed on (a limit per
        // client): an answer to give at once instead, or nothing. For a call
        // whose outcome is kept and that carries an Idempotency-Key it runs
        // in the handler instead, once the key is known to be new.
        std::function<std::optional<Reply>(const Call&)> admit;
        // The call changes something (or counts a guess): with an
        // Idempotency-Key its outcome is kept.
        bool keepsOutcome = false;
    };

    // What a request's method, path and query lead to: the row of its path
    // (null when none), and whether to answer `refusal` instead of calling
    // it (404 for no such call, 405 for the wrong method).
    struct Match {
        const Route* route = nullptr;
        bool refused = false;
        Reply refusal;
    };

    Routes() = default;
    // The account server's and the market web site's calls, /healthz (the
    // process answers) and /readyz (and so does its store), with the limits
    // per client of `config` counted in `limits`. With `outcomes`, a call
    // that changes something and carries an Idempotency-Key runs once per
    // key: a repeat with the same key and the same call (method, path,
    // action and fields) gets the first answer again and changes nothing;
    // one with another call is refused (422), one while the first still
    // runs too (409). Keys are kept for kKeepKeysSeconds. Who may write is
    // checked before the key (a repeat without a valid session is refused);
    // the limits per client are counted after it (a repeat is not counted
    // again). Calls without the header are not touched.
    Routes(const ServerConfig& config, AccountService& accounts, MarketService& market, RateLimits& limits,
           Readiness& readiness, IdempotencyKeys* outcomes = nullptr);

    void add(Route route) { m_routes << std::move(route); }
    Match find(const QByteArray& method, const QByteArray& path, const QByteArray& target) const;
    const QList<Route>& all() const { return m_routes; }

    static constexpr qint64 kKeepKeysSeconds = 24 * 60 * 60;
    // A key is 1 to 128 characters of printable ASCII.
    static bool isValidIdempotencyKey(const QByteArray& key);

    // The family of a path, for refusals made before a row is found.
    static Family familyOf(const QByteArray& path);
    static Reply refusal(Family family, int status, const QString& message);

private:
    QList<Route> m_routes;
};
