#include "server/ServerConfig.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <sched.h>

#ifndef TEVRIN_DEFAULT_ACCESS_KEY
#define TEVRIN_DEFAULT_ACCESS_KEY ""
#endif
#ifndef TEVRIN_VERSION
#define TEVRIN_VERSION "unknown"
#endif

QString serverVersion()
{
    return QStringLiteral(TEVRIN_VERSION);
}

int ServerConfig::usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return qMax(1, QThread::idealThreadCount());
}

QString ServerConfig::defaultAccessKey()
{
    const QByteArray env = qgetenv("TEVRIN_ACCESS_KEY");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return QStringLiteral(TEVRIN_DEFAULT_ACCESS_KEY);
}

QString ServerConfig::defaultTlsPriority()
{
    // TLS 1.2 and 1.3; ECDHE or DHE key exchange; AES-GCM and ChaCha20-Poly1305.
    return QStringLiteral("SECURE128:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
                          "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:+DHE-RSA:"
                          "%SERVER_PRECEDENCE");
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

QString ServerConfig::auditLogPath() const
{
    if (!auditLog.isEmpty())
        return auditLog;
    QString store = database.startsWith(QLatin1String("sqlite:")) ? database.mid(7) : QString();
    if (store.isEmpty() || store == QLatin1String(":memory:"))
        store = defaultDatabase().mid(7);
    return QFileInfo(store).absolutePath() + QStringLiteral("/tevrin-audit.log");
}

bool ServerConfig::isTrustedProxy(const QHostAddress& address) const
{
    for (const auto& net : trustedProxies)
        if (address.isInSubnet(net))
            return true;
    return false;
}

bool ServerConfig::mayReadMetrics(const QHostAddress& peer) const
{
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    const QHostAddress address = v4 ? QHostAddress(ip4) : peer;
    if (metricsAllow.isEmpty())
        return address.isLoopback();
    for (const auto& net : metricsAllow)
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
// An address or a network in CIDR notation (a lone address is a network of
// one).
bool parseNetwork(const QString& text, QPair<QHostAddress, int>* out)
{
    QPair<QHostAddress, int> net = QHostAddress::parseSubnet(text);
    if (net.first.isNull() && !text.contains(QLatin1Char('/'))) {
        QHostAddress a;
        if (a.setAddress(text))
            net = {a, a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
    }
    if (net.first.isNull())
        return false;
    *out = net;
    return true;
}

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
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    p.addOption(version);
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
                       "expired); a store with current posts is left alone."),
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
        QStringLiteral("Worker threads that write posts and their mirrors (default: one per core it may use)."),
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
    const QCommandLineOption hashPerClient(
        QStringLiteral("hash-per-client"),
        QStringLiteral("Places among the hashing threads and their queue one client may hold at once "
                       "(default 4); past them its account calls are answered busy."),
        QStringLiteral("N"));
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a request may take to arrive, head and body, from its first byte "
                       "(default 30)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Open connections at most (default 4000, fewer when the descriptor limit is lower); "
                       "past it a connection idle after an answer is closed to admit a new one (the longest idle "
                       "first), then the oldest one that has not completed a request; a new one is refused when "
                       "none can give way."),
        QStringLiteral("N"));
    const QCommandLineOption maxBuffered(
        QStringLiteral("max-buffered"),
        QStringLiteral("MiB of unfinished requests held across all connections at most (default 128); "
                       "past it the connections of the address holding the most are answered 503 and closed."),
        QStringLiteral("MIB"));
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("HTTP threads, each serving its share of the connections (default: one per core it may use)."),
        QStringLiteral("N"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A reverse proxy's address or network (CIDR, e.g. 127.0.0.1/32); may be given more than "
                       "once. Only from these is the client's address taken from X-Forwarded-For."),
        QStringLiteral("CIDR"));
    const QCommandLineOption metricsAllow(
        QStringLiteral("metrics-allow"),
        QStringLiteral("An address or network (CIDR) that may read GET /metrics; may be given more than once "
                       "(default: loopback only)."),
        QStringLiteral("CIDR"));
    const QCommandLineOption accessLogFile(
        QStringLiteral("access-log"),
        QStringLiteral("Write the access log lines to FILE (appending) instead of stderr; SIGHUP reopens it."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsPriority(
        QStringLiteral("tls-priority"),
        QStringLiteral("GnuTLS priority string of the TLS connections (default: TLS 1.2 and 1.3 with "
                       "forward-secret AEAD ciphers only)."),
        QStringLiteral("STRING"));
    const QCommandLineOption maxPerAddress(
        QStringLiteral("max-per-address"),
        QStringLiteral("Open connections from one client address at most (default 64); past it a new one "
                       "from that address is refused."),
        QStringLiteral("N"));
    const QCommandLineOption stopGrace(
        QStringLiteral("stop-grace"),
        QStringLiteral("Seconds the requests being answered at a stop may take before the server exits "
                       "anyway (default 15)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption writes(
        QStringLiteral("writes"),
        QStringLiteral("owner (default) or open: whether a post and its mirror need the session of an account "
                       "among the post's numbers, or anyone may write (the protocol of earlier clients; the "
                       "limits still apply)."),
        QStringLiteral("owner|open"));
    const QCommandLineOption postsPerAccount(
        QStringLiteral("posts-per-account"),
        QStringLiteral("Posts one account may publish in an hour (default 20; 0: no limit); past it the "
                       "insert is answered 429 with Retry-After."),
        QStringLiteral("N"));
    const QCommandLineOption postsPerAddress(
        QStringLiteral("posts-per-address"),
        QStringLiteral("Posts from one client address in an hour (default 60; 0: no limit)."), QStringLiteral("N"));
    const QCommandLineOption registrationsPerAddress(
        QStringLiteral("registrations-per-address"),
        QStringLiteral("Registrations from one client address in an hour (default 10; 0: no limit)."),
        QStringLiteral("N"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No access log lines."));
    const QCommandLineOption retention(
        QStringLiteral("retention-days"),
        QStringLiteral("Delete posts whose validity ended more than DAYS ago, and mirrored posts older than that "
                       "(default 90; 0 keeps everything)."),
        QStringLiteral("DAYS"));
    const QCommandLineOption auditLog(
        QStringLiteral("audit-log"),
        QStringLiteral("File the admin commands add their lines to (default: tevrin-audit.log beside the store). "
                       "Environment: TEVRIN_AUDIT_LOG."),
        QStringLiteral("FILE"));
    // clang-format off
    p.addOptions({listen, database, accessKey, seed, registration, tlsCert, tlsKey, tlsPriority, validity, hashCost,
                  workers, hashWorkers, hashQueue, hashPerClient, requestTimeout, maxConnections, maxPerAddress,
                  maxBuffered, stopGrace, threads, trustedProxy, writes, postsPerAccount, postsPerAddress,
                  registrationsPerAddress, metricsAllow, accessLogFile, quiet, retention, auditLog});
    // clang-format on
    p.addPositionalArgument(QStringLiteral("command"),
                            QStringLiteral("Instead of serving: backup FILE, restore FILE, or admin (block NUMBER, "
                                           "unblock NUMBER, remove-post ID, posts NUMBER)."),
                            QStringLiteral("[command]"));

    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << p.helpText();
        *exitNow = true;
        return true;
    }
    if (p.isSet(version)) {
        QTextStream(stdout) << "tevrin-server " << serverVersion() << '\n';
        *exitNow = true;
        return true;
    }
    config->command = p.positionalArguments();
    if (!config->command.isEmpty()
        && !QStringList{QStringLiteral("backup"), QStringLiteral("restore"), QStringLiteral("admin")}.contains(
            config->command.first())) {
        *error = QStringLiteral("unexpected argument: ") + config->command.first();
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
    if (p.isSet(tlsPriority)) {
        config->tlsPriority = p.value(tlsPriority);
        if (config->tlsPriority.isEmpty()) {
            *error = QStringLiteral("--tls-priority wants a GnuTLS priority string");
            return false;
        }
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
    if (!readNumber(hashPerClient, 1, 100000, &config->hashPerClient, "--hash-per-client wants 1 to 100000"))
        return false;
    int seconds = config->requestTimeoutMs / 1000;
    if (!readNumber(requestTimeout, 1, 3600, &seconds, "--request-timeout wants 1 to 3600 seconds"))
        return false;
    config->requestTimeoutMs = seconds * 1000;
    if (!readNumber(maxConnections, 1, 1000000, &config->maxConnections, "--max-connections wants 1 to 1000000"))
        return false;
    if (!readNumber(maxPerAddress, 1, 1000000, &config->maxPerAddress, "--max-per-address wants 1 to 1000000"))
        return false;
    int grace = config->stopGraceMs / 1000;
    if (!readNumber(stopGrace, 0, 3600, &grace, "--stop-grace wants 0 to 3600 seconds"))
        return false;
    config->stopGraceMs = grace * 1000;
    int mib = int(config->maxBufferedBytes / (1024 * 1024));
    if (!readNumber(maxBuffered, 2, 1024 * 1024, &mib, "--max-buffered wants 2 to 1048576 MiB"))
        return false;
    config->maxBufferedBytes = qint64(mib) * 1024 * 1024;
    if (!readNumber(threads, 1, 1024, &config->httpThreads, "--threads wants 1 to 1024"))
        return false;
    for (const QString& text : p.values(trustedProxy)) {
        QPair<QHostAddress, int> net;
        if (!parseNetwork(text, &net)) {
            *error = QStringLiteral("--trusted-proxy wants an address or a network, e.g. 10.0.0.0/8");
            return false;
        }
        config->trustedProxies << net;
    }
    for (const QString& text : p.values(metricsAllow)) {
        QPair<QHostAddress, int> net;
        if (!parseNetwork(text, &net)) {
            *error = QStringLiteral("--metrics-allow wants an address or a network, e.g. 10.0.0.0/8");
            return false;
        }
        config->metricsAllow << net;
    }
    if (p.isSet(writes)) {
        const QString v = p.value(writes);
        if (v == QLatin1String("owner"))
            config->writes = ServerConfig::Writes::Owner;
        else if (v == QLatin1String("open"))
            config->writes = ServerConfig::Writes::Open;
        else {
            *error = QStringLiteral("--writes wants owner or open");
            return false;
        }
    }
    if (!readNumber(postsPerAccount, 0, 1000000, &config->postsPerAccountHour, "--posts-per-account wants 0 to 1000000")
        || !readNumber(postsPerAddress, 0, 1000000, &config->postsPerAddressHour,
                       "--posts-per-address wants 0 to 1000000")
        || !readNumber(registrationsPerAddress, 0, 1000000, &config->registrationsPerAddressHour,
                       "--registrations-per-address wants 0 to 1000000"))
        return false;
    config->accessLog = !p.isSet(quiet);
    config->accessLogPath = p.value(accessLogFile);
    if (!readNumber(retention, 0, 36500, &config->retentionDays, "--retention-days wants 0 to 36500"))
        return false;
    config->auditLog = pick(auditLog, "TEVRIN_AUDIT_LOG");
    return true;
}
