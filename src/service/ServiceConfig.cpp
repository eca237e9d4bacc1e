/*
 * Builds the service settings in layers: compiled-in defaults, then environment variables, then
 * command-line options, with later layers writing over earlier ones. One table drives both the
 * registration of the options and the reading of the two outer layers, and values from either go
 * through the same checks. The first bad value ends the build: the caller gets nothing back, and
 * the reason goes to its error string. A finished configuration takes effect only once it is
 * handed to setCurrent().
 */
#include "service/ServiceConfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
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
    // Starts as the defaults on first use. setCurrent() assigns into this same object, so a
    // reference obtained earlier from current() sees the new values.
    static ServiceConfig config = ServiceConfig::defaults();
    return config;
}

void setError(QString* error, const QString& text)
{
    // A null error means the caller does not want the reason.
    if (error)
        *error = text;
}

}  // namespace

ServiceConfig ServiceConfig::defaults()
{
    // The size limit and the transfer timeout keep their in-class initial values.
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
    // The authority ends at the earliest of these characters, or at the end of the text when there
    // is none.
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
    // Validity alone does not decide: a relative reference such as "shop/" is a valid QUrl, but
    // has neither scheme nor host.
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

namespace {

// The one table of the service settings: option, environment variable, help.
struct Source {
    const char* option;
    const char* variable;
    const char* valueName;
    const char* description;
    QString ServiceConfig::*field;  // null for the size limit
    bool isUrl;
};
// Rows are applied in this order, variables before options, so with several bad values the error
// names the first one met.
const Source kSources[] = {
    {"account-server", "TEVRIN_ACCOUNT_SERVER", "URL", "Base URL of the account server.", &ServiceConfig::accountServer,
     true},
    {"market-server", "TEVRIN_MARKET_SERVER", "URL", "Base URL of the market web site (.../AjaxServices/).",
     &ServiceConfig::marketServer, true},
    {"access-key", "TEVRIN_ACCESS_KEY", "KEY", "Access key sent to the servers.", &ServiceConfig::accessKey, false},
    {"max-response-bytes", "TEVRIN_MAX_RESPONSE_BYTES", "N",
     "Largest response body a request takes, in bytes (8388608 unless set).", nullptr, false},
};

}  // namespace

void ServiceConfig::addOptions(QCommandLineParser& parser)
{
    // A non-empty value name is what makes QCommandLineParser expect a value for the option.
    for (const Source& s : kSources)
        parser.addOption(QCommandLineOption(QString::fromLatin1(s.option), QString::fromLatin1(s.description),
                                            QString::fromLatin1(s.valueName)));
}

std::optional<ServiceConfig> ServiceConfig::fromParser(const QCommandLineParser& parser, const QProcessEnvironment& env,
                                                       QString* error)
{
    ServiceConfig c = defaults();
    QString why;

    // Checks one value and stores it in c. A null field selects the size limit, isUrl a base URL,
    // and what remains is the access key. origin is the variable or option that the message names.
    auto apply = [&](const Source& s, const QString& value, const QString& origin) -> bool {
        if (!s.field) {
            bool ok = false;
            // "8M" and numbers too large for 64 bits leave ok false; "0" and "-5" parse, but fail
            // the range test.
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
            // Trimming comes before the test, so a key made only of blanks counts as empty.
            const QString key = value.trimmed();
            if (key.isEmpty()) {
                setError(error, QStringLiteral("%1: the access key is empty").arg(origin));
                return false;
            }
            c.*s.field = key;
        }
        return true;
    };

    for (const Source& s : kSources) {
        const QString variable = QString::fromLatin1(s.variable);
        // A variable that is present but empty is not skipped: apply() refuses an empty value for
        // each setting, so it does not fall back to the default.
        if (env.contains(variable) && !apply(s, env.value(variable), variable))
            return std::nullopt;
    }
    for (const Source& s : kSources) {
        const QString name = QString::fromLatin1(s.option);
        const QString option = QStringLiteral("--") + name;
        if (!parser.isSet(name))
            continue;
        // The parser notes an option given last without its value, and
        // keeps no value for it.
        const QStringList values = parser.values(name);
        if (values.isEmpty()) {
            setError(error, QStringLiteral("%1 needs a value").arg(option));
            return std::nullopt;
        }
        // A repeated option is applied in order, so its last value stays, but a bad earlier value
        // still fails the whole call.
        for (const QString& value : values) {
            if (!apply(s, value, option))
                return std::nullopt;
        }
    }
    return c;
}

std::optional<ServiceConfig> ServiceConfig::fromSources(const QStringList& arguments, const QProcessEnvironment& env,
                                                        QString* error)
{
    QCommandLineParser parser;
    addOptions(parser);
    // Other options and arguments are not ours to refuse: the values of ours
    // are read all the same.
    parser.parse(arguments);
    return fromParser(parser, env, error);
}

const ServiceConfig& ServiceConfig::current()
{
    return currentConfig();
}

void ServiceConfig::setCurrent(const ServiceConfig& config)
{
    currentConfig() = config;
}
