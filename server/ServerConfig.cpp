#include "server/ServerConfig.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#ifndef TEVRIN_DEFAULT_ACCESS_KEY
#define TEVRIN_DEFAULT_ACCESS_KEY ""
#endif

QString ServerConfig::defaultAccessKey()
{
    const QByteArray env = qgetenv("TEVRIN_ACCESS_KEY");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return QStringLiteral(TEVRIN_DEFAULT_ACCESS_KEY);
}

QString ServerConfig::defaultDatabase()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    dir += QStringLiteral("/tevrin-server");
    return QStringLiteral("sqlite:") + dir + QStringLiteral("/tevrin-server.db");
}

qint64 ServerConfig::now() const
{
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

bool ServerConfig::isTrustedProxy(const QHostAddress& address) const
{
    for (const auto& net : trustedProxies)
        if (address.isInSubnet(net))
            return true;
    return false;
}

QHostAddress ServerConfig::clientBehind(const QHostAddress& peer, const QByteArray& forwardedFor) const
{
    if (trustedProxies.isEmpty() || forwardedFor.isEmpty() || !isTrustedProxy(peer))
        return peer;
    // Each proxy appends the address it got the request from: walk back from
    // the nearest past the trusted ones.
    const QList<QByteArray> hops = forwardedFor.split(',');
    QHostAddress client = peer;
    for (qsizetype i = hops.size() - 1; i >= 0; --i) {
        QHostAddress hop;
        if (!hop.setAddress(QString::fromLatin1(hops[i].trimmed())))
            return client;
        bool v4 = false;
        const quint32 ip4 = hop.toIPv4Address(&v4);
        if (v4)
            hop = QHostAddress(ip4);
        client = hop;
        if (!isTrustedProxy(hop))
            break;
    }
    return client;
}

QString redactDatabaseUrl(const QString& url)
{
    if (url.startsWith(QLatin1String("sqlite:")))
        return url;
    QUrl u(url);
    if (!u.isValid())
        return QStringLiteral("(unparsable database URL)");
    if (!u.password().isEmpty())
        u.setPassword(QStringLiteral("***"));
    return u.toString();
}

namespace {
bool parseListen(const QString& text, QHostAddress* host, quint16* port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QHostAddress a;
    if (h == QLatin1String("localhost"))
        a = QHostAddress::LocalHost;
    else if (!a.setAddress(h))
        return false;
    *host = a;
    *port = quint16(p);
    return true;
}
}  // namespace

bool parseServerConfig(const QStringList& arguments, ServerConfig* config, QString* error, bool* exitNow)
{
    *exitNow = false;
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The Tevrin account server (tevrin/api/user.php, tevrin/api/post.php) and market web "
                       "site (AjaxServices/DuzuVavGetInformation.ashx, AjaxServices/DuzuVavInsertInformation.ashx) "
                       "on one address."));
    p.addHelpOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address to serve on, HOST:PORT (default 127.0.0.1:8080; port 0 picks a free one). "
                       "Environment: TEVRIN_LISTEN."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Store: sqlite:PATH (default: under the user's data directory) or "
                       "postgresql://user:password@host:port/db. Environment: TEVRIN_DATABASE."),
        QStringLiteral("URL"));
    const QCommandLineOption accessKey(
        QStringLiteral("access-key"),
        QStringLiteral("Access key the listing and account calls must carry as authkey "
                       "(default: the client's build-time key). Environment: TEVRIN_ACCESS_KEY."),
        QStringLiteral("KEY"));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Fill the store with N demo posts when it lists none (empty, or every post "
                       "expired), with a year of price history behind them (20 a post, at most 8000, "
                       "not listed); a store with current posts is left alone."),
        QStringLiteral("N"));
    const QCommandLineOption registration(
        QStringLiteral("registration"), QStringLiteral("open (default) or closed: whether new accounts may register."),
        QStringLiteral("open|closed"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("PEM certificate (chain): serve HTTPS instead of HTTP."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption validity(QStringLiteral("validity-days"),
                                      QStringLiteral("Validity of a new post in days (default 30)."),
                                      QStringLiteral("DAYS"));
    const QCommandLineOption hashCost(
        QStringLiteral("hash-cost"),
        QStringLiteral("Argon2id cost of new password hashes: interactive (default), moderate, or "
                       "minimum (for test runs only; far too cheap for real accounts)."),
        QStringLiteral("LEVEL"));
    const QCommandLineOption workers(
        QStringLiteral("workers"),
        QStringLiteral("Worker threads that write posts and their mirrors (default: one per core)."),
        QStringLiteral("N"));
    const QCommandLineOption hashWorkers(
        QStringLiteral("hash-workers"),
        QStringLiteral("Threads that hash passwords (default: an eighth of the cores, at least one)."),
        QStringLiteral("N"));
    const QCommandLineOption hashQueue(
        QStringLiteral("hash-queue"),
        QStringLiteral("Account calls that may wait for a hashing thread (default 16); past them the "
                       "call is answered busy at once."),
        QStringLiteral("N"));
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a request may take to arrive, head and body, from its first byte "
                       "(default 30)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Open connections at most (default 4000, fewer when the descriptor limit is lower); "
                       "past it the oldest connection that has not completed a request is closed to admit a new "
                       "one, and a new one is refused when none can give way."),
        QStringLiteral("N"));
    const QCommandLineOption maxBuffered(
        QStringLiteral("max-buffered"),
        QStringLiteral("MiB of unfinished requests held across all connections at most (default 128); "
                       "past it the newest is answered 503 and closed."),
        QStringLiteral("MIB"));
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("HTTP threads, each serving its share of the connections (default: one per core)."),
        QStringLiteral("N"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A reverse proxy's address or network (CIDR, e.g. 127.0.0.1/32); may be given more than "
                       "once. Only from these is the client's address taken from X-Forwarded-For."),
        QStringLiteral("CIDR"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No access log lines."));
    p.addOptions({listen, database, accessKey, seed, registration, tlsCert, tlsKey, validity, hashCost, workers,
                  hashWorkers, hashQueue, requestTimeout, maxConnections, maxBuffered, threads, trustedProxy, quiet});

    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << p.helpText();
        *exitNow = true;
        return true;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: ") + p.positionalArguments().first();
        return false;
    }

    auto pick = [&](const QCommandLineOption& o, const char* env) -> QString {
        if (p.isSet(o))
            return p.value(o);
        return QString::fromLocal8Bit(qgetenv(env));
    };
    // A whole number from lo to hi, when the option is given.
    auto readNumber = [&](const QCommandLineOption& o, int lo, int hi, int* out, const char* message) {
        if (!p.isSet(o))
            return true;
        bool ok = false;
        const int n = p.value(o).toInt(&ok);
        if (!ok || n < lo || n > hi) {
            *error = QString::fromLatin1(message);
            return false;
        }
        *out = n;
        return true;
    };

    const QString listenText = pick(listen, "TEVRIN_LISTEN");
    if (!listenText.isEmpty() && !parseListen(listenText, &config->host, &config->port)) {
        *error = QStringLiteral("--listen wants HOST:PORT, e.g. 127.0.0.1:8080");
        return false;
    }
    const QString db = pick(database, "TEVRIN_DATABASE");
    config->database = db.isEmpty() ? ServerConfig::defaultDatabase() : db;
    if (!config->database.startsWith(QLatin1String("sqlite:"))
        && !config->database.startsWith(QLatin1String("postgresql://"))
        && !config->database.startsWith(QLatin1String("postgres://"))) {
        *error = QStringLiteral("--database wants sqlite:PATH or postgresql://user:password@host:port/db");
        return false;
    }
    config->accessKey = p.isSet(accessKey) ? p.value(accessKey) : ServerConfig::defaultAccessKey();
    if (config->accessKey.isEmpty()) {
        *error = QStringLiteral("the access key is empty");
        return false;
    }
    if (!readNumber(seed, 0, 10'000'000, &config->seed, "--seed wants a count from 0 to 10000000"))
        return false;
    if (p.isSet(registration)) {
        const QString v = p.value(registration);
        if (v == QLatin1String("open"))
            config->registrationOpen = true;
        else if (v == QLatin1String("closed"))
            config->registrationOpen = false;
        else {
            *error = QStringLiteral("--registration wants open or closed");
            return false;
        }
    }
    config->tlsCert = p.value(tlsCert);
    config->tlsKey = p.value(tlsKey);
    if (config->tlsCert.isEmpty() != config->tlsKey.isEmpty()) {
        *error = QStringLiteral("--tls-cert and --tls-key go together");
        return false;
    }
    if (!readNumber(validity, 1, 3650, &config->validityDays, "--validity-days wants 1 to 3650"))
        return false;
    if (p.isSet(hashCost)) {
        const QString v = p.value(hashCost);
        if (v == QLatin1String("interactive"))
            config->hashCost = ServerConfig::HashCost::Interactive;
        else if (v == QLatin1String("moderate"))
            config->hashCost = ServerConfig::HashCost::Moderate;
        else if (v == QLatin1String("minimum"))
            config->hashCost = ServerConfig::HashCost::Minimum;
        else {
            *error = QStringLiteral("--hash-cost wants interactive, moderate or minimum");
            return false;
        }
    }
    if (!readNumber(workers, 1, 256, &config->marketWorkers, "--workers wants 1 to 256"))
        return false;
    if (!readNumber(hashWorkers, 1, 256, &config->accountWorkers, "--hash-workers wants 1 to 256"))
        return false;
    if (!readNumber(hashQueue, 0, 100000, &config->hashQueue, "--hash-queue wants 0 to 100000"))
        return false;
    int seconds = config->requestTimeoutMs / 1000;
    if (!readNumber(requestTimeout, 1, 3600, &seconds, "--request-timeout wants 1 to 3600 seconds"))
        return false;
    config->requestTimeoutMs = seconds * 1000;
    if (!readNumber(maxConnections, 1, 1000000, &config->maxConnections, "--max-connections wants 1 to 1000000"))
        return false;
    int mib = int(config->maxBufferedBytes / (1024 * 1024));
    if (!readNumber(maxBuffered, 2, 1024 * 1024, &mib, "--max-buffered wants 2 to 1048576 MiB"))
        return false;
    config->maxBufferedBytes = qint64(mib) * 1024 * 1024;
    if (!readNumber(threads, 1, 1024, &config->httpThreads, "--threads wants 1 to 1024"))
        return false;
    for (const QString& text : p.values(trustedProxy)) {
        QPair<QHostAddress, int> net = QHostAddress::parseSubnet(text);
        if (net.first.isNull() && !text.contains(QLatin1Char('/'))) {
            QHostAddress a;
            if (a.setAddress(text))
                net = {a, a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (net.first.isNull()) {
            *error = QStringLiteral("--trusted-proxy wants an address or a network, e.g. 10.0.0.0/8");
            return false;
        }
        config->trustedProxies << net;
    }
    config->accessLog = !p.isSet(quiet);
    return true;
}
