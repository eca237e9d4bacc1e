#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The settings of the service client: the account server base URL, the
// market web site base URL (HttpRequestDomain) and the access key.
// Build-time defaults come from CMake (TEVRIN_ACCOUNT_SERVER,
// TEVRIN_MARKET_SERVER, TEVRIN_ACCESS_KEY); the environment variables of the
// same names override them, and the options --account-server URL,
// --market-server URL and --access-key KEY (also written --opt=value)
// override both. Base URLs are http or https and always end with "/".
class ServiceConfig {
public:
    QString accountServer;  // e.g. "http://127.0.0.1:8080/"
    QString marketServer;   // HttpRequestDomain, e.g. "http://127.0.0.1:8080/AjaxServices/"
    QString accessKey;

    // The build-time defaults.
    static ServiceConfig defaults();

    // Defaults, then env, then the options found in arguments (the program
    // name and other arguments are ignored). On a malformed URL, an empty key
    // or an option without its value: nothing, and *error says why (the
    // message names the option, never the key's value).
    static std::optional<ServiceConfig> fromSources(const QStringList& arguments,
                                                    const QProcessEnvironment& env,
                                                    QString* error = nullptr);

    // fromSources() with the process environment; on success makes the
    // result current and returns true.
    static bool load(const QStringList& arguments, QString* error = nullptr);

    // The settings in force (the defaults until load() or setCurrent()).
    static const ServiceConfig& current();
    static void setCurrent(const ServiceConfig& config);

    // Checks a base URL and gives its normal form (trailing "/" added);
    // nothing, with *error set, when it is not an absolute http(s) URL with a
    // host and without query or fragment.
    static std::optional<QString> normalizeBaseUrl(const QString& text, QString* error = nullptr);
};
