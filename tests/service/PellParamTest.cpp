/*
 * Checks PellParam as a string-keyed bag of request parameters, where named getters and setters
 * are thin views onto entries of one dictionary. A table pairs each plain accessor with its keys
 * and default, and one loop runs the same store, read, null and default checks over every row. The
 * remaining tests cover what the table can't express: keys shared between accessors, the search
 * flag, the city fallback to UserDefaults, and merging through setParam. The bags are local to
 * each test, but the UserDefaults object is shared, so the city test clears its key before and
 * after use.
 */
#include "service/PellParam.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct Accessor {
    const char* name;
    QString (PellParam::*get)() const;
    void (PellParam::*set)(const QString&);
    // Order matters: for {"size", "count"} the setter fills both, but only "size" is read back.
    QStringList keys;  // written by the setter, in order; the getter reads the first
    QString defaultValue;
};

// Keeps name and member pointers in step: ACC(lat, Lat) gives "lat", &PellParam::lat,
// &PellParam::setLat.
#define ACC(n, S) #n, &PellParam::n, &PellParam::set##S
// Keys often differ from accessor names, as with rid under "id", and two rows may share one, as
// jian and remcommand do with "j".
const Accessor kAccessors[] = {
    {ACC(authkey, Authkey), {"authkey"}, "0"},
    {ACC(limit, Limit), {"limit"}, "0"},
    {ACC(lat, Lat), {"lat"}, "0"},
    {ACC(lon, Lon), {"lon"}, "0"},
    {ACC(operate, Operate), {"operate", "code"}, "0"},
    {ACC(cid, Cid), {"cid"}, "0"},
    {ACC(tel, Tel), {"tel"}, "0"},
    {ACC(number, Number), {"number"}, "0"},
    {ACC(fid, Fid), {"fid"}, "0"},
    {ACC(uid, Uid), {"uid"}, "0"},
    {ACC(hid, Hid), {"hid"}, "0"},
    {ACC(rid, Rid), {"id"}, "0"},
    {ACC(caches, Caches), {"caches"}, ""},
    {ACC(more, More), {"more"}, ""},
    {ACC(api, Api), {"api"}, "oldhouse"},
    {ACC(hot, Hot), {"h"}, ""},
    {ACC(jian, Jian), {"j"}, ""},
    {ACC(source, Source), {"u"}, ""},
    {ACC(square, Square), {"m"}, ""},
    {ACC(huxing, Huxing), {"r"}, ""},
    {ACC(quyu, Quyu), {"c"}, ""},
    {ACC(shangquan, Shangquan), {"d"}, ""},
    {ACC(ptype, Ptype), {"ptype"}, ""},
    {ACC(size, Size), {"size", "count"}, "10"},
    {ACC(page, Page), {"page"}, "1"},
    {ACC(order, Order), {"order"}, ""},
    {ACC(character, Character), {"l"}, ""},
    {ACC(state, State), {"s"}, ""},
    {ACC(remcommand, Remcommand), {"j"}, ""},
    {ACC(type, Type), {"t", "type"}, ""},
    {ACC(area, Area), {"a"}, ""},
    {ACC(price, Price), {"p"}, ""},
    {ACC(keyWord, KeyWord), {"q"}, ""},
    {ACC(name, Name), {"name"}, ""},
};
#undef ACC

}  // namespace

TEST(PellParam, EveryAccessorWritesItsKeysAndReadsItsFirstKeyWithItsDefault)
{
    for (const Accessor& a : kAccessors) {
        // All rows run the same lines, so a failure needs the accessor name to show which row
        // broke.
        SCOPED_TRACE(a.name);
        // A new bag per row keeps rows sharing a key from seeing each other's values.
        PellParam bag;
        // A fresh bag gives the default and stores nothing.
        EXPECT_EQ((bag.*a.get)(), a.defaultValue);
        EXPECT_TRUE(bag.param().isEmpty());

        const QString value = QStringLiteral("当归 1");
        (bag.*a.set)(value);
        // The list comparison is order-sensitive, so {"operate", "code"} must become {"code",
        // "operate"} to match the sorted keys.
        QStringList expectedKeys = a.keys;
        expectedKeys.sort();
        EXPECT_EQ(bag.param().keys(), expectedKeys);
        for (const QString& key : a.keys) {
            // toString() would also convert a number, so the stored type is checked separately.
            EXPECT_EQ(bag.param().value(key).metaType().id(), QMetaType::QString);
            EXPECT_EQ(bag.param().value(key).toString(), value);
        }
        EXPECT_EQ((bag.*a.get)(), value);

        // No value stores nothing; the entry stays.
        (bag.*a.set)(QString());
        EXPECT_EQ((bag.*a.get)(), value);
        EXPECT_EQ(bag.param().size(), a.keys.size());

        // The JSON null under the read key reads as the default.
        bag.setParam({{a.keys.first(), QVariant::fromValue(nullptr)}});
        // For a two-key row the second key still holds the value, so this also shows that the
        // getter doesn't fall back to it.
        EXPECT_EQ((bag.*a.get)(), a.defaultValue);
    }
}

