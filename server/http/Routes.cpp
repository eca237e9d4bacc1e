#include "server/http/Routes.h"

#include <QUrl>
#include <QUrlQuery>

#include "server/ServerConfig.h"
#include "server/services/AccountService.h"
#include "server/services/MarketService.h"
#include "server/store/IdempotencyKeys.h"

#include <QCryptographicHash>

#include <algorithm>

Routes::Routes(AccountService& accounts, MarketService& market)
{
    AccountService* a = &accounts;
    MarketService* m = &market;
    using R = RunsOn;
    using F = Family;
    const QByteArray user = QByteArrayLiteral("/tevrin/api/user.php");
    // clang-format off
    m_routes = {
        {"GET",  "/healthz", {}, R::HttpThread, F::Plain, false,
         [](const Call&) { return Reply::text(200, QByteArrayLiteral("ok\n")); }},
        {"POST", user, QStringLiteral("login"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->login(c.fields, c.client); }, true},
        {"POST", user, QStringLiteral("reg"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->registerAccount(c.fields); }, true},
        {"POST", user, QStringLiteral("passwd"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->changePassword(c.fields, c.client); }, true},
        {"POST", "/tevrin/api/post.php", {}, R::MarketPool, F::Account, true,
         [a](const Call& c) { return a->mirrorPost(c.fields); }, true},
        {"POST", "/AjaxServices/DuzuVavGetInformation.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->list(c.fields); }},
        {"POST", "/AjaxServices/DuzuVavInsertInformation.ashx", {}, R::MarketPool, F::Market, true,
         [m](const Call& c) { return m->insert(c.fields); }, true},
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
        return {nullptr, true, Reply{404, {}, {}}};
    if (wrongMethod->family == Family::Plain)
        return {wrongMethod, true, Reply::text(405, wrongMethod->method + " only")};
    const QString message
        = wrongMethod->method == "POST" ? QStringLiteral("只接受 POST 请求") : QStringLiteral("只接受 GET 请求");
    return {wrongMethod, true, refusal(wrongMethod->family, 405, message)};
}

namespace {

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

bool Routes::isValidIdempotencyKey(const QByteArray& key)
{
    if (key.isEmpty() || key.size() > 128)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

void Routes::keepOutcomes(IdempotencyKeys& keys, const ServerConfig& config)
{
    IdempotencyKeys* store = &keys;
    const ServerConfig* cfg = &config;
    for (Route& route : m_routes) {
        if (!route.keepsOutcome)
            continue;
        Route row = route;  // what names the call; the wrapper keeps its own copy
        row.handler = nullptr;
        route.handler = [store, cfg, row, inner = std::move(route.handler)](const Call& c) -> Reply {
            const Route* self = &row;
            if (c.idempotencyKey.isEmpty())
                return inner(c);
            using State = IdempotencyKeys::Outcome::State;
            const qint64 now = cfg->now();
            const IdempotencyKeys::Outcome o
                = store->claim(c.idempotencyKey, callDigest(*self, c.fields), now, now - kKeepKeysSeconds);
            switch (o.state) {
            case State::Claimed: {
                const Reply reply = inner(c);
                if (reply.status >= 500)
                    store->release(c.idempotencyKey);  // nothing was done: a repeat may run it
                else
                    store->complete(c.idempotencyKey, reply.status, reply.contentType, reply.body);
                return reply;
            }
            case State::Done:
                return Reply{o.status, o.contentType, o.body};
            case State::Running:
                return refusal(self->family, 409, QStringLiteral("该请求正在处理，请稍后再试"));
            case State::OtherCall:
                return refusal(self->family, 422, QStringLiteral("Idempotency-Key 已用于另一个请求"));
            case State::Failed:
                break;
            }
            return refusal(self->family, 503, QStringLiteral("服务器繁忙，请稍后再试"));
        };
    }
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
