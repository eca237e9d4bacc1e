/*
 * Checks the property-list reader and writer against real files in the test's home folder: what
 * survives a round trip, what is refused, and what a failure leaves on disk. Most tests put bytes
 * or a value into a file, read it back through the function for the expected root type, and
 * compare the raw bytes as well. An invalid QVariant stands for an absent list, so malformed
 * input, a wrong root and a broken limit all look the same to the caller. Helpers further down
 * build oversized, deeply nested and binary lists for the limits.
 */
#include "foundation/PropertyList.h"

#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The mode of a file as chmod sets it (Qt adds the current user's own bits).
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

QString pathIn(const QString& name)
{
    return TestHome::path() + QLatin1Char('/') + name;
}

// An ASSERT that fails here leaves this helper but not the calling test, which then goes on with
// whatever the file holds.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that can't be opened and an empty file both give an empty array, so a test that has to
// tell them apart must also ask whether the file exists.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are listed too, because a temporary may start with a dot. Directories are not
// looked at.
QStringList leftovers(const QString& dir, const QString& keep)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    return names;
}

}  // namespace

TEST(PropertyList, HistoryArrayRoundTripsThroughAnXmlFile)
{
    const QString path = pathIn("data.plist");
    // Covers an empty string, non-ASCII text, two names that differ in case alone, and characters
    // that XML needs escaped.
    const QVariantList names{QString(""), QString::fromUtf8("当归"), QStringLiteral("Dang gui"),
                             QStringLiteral("dang gui"), QStringLiteral("a & <b> \"c\"")};
    ASSERT_TRUE(PropertyList::writeToFile(names, path, true));

    const QByteArray xml = readBytes(path);
    EXPECT_TRUE(xml.startsWith("<?xml"));
    EXPECT_TRUE(xml.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    EXPECT_TRUE(xml.contains(QString::fromUtf8("<string>当归</string>").toUtf8()));

    const QVariant back = PropertyList::arrayWithContentsOfFile(path);
    // Checked first because toList() on an invalid QVariant gives an empty list and would hide the
    // reason for a failure.
    ASSERT_EQ(back.typeId(), QMetaType::QVariantList);
    EXPECT_EQ(back.toList(), names);
    // QString treats null and empty as equal, so the comparison above would not notice an empty
    // name that came back as null.
    EXPECT_FALSE(back.toList().at(0).toString().isNull());
    EXPECT_TRUE(leftovers(TestHome::path(), "data.plist").isEmpty());

    // A string list is written as the same array.
    ASSERT_TRUE(PropertyList::writeToFile(QStringList{"x", "y"}, path, false));
    EXPECT_EQ(PropertyList::arrayWithContentsOfFile(path).toList(), (QVariantList{"x", "y"}));
}

TEST(PropertyList, EveryValueKindRoundTrips)
{
    const QDateTime when(QDate(2026, 12, 18), QTime(9, 46, 33), QTimeZone::utc());
    // Apple's own time scale counts from the start of 2001, so this date lies on its negative
    // side.
    const QDateTime before2001(QDate(1999, 5, 4), QTime(23, 0, 1), QTimeZone::utc());
    QVariantMap inner;
    inner.insert("flag", false);
    inner.insert(QString::fromUtf8("名称"), QString::fromUtf8("黄芪"));
    // The big value is 2^53 + 1, the first positive whole number a double can't hold: a detour
    // through double would bring back ...992. The data value starts with a zero byte, so its
    // length of 4 is given explicitly; otherwise it would end up empty.
    const QVariantMap root{
        {"string", QString::fromUtf8("川芎")},
        {"empty", QString("")},
        {"int", qint64(42)},
        {"negative", qint64(-17)},
        {"big", qint64(9007199254740993LL)},
        {"real", 2.5},
        {"true", true},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"date", when},
        {"olddate", before2001},
        {"array", QVariantList{qint64(1), QString("two"), QVariantList{}, QVariantMap{}}},
        {"dict", inner},
    };
    const QString path = pathIn("kinds.plist");
    ASSERT_TRUE(PropertyList::writeToFile(root, path));
    const QVariant back = PropertyList::dictionaryWithContentsOfFile(path);
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    const QVariantMap m = back.toMap();
    EXPECT_EQ(m.keys(), root.keys());
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        EXPECT_EQ(m.value(it.key()), it.value()) << it.key().toStdString();
        // QVariant compares numbers across types, so qint64 42 would equal 42.0. The type check
        // makes sure an integer did not come back as a real.
        EXPECT_EQ(m.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
    }
    // Plain int, float and a hash are accepted and come back as qint64,
    // double and a map.
    const QVariantHash hash{{"n", 7}, {"f", 0.5f}};
    // 0.5 is exact in both float and double, which allows a plain comparison after the widening.
    EXPECT_EQ(PropertyList::fromData(PropertyList::toXml(QVariantList{7, 0.5f, hash})),
              QVariant(QVariantList{qint64(7), 0.5, QVariantMap{{"n", qint64(7)}, {"f", 0.5}}}));
    // An array root is not a dictionary, and the other way round.
    EXPECT_FALSE(PropertyList::arrayWithContentsOfFile(path).isValid());
    // The general reader takes any root, so the file just refused as an array is still a valid
    // list.
    EXPECT_TRUE(PropertyList::propertyListWithContentsOfFile(path).isValid());
}

