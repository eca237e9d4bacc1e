#include "server/http/Routes.h"

#include <QUrl>
#include <QUrlQuery>

#include "server/services/AccountService.h"
#include "server/services/MarketService.h"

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
         [a](const Call& c) { return a->login(c.fields, c.client); }},
        {"POST", user, QStringLiteral("reg"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->registerAccount(c.fields); }},
        {"POST", user, QStringLiteral("passwd"), R::HashingPool, F::Account, true,
         [a](const Call& c) { return a->changePassword(c.fields, c.client); }},
        {"POST", "/tevrin/api/post.php", {}, R::MarketPool, F::Account, true,
         [a](const Call& c) { return a->mirrorPost(c.fields); }},
        {"POST", "/AjaxServices/DuzuVavGetInformation.ashx", {}, R::HttpThread, F::Market, true,
         [m](const Call& c) { return m->list(c.fields); }},
        {"POST", "/AjaxServices/DuzuVavInsertInformation.ashx", {}, R::MarketPool, F::Market, true,
         [m](const Call& c) { return m->insert(c.fields); }},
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