TEST(PellParam, SharedKeyAndTwoKeySetters)
{
    PellParam bag;
    bag.setJian(QStringLiteral("x"));
    EXPECT_EQ(bag.remcommand(), QStringLiteral("x"));
    bag.setRemcommand(QStringLiteral("y"));
    EXPECT_EQ(bag.jian(), QStringLiteral("y"));
    // Both setters wrote "j", so the second replaced the first instead of adding an entry.
    EXPECT_EQ(bag.param().size(), 1);

    // The getter of a pair reads only the first key.
    bag.setType(QStringLiteral("1"));
    // setType put "1" under both "t" and "type"; this changes only the second.
    bag.setString(QStringLiteral("2"), QStringLiteral("type"));
    EXPECT_EQ(bag.type(), QStringLiteral("1"));
    bag.setString(QStringLiteral("3"), QStringLiteral("count"));
    EXPECT_EQ(bag.size(), QStringLiteral("10"));
}

TEST(PellParam, SearchStoresOnlyTrue)
{
    PellParam bag;
    bag.setSearch(false);
    EXPECT_TRUE(bag.param().isEmpty());
    EXPECT_FALSE(bag.search());
    bag.setSearch(true);
    EXPECT_TRUE(bag.search());
    EXPECT_EQ(bag.param().value(QStringLiteral("force")), QVariant(QStringLiteral("1")));
    // Passing false never clears the flag; turning it off takes an explicit write to "force", as
    // below.
    bag.setSearch(false);  // an earlier "1" stays
    EXPECT_TRUE(bag.search());
    bag.setString(QStringLiteral("0"), QStringLiteral("force"));
    EXPECT_FALSE(bag.search());
    bag.setParam({{QStringLiteral("force"), QVariant::fromValue(nullptr)}});
    EXPECT_FALSE(bag.search());
}

TEST(PellParam, CityidFallsBackToTheStoredSettingAtTheMomentOfTheCall)
{
    UserDefaults* defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(QStringLiteral("cityid"));
    PellParam bag;
    EXPECT_TRUE(bag.cityid().isNull());
    defaults->setString(QStringLiteral("21"), QStringLiteral("cityid"));
    EXPECT_EQ(bag.cityid(), QStringLiteral("21"));
    defaults->setString(QStringLiteral("22"), QStringLiteral("cityid"));
    EXPECT_EQ(bag.cityid(), QStringLiteral("22"));
    // The fallback is looked up on each call and not saved in the bag, which is why "21" could
    // turn into "22".
    EXPECT_TRUE(bag.param().isEmpty());
    bag.setCityid(QStringLiteral("5"));
    EXPECT_EQ(bag.cityid(), QStringLiteral("5"));
    // EXPECT failures don't end the test, so this cleanup still runs after one; an ASSERT above
    // could skip it.
    defaults->removeObjectForKey(QStringLiteral("cityid"));
}

TEST(PellParam, SetStringAndSetParam)
{
    PellParam bag;
    bag.setString(7, QStringLiteral("n"));
    EXPECT_EQ(bag.param().value(QStringLiteral("n")), QVariant(QStringLiteral("7")));
    // An invalid QVariant leaves the earlier "7" in place, so it can't be used to remove an entry.
    bag.setString(QVariant(), QStringLiteral("n"));
    EXPECT_EQ(bag.param().value(QStringLiteral("n")), QVariant(QStringLiteral("7")));

    PellParam other;
    other.setPage(QStringLiteral("1"));
    other.setName(QStringLiteral("x"));
    // setParam merges: "page" is overwritten while "name", absent from the argument, survives.
    other.setParam({{QStringLiteral("page"), QStringLiteral("3")}});
    EXPECT_EQ(other.page(), QStringLiteral("3"));
    EXPECT_EQ(other.name(), QStringLiteral("x"));

    // param() is the live dictionary, not a copy.
    other.param().insert(QStringLiteral("page"), QStringLiteral("9"));
    EXPECT_EQ(other.page(), QStringLiteral("9"));
    // A number merged in comes back in its string form.
    other.setParam({{QStringLiteral("page"), qint64(4)}});
    EXPECT_EQ(other.page(), QStringLiteral("4"));
}