TEST(PropertyList, ReadsAFileWrittenByAnotherProgram)
{
    // As the phone platform writes it: tabs, a dict with a nested array,
    // integers, a date, base64 data split over lines.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>names</key>\n\t<array>\n\t\t<string>\xe5\xbd\x93\xe5\xbd\x92</string>\n"
                           "\t\t<string></string>\n\t</array>\n"
                           "\t<key>count</key>\n\t<integer>-3</integer>\n"
                           "\t<key>ratio</key>\n\t<real>0.25</real>\n"
                           "\t<key>ok</key>\n\t<false/>\n"
                           "\t<key>at</key>\n\t<date>2020-02-29T12:34:56Z</date>\n"
                           "\t<key>blob</key>\n\t<data>\n\taGVs\n\tbG8=\n\t</data>\n"
                           "</dict>\n</plist>\n";
    const QVariantMap m = PropertyList::fromData(xml).toMap();
    EXPECT_EQ(m.value("names"), QVariant(QVariantList{QString::fromUtf8("当归"), QString("")}));
    EXPECT_EQ(m.value("count"), QVariant(qint64(-3)));
    EXPECT_EQ(m.value("ratio"), QVariant(0.25));
    EXPECT_EQ(m.value("ok"), QVariant(false));
    EXPECT_EQ(m.value("at").toDateTime(), QDateTime(QDate(2020, 2, 29), QTime(12, 34, 56), QTimeZone::utc()));
    // The line break and tabs fall inside the base64 text and must be skipped: aGVs gives "hel"
    // and bG8= gives "lo".
    EXPECT_EQ(m.value("blob").toByteArray(), QByteArray("hello"));
}

TEST(PropertyList, ABadFileReadsAsAbsentAndIsNotRewrittenByTheRead)
{
    const QByteArray valid = PropertyList::toXml(QVariantList{QStringLiteral("a")});
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The last two rows are well-formed lists and fail for their root type alone; the truncated
    // row is the first half of a valid document.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n not a property list")},
        {"truncated", valid.left(valid.size() / 2)},
        {"unclosed tag", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</str></array></plist>"},
        {"other xml", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"broken binary", QByteArray("bplist00\xd1\x01\x02\x03", 12)},
        {"dict root", PropertyList::toXml(QVariantMap{{"k", QString("v")}})},
        {"string root", PropertyList::toXml(QString("just text"))},
    };
    const QString path = pathIn("data.plist");
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        // The time is kept besides the bytes, since a rewrite with identical content would pass
        // the byte comparison.
        const QDateTime modified = QFileInfo(path).lastModified();
        EXPECT_FALSE(PropertyList::arrayWithContentsOfFile(path).isValid()) << c.what;
        EXPECT_EQ(readBytes(path), c.bytes) << c.what;
        EXPECT_EQ(QFileInfo(path).lastModified(), modified) << c.what;
    }
    EXPECT_FALSE(PropertyList::arrayWithContentsOfFile(pathIn("missing.plist")).isValid());
    EXPECT_FALSE(QFile::exists(pathIn("missing.plist")));
    EXPECT_FALSE(PropertyList::arrayWithContentsOfFile(TestHome::path()).isValid());  // a directory
}

