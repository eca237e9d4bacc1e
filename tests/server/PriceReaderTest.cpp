/*
 * Reads price texts through PriceReader::read and compares the outcome with a table. A readable
 * text gives an amount and a unit, with weights brought to 千克: 30元/斤 becomes 60, 35000元/吨 becomes
 * 35. Counted units such as 条 stay as written.
 */
#include <gtest/gtest.h>

#include "server/store/PriceReader.h"

namespace {

struct PriceCase {
    const char* text;
    // Stands in when the text names no unit, and 35 with neither gives no price. A unit in the
    // text wins: 8元/盒 on a post in 个 is read per 盒.
    const char* postUnit;
    bool priced;
    double yuan;
    const char* unit;
};

// The publishing form's own compositions first ("%@元/%@", "%@元/千克" for
// 吨, "协商"), then what people type into the price field.
const PriceCase kCases[] = {
    {"35元/公斤", "公斤", true, 35, "千克"},
    {"35元/千克", "吨", true, 35, "千克"},
    {"35元/克", "克", true, 35000, "千克"},
    {"35元/条", "条", true, 35, "条"},
    {"35元/株", "株", true, 35, "株"},
    {"35元/只", "只", true, 35, "只"},
    {"35元/个", "个", true, 35, "个"},
    {"35元/箱", "箱", true, 35, "箱"},
    {"协商", "公斤", false, 0, ""},
    {"协商元/公斤", "公斤", false, 0, ""},
    {"12.5元/公斤", "公斤", true, 12.5, "千克"},
    {"35-40元/公斤", "公斤", true, 37.5, "千克"},
    {"35~40元/公斤", "公斤", true, 37.5, "千克"},
    {"35至40元/千克", "吨", true, 37.5, "千克"},
    {"30元/斤", "公斤", true, 60, "千克"},
    {"35000元/吨", "吨", true, 35, "千克"},
    {"３５元／公斤", "公斤", true, 35, "千克"},
    {" 35 元/公斤 ", "公斤", true, 35, "千克"},
    {"35", "公斤", true, 35, "千克"},
    {"35元", "吨", true, 35, "千克"},
    {"35", "", false, 0, ""},
    {"40-35元/公斤", "公斤", false, 0, ""},
    {"0元/公斤", "公斤", false, 0, ""},
    {"约35元/公斤", "公斤", false, 0, ""},
    {"35元/公斤起", "公斤", false, 0, ""},
    {"8元/盒", "个", true, 8, "盒"},
    {"35元/2公斤", "公斤", false, 0, ""},
    {"-35元/公斤", "公斤", false, 0, ""},
    {"", "公斤", false, 0, ""},
    {"电议", "公斤", false, 0, ""},
};

TEST(PriceReader, ReadsEachTextOfTheTable)
{
    for (const PriceCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto point = PriceReader::read(QString::fromUtf8(c.text), QString::fromUtf8(c.postUnit));
        // Fatal, because the lines below dereference point.
        ASSERT_EQ(point.has_value(), c.priced);
        if (!c.priced)
            continue;
        EXPECT_DOUBLE_EQ(point->yuan, c.yuan);
        EXPECT_EQ(point->unit, QString::fromUtf8(c.unit));
    }
}

}  // namespace
