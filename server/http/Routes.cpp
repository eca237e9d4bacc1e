#include "server/http/Routes.h"

#include <QUrl>
#include <QUrlQuery>

#include "server/http/RateLimits.h"
#include "server/services/AccountService.h"
#include "server/services/MarketService.h"
#include "server/services/Readiness.h"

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

}  // namespace

Routes::Routes(const ServerConfig& config, AccountService& accounts, MarketService& market, RateLimits& limits,
               Readiness& readiness)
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

    // A write (an insert, a mirror) by its owner only, unless writes are
    // open; then within the limit per account. `what` keeps the counts of
    // inserts and mirrors apart.
    auto owned = [a, l, cfg, postsTooOften](F family, const char* what, std::function<Reply(const Call&)> write) {
        return [=](const Call& c) -> Reply {
            if (cfg->writes == ServerConfig::Writes::Open)
                return write(c);
            QString account;
            switch (a->checkWriter(c.authorization, c.fields, &account)) {
            case AccountService::Writer::Owner:
                break;
            case AccountService::Writer::NoSession:
                return refusal(family, 401, QStringLiteral("请先登录后再发布"));
            case AccountService::Writer::NotOwner:
                return refusal(family, 403, QStringLiteral("只能发布含有本人手机号码的信息"));
            case AccountService::Writer::StorageFailed:
                return refusal(family, 500, QStringLiteral("服务器忙，请稍后再试"));
            }
            if (const std::optional<int> wait
                = l->take(QStringLiteral("%1 account %2").arg(what, account), cfg->postsPerAccountHour, kHour))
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

    // clang-format off
    m_routes = {
        {"GET",  "/healthz", {}, R::HttpThread, F::Plain, false,
         [](const Call&) { return Reply::text(200, QByteArrayLiteral("ok\n")); }, {}},
        // Waits up to a second for the store: on a worker, not an HTTP thread.
        {"GET",  "/readyz", {}, R::MarketPool, F::Plain, false,
         [ready](const Call&) { return ready->check(); }, {}},
        {"POST", user, QStringLiteral("login"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->login(c.fields, c.client); }, {}},
        {"POST", user, QStringLiteral("reg"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->registerAccount(c.fields, c.client); }, registrations},
        {"POST", user, QStringLiteral("passwd"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->changePassword(c.fields, c.client); }, {}},
        {"POST", "/tevrin/api/post.php", {}, R::MarketPool, F::Account, true,
         owned(F::Account, "mirror", [a](const Call& c) { return a->mirrorPost(c.fields); }),
         perAddress(F::Account, "mirror")},
        {"POST", "/AjaxServices/DuzuVavGetInformation.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->list(c.fields); }, {}},
        {"POST", "/AjaxServices/DuzuVavInsertInformation.ashx", {}, R::MarketPool, F::Market, true,
         owned(F::Market, "insert", [m](const Call& c) { return m->insert(c.fields); }),
         perAddress(F::Market, "insert")},
        {"POST", "/AjaxServices/DuzuVavGetTrend.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->trend(c.fields); }, {}},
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