TEST(PropertyList, AValueWithoutAPropertyListFormFailsAndLeavesTheFile)
{
    const QString path = pathIn("data.plist");
    ASSERT_TRUE(PropertyList::writeToFile(QVariantList{"old"}, path));
    const QByteArray before = readBytes(path);
    // One bad member is enough to refuse the whole root, as in the list that begins with a good
    // "ok". The largest quint64 does not fit the qint64 that integers are read back as.
    const QVariant bad[] = {
        QVariant(),
        QVariant::fromValue(nullptr),
        QVariant(QVariantList{"ok", QVariant::fromValue(nullptr)}),
        QVariant(QVariantMap{{"k", QVariant(QPoint(1, 2))}}),
        QVariant(QDateTime(QDate(2100, 1, 1), QTime(0, 0), QTimeZone::utc())),
        QVariant(std::numeric_limits<quint64>::max()),
    };
    for (const QVariant& v : bad) {
        EXPECT_FALSE(PropertyList::writeToFile(v, path, true)) << v.typeName();
        // The direct write is the harder case: the value has to be converted before the target is
        // opened for writing, or the old content would already be gone when the conversion fails.
        EXPECT_FALSE(PropertyList::writeToFile(v, path, false)) << v.typeName();
        EXPECT_TRUE(PropertyList::toXml(v).isEmpty());
    }
    EXPECT_EQ(readBytes(path), before);
}

TEST(PropertyList, AFailedWriteLeavesTheEarlierFileInPlace)
{
    // A parent that is a file: nothing can be created there.
    const QString blocker = pathIn("plain-file");
    writeBytes(blocker, "x");
    EXPECT_FALSE(PropertyList::writeToFile(QVariantList{"a"}, blocker + "/data.plist", true));
    EXPECT_FALSE(PropertyList::writeToFile(QVariantList{"a"}, blocker + "/data.plist", false));
    EXPECT_EQ(readBytes(blocker), QByteArray("x"));

    // The disk fills up in the middle of the write (a file-size limit holds
    // for root too): the old file stays whole and no temporary is left over.
    const QString dir = pathIn("docs");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/data.plist";
    ASSERT_TRUE(PropertyList::writeToFile(QVariantList{QString::fromUtf8("当归")}, path, true));
    const QByteArray before = readBytes(path);

    // Far more than the limit set below: an entry takes at least 17 bytes of tags and 13 of text,
    // so 2000 of them need over 60,000 bytes against 4096.
    QVariantList large;
    for (int i = 0; i < 2000; ++i)
        large << QStringLiteral("name number %1").arg(i);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Once it is ignored, a write past the limit
    // returns an error that the writer can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lower the soft limit and keep the hard one, so that the saved value can be set again without
    // privileges.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and judged after the limit is lifted, because the limit applies to every
    // file this process writes, including any output of the test run.
    const bool written = PropertyList::writeToFile(large, path, true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(PropertyList::arrayWithContentsOfFile(path).toList(), (QVariantList{QString::fromUtf8("当归")}));
    EXPECT_TRUE(leftovers(dir, "data.plist").isEmpty()) << leftovers(dir, "data.plist").join(",").toStdString();

    // Once there is room again the same write goes through.
    ASSERT_TRUE(PropertyList::writeToFile(large, path, true));
    // Shows that the failure above came from the limit and not from the list itself.
    EXPECT_EQ(PropertyList::arrayWithContentsOfFile(path).toList(), large);
}

namespace {

// An XML property list: `arrays` arrays within one another around `strings`
// strings, padded with white space to `size` bytes when that is larger.
QByteArray xmlList(int arrays, int strings, qsizetype size = 0)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int a = 0; a < arrays; ++a)
        xml += "<array>";
    for (int s = 0; s < strings; ++s)
        xml += "<string>x</string>";
    for (int a = 0; a < arrays; ++a)
        xml += "</array>";
    const QByteArray end = "</plist>\n";
    // The size counts the whole document, closing tag included: for 1 << 20 the result is exactly
    // 1,048,576 bytes. The spaces go after the last array, so they add no value, and a size that
    // is already reached adds nothing.
    if (xml.size() + end.size() < size)
        xml += QByteArray(size - xml.size() - end.size(), ' ');
    return xml + end;
}

