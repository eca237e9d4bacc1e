#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

#include "server/services/Reply.h"

class AccountService;
class IdempotencyKeys;
class MarketService;
struct ServerConfig;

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
        Fields fields;  // the form, for rows that take one
        // The request's Idempotency-Key header; empty when it has none.
        QString idempotencyKey;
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
        // The call changes something (or counts a guess): with an
        // Idempotency-Key its outcome is kept (see keepOutcomes()).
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
    // The account server's and the market web site's calls, and /healthz.
    Routes(AccountService& accounts, MarketService& market);

    void add(Route route) { m_routes << std::move(route); }
    Match find(const QByteArray& method, const QByteArray& path, const QByteArray& target) const;
    const QList<Route>& all() const { return m_routes; }

    // Wraps the handler of every row that keeps its outcome: a call with an
    // Idempotency-Key runs once per key. A repeat with the same key and the
    // same call (method, path, action and fields) gets the first answer
    // again and changes nothing; one with another call is refused (422),
    // one while the first still runs too (409). Keys are kept for
    // kKeepKeysSeconds, in the store. Calls without the header are not
    // touched.
    void keepOutcomes(IdempotencyKeys& keys, const ServerConfig& config);
    static constexpr qint64 kKeepKeysSeconds = 24 * 60 * 60;
    // A key is 1 to 128 characters of printable ASCII.
    static bool isValidIdempotencyKey(const QByteArray& key);

    // The family of a path, for refusals made before a row is found.
    static Family familyOf(const QByteArray& path);
    static Reply refusal(Family family, int status, const QString& message);

private:
    QList<Route> m_routes;
};
