#include "server/http/Routes.h"

#include <QUrl>
#include <QUrlQuery>

#include "server/http/RateLimits.h"
#include "server/services/AccountService.h"
#include "server/services/MarketService.h"
#include "server/services/Readiness.h"
#include "server/store/IdempotencyKeys.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

constexpr int kHour = 3600;

// 429 with the seconds to wait, in the family's form.
Reply tooOften(Routes::Family family, const QString& message, int retryAfter)
{
    Reply r = Routes::refusal(family, 429, message);
    r.headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(retryAfter)});
    return r;
}

QString addressKey(const QHostAddress& client)
{
    return AccountService::clientKey(client);
}

// What tells one call from another: the row and every field, in a fixed
// order, each piece with its length.
QString callDigest(const Routes::Route& route, const Routes::Fields& fields)
{
    // (The row's handler is not read: a copy without it will do.)
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto add = [&hash](const QByteArray& piece) {
        hash.addData(QByteArray::number(piece.size()) + ':');
        hash.addData(piece);
    };
    add(route.method);
    add(route.path);
    add(route.action.toUtf8());
    QStringList names = fields.keys();
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        add(name.toUtf8());
        add(fields.value(name).toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

Routes::Routes(const ServerConfig& config, AccountService& accounts, MarketService& market, RateLimits& limits,
               Readiness& readiness, IdempotencyKeys* outcomes)
{
    Readiness* ready = &readiness;
    AccountService* a = &accounts;
    MarketService* m = &market;
    RateLimits* l = &limits;
    const ServerConfig* cfg = &config;
    using R = RunsOn;
    using F = Family;
    const QByteArray user = QByteArrayLiteral("/tevrin/api/user.php");
    const QString postsTooOften = QStringLiteral("发布过于频繁，请稍后再试");

    // Whether the caller may make a write (an insert, a mirror): any caller
    // while writes are open, else only an owner of the post, whose account
    // is then noted in the call. A refusal, or nothing.
    auto owner = [a, cfg](F family) {
        return [=](Call& c) -> std::optional<Reply> {
            if (cfg->writes == ServerConfig::Writes::Open)
                return std::nullopt;
            switch (a->checkWriter(c.authorization, c.fields, &c.writer)) {
            case AccountService::Writer::Owner:
                return std::nullopt;
            case AccountService::Writer::NoSession:
                return refusal(family, 401, QStringLiteral("请先登录后再发布"));
            case AccountService::Writer::NotOwner:
                return refusal(family, 403, QStringLiteral("只能发布含有本人手机号码的信息"));
            case AccountService::Writer::StorageFailed:
                break;
            }
            return refusal(family, 500, QStringLiteral("服务器忙，请稍后再试"));
        };
    };
    // A write within the limit per account of its writer. `what` keeps the
    // counts of inserts and mirrors apart.
    auto perAccount = [l, cfg, postsTooOften](F family, const char* what, std::function<Reply(const Call&)> write) {
        return [=](const Call& c) -> Reply {
            if (!c.writer.isEmpty())
                if (const std::optional<int> wait
                    = l->take(QStringLiteral("%1 account %2").arg(what, c.writer), cfg->postsPerAccountHour, kHour))
                    return tooOften(family, postsTooOften, *wait);
            return write(c);
        };
    };
    // Posts per client address, counted before the call is handed on.
    auto perAddress = [l, cfg, postsTooOften](F family, const char* what) {
        return [=](const Call& c) -> std::optional<Reply> {
            if (const std::optional<int> wait = l->take(QStringLiteral("%1 address %2").arg(what, addressKey(c.client)),
                                                        cfg->postsPerAddressHour, kHour))
                return tooOften(family, postsTooOften, *wait);
            return std::nullopt;
        };
    };
    auto registrations = [l, cfg](const Call& c) -> std::optional<Reply> {
        if (const std::optional<int> wait = l->take(QStringLiteral("registration address ") + addressKey(c.client),
                                                    cfg->registrationsPerAddressHour, kHour))
            return tooOften(F::Account, QStringLiteral("注册过于频繁，请稍后再试"), *wait);
        return std::nullopt;
    };

    // A row whose outcome is kept: `authorize` first (a caller who may not
    // write is refused before anything is looked up or counted, a repeat
    // too), then the key (a repeat gets the first answer, `repeated` may
    // add to it), then the row's limits per client (counted once per key),
    // then the call. A call without a key had its limits counted on the
    // HTTP thread.
    using Authorize = std::function<std::optional<Reply>(Call&)>;
    using Repeated = std::function<void(const Call&, Reply*)>;
    auto kept = [outcomes, cfg](Route row, Authorize authorize, Repeated repeated) {
        row.keepsOutcome = true;
        Route name = row;  // what names the call in its digest
        name.handler = nullptr;
        name.admit = nullptr;
        row.handler = [outcomes, cfg, name, authorize, repeated, admit = row.admit,
                       inner = std::move(row.handler)](const Call& call) -> Reply {
            Call c = call;
            if (authorize)
                if (const std::optional<Reply> refused = authorize(c))
                    return *refused;
            if (c.idempotencyKey.isEmpty())
                return inner(c);
            if (!outcomes) {
                if (admit)
                    if (const std::optional<Reply> refused = admit(c))
                        return *refused;
                return inner(c);
            }
            using State = IdempotencyKeys::Outcome::State;
            const qint64 now = cfg->now();
            const IdempotencyKeys::Outcome o
                = outcomes->claim(c.idempotencyKey, callDigest(name, c.fields), now, now - kKeepKeysSeconds);
            switch (o.state) {
            case State::Claimed: {
                if (admit)
                    if (const std::optional<Reply> refused = admit(c)) {
                        outcomes->release(c.idempotencyKey);  // not run: a later repeat may
                        return *refused;
                    }
                const Reply reply = inner(c);
                if (reply.status >= 500 || reply.status == 429)
                    outcomes->release(c.idempotencyKey);  // nothing was done: a repeat may run it
                else
                    outcomes->complete(c.idempotencyKey, reply.status, reply.contentType, reply.body);
                return reply;
            }
            case State::Done: {
                Reply reply{o.status, o.contentType, o.body, {}};
                if (repeated)
                    repeated(c, &reply);
                return reply;
            }
            case State::Running:
                return refusal(name.family, 409, QStringLiteral("该请求正在处理，请稍后再试"));
            case State::OtherCall:
                return refusal(name.family, 422, QStringLiteral("Idempotency-Key 已用于另一个请求"));
            case State::Failed:
                break;
            }
            return refusal(name.family, 503, QStringLiteral("服务器繁忙，请稍后再试"));
        };
        return row;
    };
    const Repeated session = [a](const Call& c, Reply* reply) { a->repeatSession(c.fields, c.client, reply); };

    // clang-format off
    m_routes = {
        {"GET",  "/healthz", {}, R::HttpThread, F::Plain, false,
         [](const Call&) { return Reply::text(200, QByteArrayLiteral("ok\n")); }, {}, false},
        // Waits up to a second for the store: on a worker, not an HTTP thread.
        {"GET",  "/readyz", {}, R::MarketPool, F::Plain, false,
         [ready](const Call&) { return ready->check(); }, {}, false},
        kept({"POST", user, QStringLiteral("login"), R::HashingPool, F::Account, true,
              [a](const Call& c) { return a->login(c.fields, c.client); }, {}, true}, {}, session),
        kept({"POST", user, QStringLiteral("reg"), R::HashingPool, F::Account, true,
              [a](const Call& c) { return a->registerAccount(c.fields, c.client); }, registrations, true},
             {}, session),
        kept({"POST", user, QStringLiteral("passwd"), R::HashingPool, F::Account, true,
              [a](const Call& c) { return a->changePassword(c.fields, c.client); }, {}, true}, {}, session),
        kept({"POST", "/tevrin/api/post.php", {}, R::MarketPool, F::Account, true,
              perAccount(F::Account, "mirror", [a](const Call& c) { return a->mirrorPost(c.fields); }),
              perAddress(F::Account, "mirror"), true},
             owner(F::Account), {}),
        {"POST", "/AjaxServices/DuzuVavGetInformation.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->list(c.fields); }, {}, false},
        kept({"POST", "/AjaxServices/DuzuVavInsertInformation.ashx", {}, R::MarketPool, F::Market, true,
              perAccount(F::Market, "insert", [m](const Call& c) { return m->insert(c.fields); }),
              perAddress(F::Market, "insert"), true},
             owner(F::Market), {}),
        {"POST", "/AjaxServices/DuzuVavGetTrend.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->trend(c.fields); }, {}, false},
    };
    // clang-format on
}

Routes::Match Routes::find(const QByteArray& method, const QByteArray& path, const QByteArray& target) const
{
    QString action;
    bool actionRead = false;
    const Route* wrongMethod = nullptr;
    for (const Route& r : m_routes) {
        if (r.path != path)
            continue;
        if (!r.action.isEmpty()) {
            if (!actionRead) {
                action = QUrlQuery(QUrl::fromEncoded(target)).queryItemValue(QStringLiteral("action"));
                actionRead = true;
            }
            if (r.action != action)
                continue;
        }
        if (method == r.method || (r.method == "GET" && method == "HEAD"))
            return {&r, false, {}};
        if (!wrongMethod)
            wrongMethod = &r;
    }
    if (!wrongMethod)
        return {nullptr, true, Reply{404, {}, {}, {}}};
    if (wrongMethod->family == Family::Plain)
        return {wrongMethod, true, Reply::text(405, wrongMethod->method + " only")};
    const QString message
        = wrongMethod->method == "POST" ? QStringLiteral("只接受 POST 请求") : QStringLiteral("只接受 GET 请求");
    return {wrongMethod, true, refusal(wrongMethod->family, 405, message)};
}

bool Routes::isValidIdempotencyKey(const QByteArray& key)
{
    if (key.isEmpty() || key.size() > 128)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

Routes::Family Routes::familyOf(const QByteArray& path)
{
    if (path.startsWith("/AjaxServices/"))
        return Family::Market;
    return Family::Account;
}

Reply Routes::refusal(Family family, int status, const QString& message)
{
    if (family == Family::Market)
        return Reply::json(status, {{QStringLiteral("errno"), status}, {QStringLiteral("error"), message}});
    return Reply::text(status, message.toUtf8());
}
