#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <QList>
#include <QPair>

#include <functional>

// Everything the reference server can be told at start. Defaults come from
// the build (the access key) and from the user's data directory (the store).
struct ServerConfig {
    enum class HashCost { Interactive, Moderate, Minimum };

    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 8080;
    // "sqlite:PATH" or "postgresql://user:password@host:port/db".
    QString database;
    QString accessKey;
    bool registrationOpen = true;
    QString tlsCert;
    QString tlsKey;
    // GnuTLS priorities of the TLS connections. The default is the widely
    // used "intermediate" profile: TLS 1.2 and 1.3, forward-secret key
    // exchange, AEAD ciphers only.
    QString tlsPriority = defaultTlsPriority();
    int seed = 0;
    // Validity of a new post, in days; also the "deadline" it is listed with.
    int validityDays = 30;
    HashCost hashCost = HashCost::Interactive;
    // Guessing limit: this many wrong passwords for one number within the
    // window close that number's logins until the window has passed.
    int maxFailures = 5;
    int failureWindowSecs = 600;
    // How long a session lasts, in days.
    int sessionDays = 30;
    // Who may write posts and their mirrors: the owner (a session of an
    // account among the post's numbers), or anyone (the open protocol of
    // earlier clients).
    enum class Writes { Owner, Open };
    Writes writes = Writes::Owner;
    // Limits per client, each over the hour before: posts (inserts, and
    // mirrors apart) per account and per client address, registrations per
    // client address. 0: no limit.
    int postsPerAccountHour = 20;
    int postsPerAddressHour = 60;
    int registrationsPerAddressHour = 10;
    // Worker threads for market work and for account work (hashing); 0 = pick
    // (one per core for the market, an eighth of the cores for hashing).
    int marketWorkers = 0;
    int accountWorkers = 0;
    // HTTP threads, each polling its share of the connections; 0 = one per
    // core.
    int httpThreads = 0;
    // Account calls that may wait for a hashing thread; past them the call is
    // answered "busy" at once.
    int hashQueue = 16;
    // Places among the hashing threads and their queue that one client may
    // hold at once; past them its account calls are answered "busy".
    int hashPerClient = 4;
    bool accessLog = true;
    // The access lines go to this file instead of stderr (reopened on
    // SIGHUP); empty: stderr.
    QString accessLogPath;
    // Who may read GET /metrics (networks as address and prefix length);
    // loopback unless told otherwise.
    QList<QPair<QHostAddress, int>> metricsAllow;
    // A connection with no request in progress is closed after this long.
    int idleTimeoutMs = 60000;
    // A request must be complete (head and body) this long after its first
    // byte arrived.
    int requestTimeoutMs = 30000;
    // A head must be complete this long after the connection opened (or,
    // on a kept connection, after its request line arrived).
    int headTimeoutMs = 10000;
    // Peers whose X-Forwarded-For names the client (networks as address and
    // prefix length); from anyone else the header is ignored.
    QList<QPair<QHostAddress, int>> trustedProxies;
    // Open connections at most; 0 = pick (4000, or fewer when the descriptor
    // limit is lower). Past it a connection idle after an answer gives way
    // (the longest idle first), then the oldest one with a request not yet
    // complete; with neither, the new connection is refused.
    int maxConnections = 0;
    // Open connections from one client address at most; past it the new one
    // is refused.
    int maxPerAddress = 64;
    // Bytes of unfinished requests held across all connections at most; past
    // it the connections of the address holding the most give way.
    qint64 maxBufferedBytes = 128 * 1024 * 1024;
    // Posts whose validity ended more than this many days ago, and mirror
    // rows older than that, are deleted (0 keeps everything); the job runs
    // this often.
    int retentionDays = 90;
    int retentionIntervalMs = 10 * 60 * 1000;
    // Where the admin commands write their lines; empty = beside the store
    // (see auditLogPath).
    QString auditLog;
    // What to run instead of serving: the words after the options
    // ("backup FILE", "restore FILE", "admin ..."); empty = serve.
    QStringList command;
    // After a stop is asked for, how long requests being answered may take
    // before the server exits anyway.
    int stopGraceMs = 15000;
    // Seconds since the epoch; replaceable so tests can move time.
    std::function<qint64()> clock;

    // The build-time access key, overridden by TEVRIN_ACCESS_KEY.
    static QString defaultAccessKey();
    // sqlite:<AppDataLocation>/tevrin-server.db
    static QString defaultDatabase();
    static QString defaultTlsPriority();
    // The cores this process may run on (its CPU affinity, as taskset,
    // cgroups' cpusets or systemd's CPUAffinity= leave it), not the
    // machine's: the default for the thread counts.
    static int usableCores();

    qint64 now() const;
    // The audit log: --audit-log, or tevrin-audit.log in the store's folder
    // (in the default store's folder for PostgreSQL).
    QString auditLogPath() const;
    // The client of a request from `peer`: the peer itself, or when the peer
    // is a trusted proxy, the last address of X-Forwarded-For that is not one
    // (the peer when the header is missing or does not parse).
    QHostAddress clientBehind(const QHostAddress& peer, const QByteArray& forwardedFor) const;
    bool isTrustedProxy(const QHostAddress& address) const;
    bool mayReadMetrics(const QHostAddress& peer) const;
};

// Parses the command line (with the environment as the layer below it).
// Returns false with a message for the user on a bad option; sets
// *exitNow for --help and --version after printing.
bool parseServerConfig(const QStringList& arguments, ServerConfig* config, QString* error, bool* exitNow);

// The version being built ("0.1"), as the changelog names it.
QString serverVersion();

// The database URL with any password replaced by "***", for messages.
QString redactDatabaseUrl(const QString& url);
