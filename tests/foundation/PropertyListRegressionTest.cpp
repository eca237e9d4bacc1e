#include "foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Every input the fuzzer of the property-list reader once crashed on is kept
// in tests/fuzz/regressions/fuzz_plist; each must read without ending the
// program, as a value or as absent.
TEST(PropertyListRegression, FuzzFindingsReadWithoutCrashing)
{
    const QDir dir(QStringLiteral(TEVRIN_FUZZ_REGRESSIONS "/fuzz_plist"));
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QVariant v = PropertyList::fromData(f.readAll());
        if (v.isValid()) {
            EXPECT_FALSE(PropertyList::toXml(v).isEmpty()) << name.toStdString();
        }
    }
}

// A string holding a NUL character cannot be written back: the list reads
// as corrupt, that is absent, instead of ending the program.
TEST(PropertyListRegression, AStringHoldingANulCharacterMakesTheListCorrupt)
{
    const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                             "<array><string>\xe5\xbd\x93\x00\xe5\xbd\x92</string></array></plist>");
    const QVariant v = PropertyList::fromData(QByteArray(xml.constData(), xml.size()));
    EXPECT_FALSE(v.isValid());
    const QByteArray plain = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                               "<array><string>\xe5\xbd\x93\xe5\xbd\x92</string></array></plist>");
    EXPECT_EQ(PropertyList::fromData(plain), QVariant(QVariantList{QStringLiteral("当归")}));
}

}  // namespace
