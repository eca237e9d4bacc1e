#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

// The settings of the service client: the account server base URL, the
// market web site base URL (HttpRequestDomain), the access key and the
// largest response a request takes.
// Build-time defaults come from CMake (TEVRIN_ACCOUNT_SERVER,
// TEVRIN_MARKET_SERVER, TEVRIN_ACCESS_KEY; the limit is 8 MiB); the
// environment variables of the same names (and TEVRIN_MAX_RESPONSE_BYTES)
// override them, and the options --account-server URL, --market-server URL,
// --access-key KEY and --max-response-bytes N (also written --opt=value)
// override both. Base URLs are http or https and always end with "/".
class ServiceConfig {
public:
    QString accountServer;  // e.g. "http://127.0.0.1:8080/"
    QString marketServer;  // HttpRequestDomain, e.g. "http://127.0.0.1:8080/AjaxServices/"
    QString accessKey;
    // A response body larger than this (as sent or once decompressed) ends
    // its request as a transfer failure. A positive number of bytes.
    qint64 maxResponseBytes = kDefaultMaxResponseBytes;

    static constexpr qint64 kDefaultMaxResponseBytes = 8 * 1024 * 1024;
    // The client's patience, in milliseconds. Not read from the environment
    // or the options: a program or test sets them.
    // A call ends as a transfer failure when no byte has moved for
    // transferTimeoutMs, or when it has not completed within its deadline:
    // listDeadlineMs for a list call (safe to repeat), changeDeadlineMs for
    // a call that changes something (posts and account calls).
    int transferTimeoutMs = kDefaultTransferTimeoutMs;
    int listDeadlineMs = kDefaultListDeadlineMs;
    int changeDeadlineMs = kDefaultChangeDeadlineMs;
    // A call safe to repeat that failed by a deadline or a reset is sent
    // once more, on a new connection, with this patience (idle and overall)
    // before the failure is told.
    int retryTransferTimeoutMs = kDefaultRetryTransferTimeoutMs;
    int retryDeadlineMs = kDefaultRetryDeadlineMs;
    // A kept connection idle for this long is not used again (the servers
    // close theirs after 60 s; a call written onto a closing connection
    // would fail). In seconds.
    int keptConnectionSeconds = kDefaultKeptConnectionSeconds;

    static constexpr int kDefaultTransferTimeoutMs = 15 * 1000;
    static constexpr int kDefaultListDeadlineMs = 30 * 1000;
    static constexpr int kDefaultChangeDeadlineMs = 45 * 1000;
    static constexpr int kDefaultRetryTransferTimeoutMs = 5 * 1000;
    static constexpr int kDefaultRetryDeadlineMs = 10 * 1000;
    static constexpr int kDefaultKeptConnectionSeconds = 30;

    // The build-time defaults.
    static ServiceConfig defaults();

    // Adds the options above, with their help texts, to a program's parser:
    // the one table of the service settings.
    static void addOptions(QCommandLineParser& parser);

    // Defaults, then env, then the values of the options of addOptions() that
    // parser (already parsed) found. On a malformed URL, an empty key or an
    // option without its value: nothing, and *error says why (the message
    // names the option or the variable, never the key's value).
    static std::optional<ServiceConfig> fromParser(const QCommandLineParser& parser, const QProcessEnvironment& env,
                                                   QString* error = nullptr);

    // fromParser() on a parser of these options alone over arguments (the
    // program name and other arguments are ignored).
    static std::optional<ServiceConfig> fromSources(const QStringList& arguments, const QProcessEnvironment& env,
                                                    QString* error = nullptr);

    // The settings in force (the defaults until setCurrent()).
    static const ServiceConfig& current();
    static void setCurrent(const ServiceConfig& config);

    // Checks a base URL and gives its normal form (trailing "/" added);
    // nothing, with *error set, when it is not an absolute http(s) URL with a
    // host and without query or fragment.
    static std::optional<QString> normalizeBaseUrl(const QString& text, QString* error = nullptr);
};