// A binary list of 123 bytes whose arrays share their elements: eight
// levels of eight references expand to 16,777,216 strings.
QByteArray sharedReferences()
{
    QByteArray bin = "bplist00";
    // Writes objects 0 to 7, one array per level. 0xA8 marks an array of eight entries, and its
    // eight reference bytes all name the next object, so every level multiplies by eight while
    // adding just 9 bytes.
    for (int level = 0; level < 8; ++level) {
        bin += char(0xA8);
        bin += QByteArray(8, char(level + 1));
    }
    // Object 8, the shared leaf: a one-character ASCII string. The table follows at 8 + 8 * 9 + 2
    // = 82.
    bin += "\x51x";
    const int table = int(bin.size());
    // One offset byte per object. Object 0 lies at 8, right after the header, and the string,
    // object 8, at 8 + 72 = 80; both fit a single byte.
    for (int object = 0; object <= 8; ++object)
        bin += char(8 + 9 * object);
    // Big-endian, filled from the last byte backwards: 82 becomes seven zero bytes and 0x52.
    auto be64 = [](quint64 v) {
        QByteArray b(8, '\0');
        for (int i = 7; i >= 0; --i, v >>= 8)
            b[i] = char(v & 0xff);
        return b;
    };
    // The 32-byte trailer: six zero bytes, one byte each for the width of offsets and of
    // references, then the object count 9, the root object 0 and the position of the table. With
    // 82 bytes of header and objects and 9 of table this makes 123.
    bin += QByteArray(6, '\0') + "\x01\x01" + be64(9) + be64(0) + be64(quint64(table));
    return bin;
}

}  // namespace

// Files anyone may have put there are read within bounds, checked before a
// value is built: size, nesting, number of values; binary lists not at all.
TEST(PropertyList, ReadingWithinLimits)
{
    // The rows below are written for these defaults, so they are asserted first; whoever changes a
    // default has to change the rows with it.
    const PropertyList::Limits limits;
    ASSERT_EQ(limits.bytes, 1 << 20);
    ASSERT_EQ(limits.depth, 64);
    ASSERT_EQ(limits.values, 10000);
    // The limits are tried at the last accepted value and one beyond. The array counts as a value,
    // so 9999 strings make 10,000, while a string inside 64 arrays adds no level. A nested pair of
    // tags takes 15 bytes, so 900,000 bytes give 60,000 levels and stay below 1 MiB: depth is what
    // refuses them, not size.
    const struct {
        const char* name;
        QByteArray data;
        bool readable;
    } cases[] = {
        {"a history", xmlList(1, 10), true},
        {"1 MiB", xmlList(1, 10, 1 << 20), true},
        {"1 MiB and a byte", xmlList(1, 10, (1 << 20) + 1), false},
        {"64 levels", xmlList(64, 1), true},
        {"65 levels", xmlList(65, 1), false},
        {"900 KB of nested arrays", xmlList(900000 / 15, 0), false},
        {"10,000 values", xmlList(1, 9999), true},
        {"10,001 values", xmlList(1, 10000), false},
        {"shared references", sharedReferences(), false},
        {"not XML", "<plist><array><string>x</array>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathIn(QStringLiteral("limits.plist"));
        writeBytes(path, c.data);
        const QVariant v = PropertyList::arrayWithContentsOfFile(path, limits);
        EXPECT_EQ(v.isValid(), c.readable);
        // The same bytes go through the file reader and the in-memory one, which must agree on
        // every row.
        EXPECT_EQ(PropertyList::fromData(c.data, limits).isValid(), c.readable);
        EXPECT_EQ(readBytes(path), c.data) << "a read leaves the file alone";
    }
    // Without limits the binary list is a list (kept small here).
    QByteArray small = sharedReferences();
    // With 0xA1 an array has one entry, so the eight levels lead to a single string. The seven
    // reference bytes left over in each array are not used, and the offsets stay right because no
    // length changes.
    EXPECT_TRUE(PropertyList::fromData(small.replace(char(0xA8), char(0xA1))).isValid());
}

TEST(PropertyList, WrittenFilesAreTheOwnersOnlyWhateverTheUmask)
{
    // With nothing masked out, the mode found afterwards is the writer's own doing. The umask
    // belongs to the whole process, so it is put back at the end.
    const mode_t before = umask(0);
    for (bool atomically : {true, false}) {
        const QString path = pathIn(atomically ? QStringLiteral("a.plist") : QStringLiteral("b.plist"));
        writeBytes(path, "old");
        // The old file can be read by group and others, so writing over it must take those rights
        // away and not just keep the mode it finds.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        ASSERT_TRUE(PropertyList::writeToFile(QStringList{QStringLiteral("当归")}, path, atomically));
        EXPECT_EQ(QFileInfo(path).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner) << atomically;
        // The second write finds no file and has to create it, which covers the mode of a new file
        // as well as that of a replaced one.
        QFile::remove(path);
        ASSERT_TRUE(PropertyList::writeToFile(QStringList{QStringLiteral("当归")}, path, atomically));
        EXPECT_EQ(QFileInfo(path).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner) << atomically;
    }
    umask(before);
}
