#include "ServiceConfig.h"

#include <QUrl>

#ifndef TEVRIN_DEFAULT_ACCOUNT_SERVER
#error "TEVRIN_DEFAULT_ACCOUNT_SERVER must be defined by the build"
#endif
#ifndef TEVRIN_DEFAULT_MARKET_SERVER
#error "TEVRIN_DEFAULT_MARKET_SERVER must be defined by the build"
#endif
#ifndef TEVRIN_DEFAULT_ACCESS_KEY
#error "TEVRIN_DEFAULT_ACCESS_KEY must be defined by the build"
#endif

namespace {

ServiceConfig& currentConfig()
{
    static ServiceConfig config = ServiceConfig::defaults();
    return config;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

ServiceConfig ServiceConfig::defaults()
{
    ServiceConfig c;
    c.accountServer = QStringLiteral(TEVRIN_DEFAULT_ACCOUNT_SERVER);
    c.marketServer = QStringLiteral(TEVRIN_DEFAULT_MARKET_SERVER);
    c.accessKey = QStringLiteral(TEVRIN_DEFAULT_ACCESS_KEY);
    return c;
}

namespace {

// The URL as an error message may show it: a user name and password in its
// authority are left out, even when the rest does not parse.
QString shownUrl(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return text;
    const qsizetype from = start + 3;
    qsizetype end = text.size();
    for (const QChar c : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(c, from);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = text.lastIndexOf(u'@', end - 1);
    if (at < from)
        return text;
    return text.left(from) + QStringLiteral("***@") + text.mid(at + 1);
}

}  // namespace

std::optional<QString> ServiceConfig::normalizeBaseUrl(const QString& text, QString* error)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (trimmed.isEmpty() || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        setError(error, QStringLiteral("'%1' is not an absolute http or https URL with a host").arg(shownUrl(trimmed)));
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        setError(error, QStringLiteral("'%1' must not carry a query or fragment").arg(shownUrl(trimmed)));
        return std::nullopt;
    }
    return trimmed.endsWith(u'/') ? trimmed : trimmed + u'/';
}

std::optional<ServiceConfig> ServiceConfig::fromSources(const QStringList& arguments,
                                                        const QProcessEnvironment& env, QString* error)
{
    ServiceConfig c = defaults();
    QString why;

    struct Source {
        QString option;
        QString variable;
        QString ServiceConfig::*field;  // null for the size limit
        bool isUrl;
    };
    const Source sources[] = {
        {QStringLiteral("--account-server"), QStringLiteral("TEVRIN_ACCOUNT_SERVER"), &ServiceConfig::accountServer, true},
        {QStringLiteral("--market-server"), QStringLiteral("TEVRIN_MARKET_SERVER"), &ServiceConfig::marketServer, true},
        {QStringLiteral("--access-key"), QStringLiteral("TEVRIN_ACCESS_KEY"), &ServiceConfig::accessKey, false},
        {QStringLiteral("--max-response-bytes"), QStringLiteral("TEVRIN_MAX_RESPONSE_BYTES"), nullptr, false},
    };

    auto apply = [&](const Source& s, const QString& value, const QString& origin) -> bool {
        if (!s.field) {
            bool ok = false;
            const qint64 bytes = value.trimmed().toLongLong(&ok);
            if (!ok || bytes <= 0) {
                setError(error, QStringLiteral("%1: '%2' is not a positive number of bytes").arg(origin, value));
                return false;
            }
            c.maxResponseBytes = bytes;
        } else if (s.isUrl) {
            const auto url = normalizeBaseUrl(value, &why);
            if (!url) {
                setError(error, QStringLiteral("%1: %2").arg(origin, why));
                return false;
            }
            c.*s.field = *url;
        } else {
            const QString key = value.trimmed();
            if (key.isEmpty()) {
                setError(error, QStringLiteral("%1: the access key is empty").arg(origin));
                return false;
            }
            c.*s.field = key;
        }
        return true;
    };

    for (const Source& s : sources) {
        if (env.contains(s.variable) && !apply(s, env.value(s.variable), s.variable))
            return std::nullopt;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        for (const Source& s : sources) {
            QString value;
            if (arg == s.option) {
                if (i + 1 >= arguments.size()) {
                    setError(error, QStringLiteral("%1 needs a value").arg(s.option));
                    return std::nullopt;
                }
                value = arguments.at(++i);
            } else if (arg.startsWith(s.option + u'=')) {
                value = arg.mid(s.option.size() + 1);
            } else {
                continue;
            }
            if (!apply(s, value, s.option))
                return std::nullopt;
            break;
        }
    }
    return c;
}

bool ServiceConfig::load(const QStringList& arguments, QString* error)
{
    const auto config = fromSources(arguments, QProcessEnvironment::systemEnvironment(), error);
    if (!config)
        return false;
    setCurrent(*config);
    return true;
}

const ServiceConfig& ServiceConfig::current()
{
    return currentConfig();
}

void ServiceConfig::setCurrent(const ServiceConfig& config)
{
    currentConfig() = config;
}
