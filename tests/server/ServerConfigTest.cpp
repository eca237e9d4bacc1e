#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>

#include "server/ServerConfig.h"

namespace {

bool parse(const QStringList& args, ServerConfig* c, QString* error = nullptr)
{
    QString e;
    bool exitNow = false;
    const bool ok = parseServerConfig(QStringList{"tevrin-server"} + args, c, &e, &exitNow);
    if (error)
        *error = e;
    return ok;
}

TEST(ServerConfig, OptionsOverTheEnvironmentOverTheBuild)
{
    qunsetenv("TEVRIN_ACCESS_KEY");
    qunsetenv("TEVRIN_DATABASE");
    qunsetenv("TEVRIN_LISTEN");
    ServerConfig c;
    ASSERT_TRUE(parse({}, &c));
    EXPECT_EQ(c.accessKey, QStringLiteral(TEVRIN_BUILD_ACCESS_KEY));
    EXPECT_EQ(c.host, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(c.port, 8080);
    EXPECT_TRUE(c.database.startsWith("sqlite:"));
    EXPECT_TRUE(c.database.endsWith("/tevrin-server/tevrin-server.db"));
    EXPECT_EQ(c.hashCost, ServerConfig::HashCost::Interactive);
    EXPECT_TRUE(c.registrationOpen);

    qputenv("TEVRIN_ACCESS_KEY", "FROMENV000000000");
    qputenv("TEVRIN_LISTEN", "0.0.0.0:9000");
    ServerConfig e;
    ASSERT_TRUE(parse({}, &e));
    EXPECT_EQ(e.accessKey, QStringLiteral("FROMENV000000000"));
    EXPECT_EQ(e.port, 9000);
    ServerConfig o;
    ASSERT_TRUE(parse({"--access-key", "OPTION0000000000", "--listen", "[::1]:0", "--registration", "closed",
                       "--database", "postgresql://u:p@db:5432/tevrin", "--seed", "200", "--validity-days", "7",
                       "--hash-cost", "minimum", "--quiet"},
                      &o));
    EXPECT_EQ(o.accessKey, QStringLiteral("OPTION0000000000"));
    EXPECT_EQ(o.host, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(o.port, 0);
    EXPECT_FALSE(o.registrationOpen);
    EXPECT_EQ(o.seed, 200);
    EXPECT_EQ(o.validityDays, 7);
    EXPECT_EQ(o.hashCost, ServerConfig::HashCost::Minimum);
    EXPECT_FALSE(o.accessLog);
    qunsetenv("TEVRIN_ACCESS_KEY");
    qunsetenv("TEVRIN_LISTEN");
}

TEST(ServerConfig, ConnectionAndHashingLimits)
{
    ServerConfig d;
    ASSERT_TRUE(parse({}, &d));
    EXPECT_EQ(d.requestTimeoutMs, 30000);
    EXPECT_EQ(d.maxConnections, 0);
    EXPECT_EQ(d.maxBufferedBytes, 128LL * 1024 * 1024);
    EXPECT_EQ(d.accountWorkers, 0);
    EXPECT_EQ(d.hashQueue, 16);
    EXPECT_EQ(d.httpThreads, 0);
    EXPECT_EQ(d.headTimeoutMs, 10000);
    EXPECT_TRUE(d.trustedProxies.isEmpty());
    ServerConfig o;
    ASSERT_TRUE(
        parse({"--request-timeout", "5", "--max-connections", "900", "--max-buffered", "64", "--hash-workers", "3",
               "--hash-queue", "0", "--threads", "4", "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "::1"},
              &o));
    EXPECT_EQ(o.httpThreads, 4);
    ASSERT_EQ(o.trustedProxies.size(), 2);
    EXPECT_TRUE(o.isTrustedProxy(QHostAddress(QStringLiteral("10.200.0.1"))));
    EXPECT_TRUE(o.isTrustedProxy(QHostAddress(QStringLiteral("::1"))));
    EXPECT_FALSE(o.isTrustedProxy(QHostAddress(QStringLiteral("11.0.0.1"))));
    EXPECT_EQ(o.requestTimeoutMs, 5000);
    EXPECT_EQ(o.maxConnections, 900);
    EXPECT_EQ(o.maxBufferedBytes, 64LL * 1024 * 1024);
    EXPECT_EQ(o.accountWorkers, 3);
    EXPECT_EQ(o.hashQueue, 0);
}

TEST(ServerConfig, CommandsRetentionAndTheAuditLog)
{
    qunsetenv("TEVRIN_AUDIT_LOG");
    ServerConfig d;
    ASSERT_TRUE(parse({"--database", "sqlite:/srv/tevrin/store.db"}, &d));
    EXPECT_TRUE(d.command.isEmpty());
    EXPECT_EQ(d.retentionDays, 90);
    EXPECT_EQ(d.auditLogPath(), QStringLiteral("/srv/tevrin/tevrin-audit.log"));

    ServerConfig c;
    ASSERT_TRUE(parse({"--retention-days", "0", "--audit-log", "/var/log/t.log", "admin", "block", "13912345678"}, &c));
    EXPECT_EQ(c.command, (QStringList{"admin", "block", "13912345678"}));
    EXPECT_EQ(c.retentionDays, 0);
    EXPECT_EQ(c.auditLogPath(), QStringLiteral("/var/log/t.log"));

    ServerConfig pg;
    ASSERT_TRUE(parse({"--database", "postgresql://u:p@db/tevrin", "backup", "x.db"}, &pg));
    EXPECT_EQ(pg.auditLogPath(),
              QFileInfo(ServerConfig::defaultDatabase().mid(7)).absolutePath() + QStringLiteral("/tevrin-audit.log"));
}

TEST(ServerConfig, WritesSharesAndLimitsPerClient)
{
    ServerConfig d;
    ASSERT_TRUE(parse({}, &d));
    EXPECT_EQ(d.writes, ServerConfig::Writes::Owner);
    EXPECT_EQ(d.maxPerAddress, 64);
    EXPECT_EQ(d.hashPerClient, 4);
    EXPECT_EQ(d.postsPerAccountHour, 20);
    EXPECT_EQ(d.postsPerAddressHour, 60);
    EXPECT_EQ(d.registrationsPerAddressHour, 10);
    EXPECT_EQ(d.stopGraceMs, 15000);
    EXPECT_EQ(d.sessionDays, 30);
    EXPECT_TRUE(d.tlsPriority.contains(QStringLiteral("+VERS-TLS1.2")));
    EXPECT_FALSE(d.tlsPriority.contains(QStringLiteral("+VERS-TLS1.1")));
    ServerConfig o;
    ASSERT_TRUE(parse({"--writes", "open", "--max-per-address", "8", "--hash-per-client", "2", "--posts-per-account",
                       "0", "--posts-per-address", "5", "--registrations-per-address", "3", "--stop-grace", "2",
                       "--tls-priority", "NORMAL"},
                      &o));
    EXPECT_EQ(o.writes, ServerConfig::Writes::Open);
    EXPECT_EQ(o.maxPerAddress, 8);
    EXPECT_EQ(o.hashPerClient, 2);
    EXPECT_EQ(o.postsPerAccountHour, 0);
    EXPECT_EQ(o.postsPerAddressHour, 5);
    EXPECT_EQ(o.registrationsPerAddressHour, 3);
    EXPECT_EQ(o.stopGraceMs, 2000);
    EXPECT_EQ(o.tlsPriority, QStringLiteral("NORMAL"));
}

TEST(ServerConfig, BadValuesAreRefused)
{
    const QList<QStringList> bad = {
        {"--listen", "8080"},
        {"--listen", "host:99999"},
        {"--database", "mysql://x"},
        {"--registration", "maybe"},
        {"--seed", "-1"},
        {"--validity-days", "0"},
        {"--hash-cost", "none"},
        {"--tls-cert", "only.pem"},
        {"--access-key", ""},
        {"--workers", "0"},
        {"--no-such-option"},
        {"stray"},
        {"--hash-workers", "0"},
        {"--hash-queue", "-1"},
        {"--request-timeout", "0"},
        {"--max-connections", "0"},
        {"--max-buffered", "1"},
        {"--max-buffered", "lots"},
        {"--threads", "0"},
        {"--trusted-proxy", "proxy.example"},
        {"--trusted-proxy", "10.0.0.0/33"},
        {"--retention-days", "-1"},
        {"backups", "copy.db"},
        {"--writes", "some"},
        {"--max-per-address", "0"},
        {"--hash-per-client", "0"},
        {"--posts-per-account", "-1"},
        {"--stop-grace", "-1"},
        {"--tls-priority", ""},
    };
    for (const QStringList& args : bad) {
        ServerConfig c;
        QString error;
        EXPECT_FALSE(parse(args, &c, &error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ServerConfig, DatabasePasswordIsRedacted)
{
    const QString shown = redactDatabaseUrl(QStringLiteral("postgresql://tevrin:s3cr3t@127.0.0.1:5432/db"));
    EXPECT_FALSE(shown.contains("s3cr3t"));
    EXPECT_TRUE(shown.contains("127.0.0.1:5432/db"));
    EXPECT_EQ(redactDatabaseUrl("sqlite:/tmp/x.db"), "sqlite:/tmp/x.db");
}

}  // namespace
