/*
 * Posts forms to a freshly started server and holds its answers to exact error numbers, texts,
 * totals and record order. A test takes a valid form from clientPost, changes single fields
 * through with, sends it and reads the effect back through the listing. Server, store and clock
 * belong to one harness per test, so totals count just the posts that test had accepted. Time
 * passes by adding seconds to the harness clock. Settings must be in place before the harness
 * starts, so the test of a setting brings its own harness instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QSqlQuery>

#include "server/services/MarketService.h"
#include "tests/server/ServerHarness.h"

namespace {

// Works on its own copy of the list, so one valid form can serve many cases. The first field with
// the key gets the new value in its old place; a key not found is appended. A digest already in
// authkey stays as it is, so a change to name, standard or origin needs a new digest if the post
// is to be accepted.
FieldList with(FieldList f, const QString& key, const QString& value)
{
    for (auto& kv : f)
        if (kv.first == key) {
            kv.second = value;
            return f;
        }
    f.append({key, value});
    return f;
}

class MarketContract : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // started server.
    void SetUp() override { ASSERT_TRUE(h.start()) << h.startError().toStdString(); }
    // Publishes a post that is meant to be accepted and returns its id. A refusal marks the test
    // as failed but does not stop it. The default of -1 matters: with toInt() alone, an answer
    // without errno would read as 0, which means accepted.
    qint64 insert(const FieldList& f)
    {
        const auto r = h.postFields(ServerHarness::kInsert, f);
        EXPECT_EQ(r.json().value("errno").toInt(-1), 0) << r.text().toStdString();
        // Qt's JSON numbers are read as double here, which is exact for ids up to 2^53.
        return qint64(r.json().value("id").toDouble());
    }
    // Asks for page 1 of the supply posts in order 2 unless extra says otherwise. The category is
    // sent twice, as t and as type, so a test that wants purchase posts has to override both or
    // the two contradict each other.
    QJsonObject list(const FieldList& extra)
    {
        FieldList f = {{"authkey", kKey}, {"t", "1"},   {"type", "1"}, {"api", QStringLiteral("供货")},
                       {"order", "2"},    {"page", "1"}};
        for (const auto& [k, v] : extra)
            f = with(f, k, v);
        const auto r = h.postFields(ServerHarness::kList, f);
        EXPECT_EQ(r.status, 200) << r.text().toStdString();
        EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
        return r.json();
    }
    // Keeps the order of the answer, which is what the paging tests compare.
    static QList<qint64> ids(const QJsonObject& o)
    {
        QList<qint64> out;
        for (const auto& v : o.value("result").toArray())
            out << qint64(v.toObject().value("id").toDouble());
        return out;
    }
    ServerHarness h;
};

// One form and the answer it must get. For an accepted post errnum is 0 and error is empty.
struct InsertCase {
    const char* label;
    FieldList fields;
    int errnum;
    QString error;
};

TEST_F(MarketContract, InsertChecksAsTheClientDoes)
{
    const FieldList ok = clientPost("1", QStringLiteral("当归"));
    const QString r = QStringLiteral("13912345678");
    // A case differs from an accepted post in what its label says, so the error can be traced to
    // that change. The empty name comes with a digest of the remaining text, "统货较广", so that a
    // digest mismatch cannot be the reason for the refusal. Several cases sit on both sides of a
    // limit: five mobile numbers pass and six do not, 54 letters in telephone are checked and 55
    // are not. Errors are 1 for a missing value, 2 for a bad number, 3 for the digest and 4 for
    // the quantity.
    const QList<InsertCase> cases = {
        {"valid supply post", ok, 0, ""},
        {"valid purchase post", clientPost("0", QStringLiteral("黄芪"), QStringLiteral("统货"), QStringLiteral("不限")),
         0, ""},
        {"digest of other text", with(ok, "authkey", md5Hex(QStringLiteral("黄芪统货较广"))), 3,
         QStringLiteral("校验码错误！")},
        {"digest in lower case", with(ok, "authkey", md5Hex(QStringLiteral("当归统货较广")).toLower()), 3,
         QStringLiteral("校验码错误！")},
        {"access key instead of digest", with(ok, "authkey", kKey), 3, QStringLiteral("校验码错误！")},
        {"origin changed after digest", with(ok, "origin", QStringLiteral("岷县")), 3, QStringLiteral("校验码错误！")},
        {"empty name", with(with(ok, "name", ""), "authkey", md5Hex(QStringLiteral("统货较广"))), 1,
         QStringLiteral("品名不能为空！")},
        {"empty contact", with(ok, "contact", ""), 1, QStringLiteral("联系人不能为空！")},
        {"no numbers at all", with(with(ok, "mobile", ""), "telephone", ""), 1,
         QStringLiteral("手机号码或电话不能为空！")},
        {"telephone only", with(ok, "mobile", ""), 2, QStringLiteral("请输入正确的手机号码！")},
        {"ten-digit mobile", with(ok, "mobile", "1391234567"), 2, QStringLiteral("请输入正确的手机号码！")},
        {"145 mobile", with(ok, "mobile", "14512345678"), 2, QStringLiteral("请输入正确的手机号码！")},
        {"registered number plus four", with(ok, "mobile", r + " 18612345678 18712345678 18812345678 18912345678"), 0,
         ""},
        {"six numbers", with(ok, "mobile", r + " 18612345678 18712345678 18812345678 18912345678 13512345678"), 2,
         QStringLiteral("手机号码过多！")},
        {"double space kept", with(ok, "mobile", r + " 18612345678  18712345678"), 0, ""},
        {"full-width tail digits", with(ok, "mobile", QStringLiteral("139１２３４５６７８")), 2,
         QStringLiteral("请输入正确的手机号码！")},
        {"a line end after the number", with(ok, "mobile", QStringLiteral("13912345678\n")), 2,
         QStringLiteral("请输入正确的手机号码！")},
        {"a telephone inside other text", with(ok, "telephone", QStringLiteral("电话0571-1234567转8")), 2,
         QStringLiteral("请输入正确的电话号码！")},
        {"two telephones", with(ok, "telephone", "010-12345678 0571-1234567"), 0, ""},
        {"plain telephone", with(ok, "telephone", "87654321"), 0, ""},
        {"six digits after the hyphen", with(ok, "telephone", "0571-123456"), 2,
         QStringLiteral("请输入正确的电话号码！")},
        {"plain number with leading 0", with(ok, "telephone", "0888"), 2, QStringLiteral("请输入正确的电话号码！")},
        {"trailing space in telephone", with(ok, "telephone", "010-12345678 "), 2,
         QStringLiteral("请输入正确的电话号码！")},
        {"54 letters are checked", with(ok, "telephone", QString(54, 'a')), 2,
         QStringLiteral("请输入正确的电话号码！")},
        {"55 letters pass unchecked", with(ok, "telephone", QString(55, 'a')), 0, ""},
        {"quantity of the word 大货", with(ok, "quantity", "0"), 0, ""},
        {"quantity not a number", with(ok, "quantity", "abc"), 4, QStringLiteral("数量格式错误！")},
        {"no category", with(ok, "type", "2"), 1, QStringLiteral("请选择供货或求购！")},
    };
    // The posts go to one server in turn, and those accepted stay in its store. A new case with
    // errnum 0 therefore also changes the totals expected after the loop.
    for (const InsertCase& c : cases) {
        const auto resp = h.postFields(ServerHarness::kInsert, c.fields);
        EXPECT_EQ(resp.contentType, "application/json; charset=utf-8") << c.label;
        const QJsonObject o = resp.json();
        // The label and the raw answer are printed because the loop goes on after a failed case.
        EXPECT_EQ(o.value("errno").toInt(-1), c.errnum) << c.label << " " << resp.text().toStdString();
        EXPECT_EQ(o.value("error").toString(), c.error) << c.label;
    }
    // Every accepted post is listed: 7 supply posts and the purchase post.
    EXPECT_EQ(list({}).value("total").toInt(), 7);
    // The purchase post is counted only here, since a listing covers one category.
    EXPECT_EQ(list({{"type", "0"}, {"t", "0"}}).value("total").toInt(), 1);
    // A NUL character is no text a form sends: refused as malformed, on
    // either store.
    const auto nul = h.postFields(ServerHarness::kInsert, with(ok, "address", QStringLiteral("岷县") + QChar(0) + "x"));
    // The NUL stands in the middle of the address with an "x" behind it, so cutting the text at
    // the NUL would lose data. Here the HTTP status carries the refusal as well as errno.
    EXPECT_EQ(nul.status, 400) << nul.text().toStdString();
    EXPECT_EQ(nul.json().value("errno").toInt(), 400);
    // A field over its limit is refused outright.
    const auto tooLong = h.postFields(ServerHarness::kInsert, with(ok, "address", QString(129, u'址')));
    // Only the refusal is fixed here, not which error number it has. The default of 0 makes an
    // answer without errno fail the next check.
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_NE(tooLong.json().value("errno").toInt(0), 0);
}

TEST_F(MarketContract, BidirectionalControlsAreRefusedInEveryPostField)
{
    // Each of them would show a number or a name reordered; every field of
    // the form is checked, and the answer names the field.
    const QList<char16_t> controls
        = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C};
    const QList<QPair<QString, QString>> fields = {
        {"name", QStringLiteral("品名")},      {"standard", QStringLiteral("规格")},
        {"origin", QStringLiteral("产地")},    {"quantity", QStringLiteral("数量")},
        {"unit", QStringLiteral("单位")},      {"price", QStringLiteral("价格")},
        {"province", QStringLiteral("省份")},  {"contact", QStringLiteral("联系人")},
        {"telephone", QStringLiteral("电话")}, {"mobile", QStringLiteral("手机号码")},
        {"address", QStringLiteral("地址")},   {"company", QStringLiteral("公司")},
    };
    const FieldList ok = clientPost("1", QStringLiteral("当归"));
    // Runs on across the fields instead of starting again at 0. The 12 fields with 3 tries each
    // make 36 posts, so each of the 12 controls is used three times: field 0 gets controls 0 to 2,
    // field 1 gets 3 to 5, and field 4 begins with control 0 again. Not every pair of field and
    // control is tried.
    int i = 0;
    for (const auto& [field, label] : fields) {
        for (int k = 0; k < 3; ++k, ++i) {
            const QChar control(controls[i % controls.size()]);
            // The control goes behind the first character, so "当归" becomes "当", control, "归", and
            // trimming the ends would not remove it. If a listed field were absent from the form,
            // f would stay valid and the expected 400 would fail.
            FieldList f = ok;
            for (const auto& kv : ok)
                if (kv.first == field)
                    f = with(ok, field, kv.second.left(1) + control + kv.second.mid(1));
            const auto r = h.postFields(ServerHarness::kInsert, f);
            const QJsonObject o = r.json();
            EXPECT_EQ(r.status, 400) << field.toStdString();
            // The digest is not renewed for a changed origin, and a changed mobile is no valid
            // number either. Getting 7 rather than 3 or 2 shows that the control characters are
            // looked for before those checks.
            EXPECT_EQ(o.value("errno").toInt(), 7) << field.toStdString() << " " << r.text().toStdString();
            EXPECT_EQ(o.value("error").toString(), label + QStringLiteral("含有不允许的控制字符！"));
        }
    }
    // The mirror refuses them too, in its own form.
    FieldList mirror = with(with(ok, "operate", "1"), "code", "1");
    const auto m = h.postFields(ServerHarness::kMirror, with(mirror, "contact", QStringLiteral("王\u202E先生")));
    EXPECT_EQ(m.status, 400);
    // The mirror answers with the bare message, not with a JSON object.
    EXPECT_EQ(m.text(), QStringLiteral("联系人含有不允许的控制字符！"));
    // So is a field the form does not have.
    const auto extra = h.postFields(ServerHarness::kInsert, with(ok, "api", QStringLiteral("1\u200F2")));
    EXPECT_EQ(extra.json().value("errno").toInt(), 7) << extra.text().toStdString();
    // Their neighbours are ordinary characters.
    for (const char16_t c : {char16_t(0x2029), char16_t(0x202F), char16_t(0x2065), char16_t(0x206A), char16_t(0x200D)})
        EXPECT_EQ(h.postFields(ServerHarness::kInsert, with(ok, "address", QStringLiteral("岷县") + QChar(c)))
                      .json()
                      .value("errno")
                      .toInt(-1),
                  0)
            << int(c);
    // The five accepted neighbours are the whole listing, so none of the refused posts was stored
    // and the mirror added nothing. Those neighbours sit directly beside the refused ranges:
    // 0x2029 and 0x202F enclose 0x202A to 0x202E, for example.
    EXPECT_EQ(list({}).value("total").toInt(), 5);
}

TEST_F(MarketContract, RecordsCarryEveryKey)
{
    const FieldList f = with(clientPost("1", QStringLiteral("三七"), QStringLiteral("选货"), QStringLiteral("文山")),
                             "quantity", "12.5");
    // Stored before the second post, so with order 1 it comes back at index 1, behind the newer
    // one.
    const qint64 id = insert(f);
    insert(with(clientPost("1", QStringLiteral("枸杞")), "quantity", "0"));
    const QJsonObject o = list({{"order", "1"}});
    ASSERT_EQ(o.value("total").toInt(), 2);
    const QJsonArray result = o.value("result").toArray();
    ASSERT_EQ(result.size(), 2);
    const QJsonObject zero = result[0].toObject();
    const QJsonObject rec = result[1].toObject();
    // A quantity of 0 is sent back as the text "0.0", with one decimal, and not left empty.
    EXPECT_EQ(zero.value("quantity").toString(), "0.0");
    const QStringList keys = {"name", "standard", "origin",   "quantity", "unit",    "price",   "province", "contact",
                              "id",   "mobile",   "deadline", "posttime", "address", "company", "telephone"};
    // The type is checked as well as the presence, because toString() turns a value of another
    // type into an empty string. Only id is a number; quantity and deadline are strings too.
    for (const QString& k : keys) {
        ASSERT_TRUE(rec.contains(k)) << k.toStdString();
        if (k != "id") {
            EXPECT_TRUE(rec.value(k).isString()) << k.toStdString();
        }
    }
    EXPECT_TRUE(rec.value("id").isDouble());
    EXPECT_EQ(qint64(rec.value("id").toDouble()), id);
    EXPECT_EQ(rec.value("name").toString(), QStringLiteral("三七"));
    EXPECT_EQ(rec.value("standard").toString(), QStringLiteral("选货"));
    EXPECT_EQ(rec.value("origin").toString(), QStringLiteral("文山"));
    EXPECT_EQ(rec.value("quantity").toString(), "12.5");
    EXPECT_EQ(rec.value("unit").toString(), QStringLiteral("公斤"));
    EXPECT_EQ(rec.value("price").toString(), QStringLiteral("35元/公斤"));
    EXPECT_EQ(rec.value("province").toString(), QStringLiteral("甘肃"));
    EXPECT_EQ(rec.value("contact").toString(), QStringLiteral("王先生"));
    EXPECT_EQ(rec.value("mobile").toString(), "13912345678 18612345678");
    EXPECT_EQ(rec.value("telephone").toString(), "0931-1234567");
    EXPECT_EQ(rec.value("address").toString(), QStringLiteral("岷县药材市场"));
    EXPECT_EQ(rec.value("company").toString(), QStringLiteral("岷县药业"));
    // The validity in days when no setting changes it.
    EXPECT_EQ(rec.value("deadline").toString(), "30");
    // The expected text is in local time and ends at the minute, so it depends on the harness
    // clock and the process's time zone, not on the real time.
    EXPECT_EQ(rec.value("posttime").toString(),
              QDateTime::fromSecsSinceEpoch(h.clock->load()).toString("yyyy-MM-dd HH:mm"));
}

TEST_F(MarketContract, PagingTotalsAndBothOrders)
{
    // 23 supply posts, one a minute; 2 purchase posts.
    QList<qint64> byTime;
    // Odd values of i give "当归" and even ones "黄芪", which makes 11 and 12 posts; the name filter
    // below counts on the 11.
    for (int i = 0; i < 23; ++i) {
        byTime << insert(clientPost("1", i % 2 ? QStringLiteral("当归") : QStringLiteral("黄芪")));
        *h.clock += 60;
    }
    insert(clientPost("0", QStringLiteral("当归")));
    insert(clientPost("0", QStringLiteral("党参")));

    const QJsonObject p1 = list({{"order", "1"}});
    EXPECT_EQ(p1.value("total").toInt(), 23);
    EXPECT_EQ(p1.value("result").toArray().size(), 10);
    QList<qint64> newestFirst(byTime.rbegin(), byTime.rend());
    EXPECT_EQ(ids(p1), newestFirst.mid(0, 10));
    EXPECT_EQ(ids(list({{"order", "1"}, {"page", "2"}})), newestFirst.mid(10, 10));
    // Pages hold 10 records, so 23 posts leave 3 for the third page.
    EXPECT_EQ(ids(list({{"order", "1"}, {"page", "3"}})), newestFirst.mid(20, 3));
    // A page past the end is empty but still reports the full total.
    const QJsonObject past = list({{"order", "1"}, {"page", "4"}});
    EXPECT_TRUE(past.value("result").toArray().isEmpty());
    EXPECT_EQ(past.value("total").toInt(), 23);

    // Urgency: the soonest end of validity first.
    EXPECT_EQ(ids(list({{"order", "2"}})), byTime.mid(0, 10));
    // Validity is equally long for these posts, so the oldest ends first and this order is the
    // reverse of order 1.
    EXPECT_EQ(ids(list({{"order", "2"}, {"page", "3"}})), byTime.mid(20, 3));

    // Page parsing: garbage, zero, negative and missing read page 1; huge is empty.
    for (const QString& page : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-3"), QString()})
        EXPECT_EQ(ids(list({{"order", "2"}, {"page", page}})), byTime.mid(0, 10)) << page.toStdString();
    // The number does not fit into 64 bits. It must still count as a page far past the end and not
    // fall back to page 1 as garbage does.
    EXPECT_TRUE(list({{"page", "99999999999999999999"}}).value("result").toArray().isEmpty());

    // Category: "t" alone works as well.
    FieldList onlyT = {{"authkey", kKey}, {"t", "0"}, {"order", "1"}};
    // The form has no type and no page either, so this also covers a missing page.
    const auto purchase = h.postFields(ServerHarness::kList, onlyT).json();
    EXPECT_EQ(purchase.value("total").toInt(), 2);

    // Name filter: contains, empty means all.
    EXPECT_EQ(list({{"name", QStringLiteral("当归")}}).value("total").toInt(), 11);
    // "归" is the second character of "当归", so a match at the start of the name would not be
    // enough.
    EXPECT_EQ(list({{"name", QStringLiteral("归")}}).value("total").toInt(), 11);
    EXPECT_EQ(list({{"name", ""}}).value("total").toInt(), 23);
    EXPECT_EQ(list({{"name", QStringLiteral("人参")}}).value("total").toInt(), 0);
    // In SQL LIKE, % stands for any text and _ for any one character. Taken as wildcards they
    // would match all 23 posts; as plain text they match none.
    EXPECT_EQ(list({{"name", "%"}}).value("total").toInt(), 0);
    EXPECT_EQ(list({{"name", "_"}}).value("total").toInt(), 0);
    // The filter works within the category: one of the two purchase posts has this name.
    EXPECT_EQ(list({{"name", QStringLiteral("当归")}, {"type", "0"}, {"t", "0"}}).value("total").toInt(), 1);
}

// Twelve posts share one clock time and fill two pages, 10 and 2. With no rule for ties a record
// could show up on both pages or on neither; the id settles it, descending for order 1 and
// ascending for order 2.
TEST_F(MarketContract, TiesKeepAStableOrder)
{
    QList<qint64> same;
    for (int i = 0; i < 12; ++i)
        same << insert(clientPost("1", QStringLiteral("川芎")));
    QList<qint64> descending(same.rbegin(), same.rend());
    EXPECT_EQ(ids(list({{"order", "1"}})) + ids(list({{"order", "1"}, {"page", "2"}})), descending);
    EXPECT_EQ(ids(list({{"order", "2"}})) + ids(list({{"order", "2"}, {"page", "2"}})), same);
}

TEST_F(MarketContract, ValidityEndsAListing)
{
    insert(clientPost("1", QStringLiteral("天麻")));
    *h.clock += 29 * 86400;
    // Day 29 of the default 30, so the post is still listed.
    EXPECT_EQ(list({}).value("total").toInt(), 1);
    *h.clock += 86400 + 1;
    // Now 30 days and one second have passed. The second keeps the check off the exact moment at
    // which validity ends.
    EXPECT_EQ(list({}).value("total").toInt(), 0);
}

TEST(MarketSettings, ValidityDaysSetting)
{
    // The fixture would have started the server before validityDays could be set, so this test
    // uses a harness of its own.
    ServerHarness h;
    h.config.validityDays = 7;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    const FieldList f = clientPost("1", QStringLiteral("红花"));
    ASSERT_EQ(h.postFields(ServerHarness::kInsert, f).json().value("errno").toInt(-1), 0);
    const auto o = h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}}).json();
    EXPECT_EQ(o.value("result").toArray().at(0).toObject().value("deadline").toString(), "7");
}

TEST_F(MarketContract, ListingNeedsTheAccessKey)
{
    // With a post in the market, an empty result can only come from the refusal.
    insert(clientPost("1", QStringLiteral("当归")));
    for (const FieldList& f : {FieldList{{"type", "1"}}, FieldList{{"authkey", "0000000000000000"}, {"type", "1"}},
                               FieldList{{"authkey", QStringLiteral("当归")}, {"type", "1"}}}) {
        const auto r = h.postFields(ServerHarness::kList, f);
        EXPECT_EQ(r.status, 403);
        const QJsonObject o = r.json();
        EXPECT_TRUE(o.value("result").toArray().isEmpty());
        // The default of -1 demands that total is present, and not merely read as 0.
        EXPECT_EQ(o.value("total").toInt(-1), 0);
        EXPECT_EQ(o.value("errno").toInt(), 1);
    }
}

TEST_F(MarketContract, MirrorKeepsThePost)
{
    FieldList mirror = with(with(clientPost("1", QStringLiteral("金银花")), "operate", "1"), "code", "1");
    auto r = h.postFields(ServerHarness::kMirror, mirror);
    EXPECT_EQ(r.text(), "0");
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    // The mirror has its own codes, sent as plain text: 2 for a wrong authkey and 1 for an empty
    // name. The emptied name still carries the old digest and gets 1, so the name is checked
    // first.
    EXPECT_EQ(h.postFields(ServerHarness::kMirror, with(mirror, "authkey", "x")).text(), "2");
    EXPECT_EQ(h.postFields(ServerHarness::kMirror, with(mirror, "name", "")).text(), "1");
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT fields FROM mirrored_posts")));
    // Exactly one row may exist: the two refused posts must leave nothing behind.
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).toString().contains(QStringLiteral("金银花")));
    EXPECT_FALSE(q.next());
    // The mirror is the account side's copy; the market listing is unchanged.
    EXPECT_EQ(list({}).value("total").toInt(), 0);
}

}  // namespace
