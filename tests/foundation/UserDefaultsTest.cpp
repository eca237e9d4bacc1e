#include "UserDefaults.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(UserDefaults, AbsentIsDistinctFromEmptyAndSurvivesRestart)
{
    UserDefaults* d = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(d->stringForKey("mobileRegister").isNull());
    d->setString(QString(""), "mobileRegister");
    d->setString(QString::fromUtf8("当归"), "contact");
    d->setBool(true, "update");
    EXPECT_FALSE(d->stringForKey("mobileRegister").isNull());
    EXPECT_TRUE(d->stringForKey("mobileRegister").isEmpty());
    ASSERT_TRUE(d->synchronize());
    const QString file = d->fileName();

    UserDefaults::resetStandardUserDefaults();
    d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d->fileName(), file);
    EXPECT_FALSE(d->stringForKey("mobileRegister").isNull());
    EXPECT_TRUE(d->stringForKey("mobileRegister").isEmpty());
    EXPECT_EQ(d->stringForKey("contact"), QString::fromUtf8("当归"));
    EXPECT_TRUE(d->boolForKey("update"));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
