#include "service/ServiceConfig.h"
#include "service/DSTevrin.h"

#include <QCommandLineParser>
#include <gtest/gtest.h>

TEST(ServiceConfig, DefaultsComeFromTheBuild)
{
    const ServiceConfig d = ServiceConfig::defaults();
    EXPECT_EQ(d.accountServer, QStringLiteral(BUILT_ACCOUNT_SERVER));
    EXPECT_EQ(d.marketServer, QStringLiteral(BUILT_MARKET_SERVER));
    EXPECT_EQ(d.accessKey, QStringLiteral(BUILT_ACCESS_KEY));
    const auto none = ServiceConfig::fromSources({"tevrin"}, QProcessEnvironment());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->accountServer, d.accountServer);
    EXPECT_EQ(none->marketServer, d.marketServer);
    EXPECT_EQ(none->accessKey, d.accessKey);
    EXPECT_EQ(d.maxResponseBytes, 8 * 1024 * 1024);
    EXPECT_EQ(none->maxResponseBytes, d.maxResponseBytes);
}

TEST(ServiceConfig, OptionsOverrideTheEnvironmentWhichOverridesTheDefaults)
{
    QProcessEnvironment env;
    env.insert("TEVRIN_ACCOUNT_SERVER", "http://env-account:1/");
    env.insert("TEVRIN_MARKET_SERVER", "https://env-market/AjaxServices");
    env.insert("TEVRIN_ACCESS_KEY", "ENVKEY");
    env.insert("TEVRIN_MAX_RESPONSE_BYTES", "65536");

    const auto fromEnv = ServiceConfig::fromSources({"tevrin"}, env);
    ASSERT_TRUE(fromEnv);
    EXPECT_EQ(fromEnv->accountServer, "http://env-account:1/");
    EXPECT_EQ(fromEnv->marketServer, "https://env-market/AjaxServices/");  // the trailing "/" is added
    EXPECT_EQ(fromEnv->accessKey, "ENVKEY");
    EXPECT_EQ(fromEnv->maxResponseBytes, 65536);

    const auto fromArgs = ServiceConfig::fromSources({"tevrin", "--account-server", "https://arg-account/", "--other",
                                                      "--market-server=http://arg-market:9/A/", "--access-key",
                                                      "ARGKEY", "--max-response-bytes=1000"},
                                                     env);
    ASSERT_TRUE(fromArgs);
    EXPECT_EQ(fromArgs->accountServer, "https://arg-account/");
    EXPECT_EQ(fromArgs->marketServer, "http://arg-market:9/A/");
    EXPECT_EQ(fromArgs->accessKey, "ARGKEY");
    EXPECT_EQ(fromArgs->maxResponseBytes, 1000);

    // Only what is given is overridden.
    const auto partial = ServiceConfig::fromSources({"tevrin", "--access-key=K2"}, env);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->accountServer, "http://env-account:1/");
    EXPECT_EQ(partial->accessKey, "K2");
}

TEST(ServiceConfig, MalformedSettingsAreRefusedWithAClearError)
{
    struct Case {
        QStringList args;
        QString variable, value;
        QString mentions;
    } cases[] = {
        {{"t", "--account-server", "ftp://host/"}, {}, {}, "--account-server"},
        {{"t", "--market-server", "not a url"}, {}, {}, "--market-server"},
        {{"t", "--market-server", "http:///nohost/"}, {}, {}, "--market-server"},
        {{"t", "--account-server", "http://h/?q=1"}, {}, {}, "--account-server"},
        {{"t", "--account-server"}, {}, {}, "--account-server"},
        {{"t", "--access-key", "  "}, {}, {}, "--access-key"},
        {{"t", "--max-response-bytes", "0"}, {}, {}, "--max-response-bytes"},
        {{"t", "--max-response-bytes=8M"}, {}, {}, "--max-response-bytes"},
        {{"t"}, "TEVRIN_MAX_RESPONSE_BYTES", "-5", "TEVRIN_MAX_RESPONSE_BYTES"},
        {{"t"}, "TEVRIN_ACCOUNT_SERVER", "relative/path/", "TEVRIN_ACCOUNT_SERVER"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        if (!c.variable.isEmpty())
            env.insert(c.variable, c.value);
        QString error;
        EXPECT_FALSE(ServiceConfig::fromSources(c.args, env, &error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
    }
}

TEST(ServiceConfig, CurrentSettingsDriveTheFacade)
{
    const ServiceConfig saved = ServiceConfig::current();
    ServiceConfig c;
    c.accountServer = "http://a/";
    c.marketServer = "http://m/AjaxServices/";
    c.accessKey = "KEY";
    ServiceConfig::setCurrent(c);
    EXPECT_EQ(DSTevrin::accountServerBaseURL(), "http://a/");
    EXPECT_EQ(DSTevrin::HttpRequestDomain(), "http://m/AjaxServices/");
    EXPECT_EQ(DSTevrin::accessKey(), "KEY");
    ServiceConfig::setCurrent(saved);
}

TEST(ServiceConfig, ErrorsNeverRepeatCredentialsOfAUrl)
{
    const QStringList bad[] = {
        {"t", "--account-server", "ftp://ops:s3cret@host/"},
        {"t", "--market-server", "http://ops:s3cret@h/AjaxServices/?x=1"},
        {"t", "--market-server", "http://ops:s3cret@/AjaxServices/"},
    };
    for (const QStringList& args : bad) {
        QString error;
        EXPECT_FALSE(ServiceConfig::fromSources(args, QProcessEnvironment(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains("s3cret")) << error.toStdString();
        EXPECT_FALSE(error.contains("ops")) << error.toStdString();
    }
}

// A program adds the service options to its own parser, which then knows
// them (nothing is refused as unknown) and hands their values over.
TEST(ServiceConfig, AProgramsParserTakesTheServiceOptions)
{
    QCommandLineParser parser;
    parser.addOption({"screenshot", "", "FILE"});
    ServiceConfig::addOptions(parser);
    ASSERT_TRUE(parser.parse({"tevrin", "--screenshot", "x.png", "--max-response-bytes", "4096",
                              "--market-server=http://m:1/AjaxServices", "--access-key", "K"}))
        << parser.errorText().toStdString();
    const auto config = ServiceConfig::fromParser(parser, QProcessEnvironment());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->maxResponseBytes, 4096);
    EXPECT_EQ(config->marketServer, "http://m:1/AjaxServices/");
    EXPECT_EQ(config->accessKey, "K");
    EXPECT_EQ(config->accountServer, ServiceConfig::defaults().accountServer);
}
