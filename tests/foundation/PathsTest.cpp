/*
 * Checks that asking for a directory also creates it, inside the home folder set up for the test,
 * so that a caller can write there at once.
 */
#include "foundation/Paths.h"

#include "foundation/PropertyList.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(Paths, DocumentsDirectoryIsUnderHomeAndCreatedOnDemand)
{
    const QString expected = TestHome::path() + "/Documents";
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(Paths::documentsDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(Paths::documentsDirectory(), expected);  // a second call is harmless

    // The history file can be written there right away after removing the folder.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    const QString file = Paths::documentPath("data.plist");
    EXPECT_EQ(file, expected + "/data.plist");
    EXPECT_TRUE(PropertyList::writeToFile(QVariantList{QString("")}, file));

    // XDG_DATA_HOME must be set for this process; were it empty, the prefix check would ask for no
    // more than a leading slash.
    const QString data = Paths::appDataDirectory();
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/")) << data.toStdString();
    EXPECT_TRUE(QFileInfo(data).isDir());
}
