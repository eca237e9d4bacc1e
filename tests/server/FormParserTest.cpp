/*
 * Runs FormParser::parse in process, with no server or socket, over multipart and urlencoded
 * bodies, and checks the status and the fields it returns. The two tables feed rows through
 * expectCases, while the limit and mutation tests call the parser directly. Multipart bodies come
 * either from clientMultipart, which builds them as the client does, or by hand from an opening
 * delimiter followed by parts that each bring the next delimiter. Accepted input is compared field
 * by field; refused input is held to its exact status in the tables.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "server/http/FormParser.h"
#include "tests/server/ServerHarness.h"

namespace {

using Status = FormParser::Status;

// The bare boundary, without the two dashes that go before it in a body: each delimiter built
// below adds "--" itself. It has to stay defined ahead of CT, which is initialised from it.
const QByteArray B(kClientBoundary);
const QByteArray CT = "multipart/form-data; boundary=" + B;

// Gives one field and the delimiter line after it, but not the one before it. A body is therefore
// open + part(...) + part(...), and it ends on an ordinary boundary line rather than a closing
// "--" one.
QByteArray part(const QByteArray& name, const QByteArray& value)
{
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" + B + "\r\n";
}

TEST(FormParser, ReadsTheClientsBodyWithoutClosingDelimiter)
{
    // The client's own example: page = 1, name = 当归, last line a boundary line.
    const QByteArray body = clientMultipart({{"page", "1"}, {"name", QStringLiteral("当归")}});
    // Guards the premise: if clientMultipart began to write a closing delimiter, the checks below
    // would still pass without covering the unclosed form.
    ASSERT_TRUE(body.endsWith("--" + B + "\r\n"));
    const auto r = FormParser::parse(CT, body);
    ASSERT_EQ(r.status, Status::Ok) << r.detail.toStdString();
    // Two fields, so the last boundary line does not open a third, empty one.
    EXPECT_EQ(r.fields.size(), 2);
    EXPECT_EQ(r.fields.value("page"), "1");
    EXPECT_EQ(r.fields.value("name"), QStringLiteral("当归"));
}

// One table row. The fields matter only for Status::Ok; rows that expect a refusal leave them
// empty and they are not compared.
struct Case {
    const char* label;
    QByteArray contentType;
    QByteArray body;
    Status status;
    QHash<QString, QString> fields;
};

// Each case parses to its status and, when read, to exactly its fields.
void expectCases(const QList<Case>& cases)
{
    // Uses EXPECT rather than ASSERT, so one failing row does not hide those after it; the label
    // tells which row it was.
    for (const Case& c : cases) {
        const auto r = FormParser::parse(c.contentType, c.body);
        EXPECT_EQ(r.status, c.status) << c.label << ": " << r.detail.toStdString();
        if (c.status == Status::Ok) {
            EXPECT_EQ(r.fields, c.fields) << c.label;
        }
    }
}

TEST(FormParser, MultipartTable)
{
    const QByteArray open = "--" + B + "\r\n";
    // The skipped-parts row holds bytes that are not UTF-8 (\xff, \xfe) and still parses, while
    // the same kind of byte in a plain field is Malformed. A lone "--" + B without its line end is
    // refused, though with \r\n it is a valid empty form. The NUL row passes a length of 3 because
    // a plain C string would stop at "x".
    const QList<Case> cases = {
        {"empty bag: one boundary line", CT, open, Status::Ok, {}},
        {"well-formed closing delimiter",
         CT,
         open + "Content-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--" + B + "--\r\n",
         Status::Ok,
         {{"a", "x"}}},
        {"closing delimiter with epilogue",
         CT,
         open + "Content-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--" + B + "--\r\nignored",
         Status::Ok,
         {{"a", "x"}}},
        {"quoted boundary and extra headers",
         "multipart/form-data; boundary=\"" + B + "\"",
         open + "Content-Disposition: form-data; name=\"a\"\r\nContent-Type: text/plain\r\n\r\nline1\r\nline2\r\n--" + B
             + "\r\n",
         Status::Ok,
         {{"a", "line1\r\nline2"}}},
        {"empty value and value with dashes",
         CT,
         open + part("e", "") + part("d", "--x--"),
         Status::Ok,
         {{"e", ""}, {"d", "--x--"}}},
        {"upper-case header and unquoted name",
         "Multipart/Form-Data; Boundary=" + B,
         open + "CONTENT-DISPOSITION: form-data; name=k\r\n\r\nv\r\n--" + B + "\r\n",
         Status::Ok,
         {{"k", "v"}}},
        {"image and byte parts are skipped",
         CT,
         open
             + "Content-Disposition: form-data; name=\"pic\"; filename=\"pic.png\"\r\nContent-Type: image/*\r\n"
               "Content-Transfer-Encoding: binary\r\n\r\n\x89PNG\xff\r\n--"
             + B + "\r\n"
             + "Content-Disposition: form-data; name=\"blob\"\r\nContent-Type: content/unknown\r\n\r\n\xfe\r\n--" + B
             + "\r\n" + part("a", "1"),
         Status::Ok,
         {{"a", "1"}}},
        {"no boundary parameter", "multipart/form-data", open, Status::Malformed, {}},
        {"boundary with a bad character", "multipart/form-data; boundary=ab{cd", "--ab{cd\r\n", Status::Malformed, {}},
        {"body not starting with the boundary", CT, "hello\r\n" + open, Status::Malformed, {}},
        {"truncated inside a value",
         CT,
         open + "Content-Disposition: form-data; name=\"a\"\r\n\r\nabc",
         Status::Malformed,
         {}},
        {"truncated inside the headers", CT, open + "Content-Disposition: form-da", Status::Malformed, {}},
        {"ends right after the boundary", CT, "--" + B, Status::Malformed, {}},
        {"part without a name",
         CT,
         open + "Content-Disposition: form-data\r\n\r\nx\r\n--" + B + "\r\n",
         Status::Malformed,
         {}},
        {"part without any disposition",
         CT,
         open + "Content-Type: text/plain\r\n\r\nx\r\n--" + B + "\r\n",
         Status::Malformed,
         {}},
        {"not form-data",
         CT,
         open + "Content-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--" + B + "\r\n",
         Status::Malformed,
         {}},
        {"duplicate field", CT, open + part("a", "1") + part("a", "2"), Status::Malformed, {}},
        {"value not UTF-8", CT, open + part("a", "\xff\xfe"), Status::Malformed, {}},
        {"NUL in a value", CT, open + part("a", QByteArray("x\0y", 3)), Status::Malformed, {}},
        {"unterminated quoted name",
         CT,
         open + "Content-Disposition: form-data; name=\"a\r\n\r\nx\r\n--" + B + "\r\n",
         Status::Malformed,
         {}},
        {"garbage after the boundary", CT, "--" + B + "xyz\r\n", Status::Malformed, {}},
        {"unsupported content type", "application/json", "{}", Status::UnsupportedType, {}},
    };
    expectCases(cases);
}

TEST(FormParser, Limits)
{
    FormParser::Limits limits;
    limits.maxBodyBytes = 1000;
    limits.maxFieldBytes = 10;
    limits.maxFields = 3;
    const QByteArray open = "--" + B + "\r\n";
    // Limits are inclusive: a value of 10 bytes passes and 11 is FieldTooLong. Likewise three
    // fields pass below and the fourth gives TooManyFields.
    EXPECT_EQ(FormParser::parse(CT, open + part("a", QByteArray(10, 'x')), limits).status, Status::Ok);
    EXPECT_EQ(FormParser::parse(CT, open + part("a", QByteArray(11, 'x')), limits).status, Status::FieldTooLong);
    EXPECT_EQ(FormParser::parse(CT, open + part("a", "1") + part("b", "2") + part("c", "3"), limits).status,
              Status::Ok);
    EXPECT_EQ(
        FormParser::parse(CT, open + part("a", "1") + part("b", "2") + part("c", "3") + part("d", "4"), limits).status,
        Status::TooManyFields);
    // The filler brings the whole body to exactly 1000 bytes, which is within the limit, so the
    // parser goes on to find it Malformed. One byte more gives TooLarge for the same broken
    // content, so size is reported ahead of syntax.
    EXPECT_EQ(FormParser::parse(CT, open + QByteArray(1000 - open.size(), 'x'), limits).status, Status::Malformed);
    EXPECT_EQ(FormParser::parse(CT, open + QByteArray(1001 - open.size(), 'x'), limits).status, Status::TooLarge);
    EXPECT_EQ(FormParser::parse("application/x-www-form-urlencoded", "a=" + QByteArray(11, 'x'), limits).status,
              Status::FieldTooLong);
    // The default body limit is 1 MiB.
    EXPECT_EQ(FormParser::parse(CT, QByteArray(1024 * 1024 + 1, '-')).status, Status::TooLarge);
}

TEST(FormParser, UrlEncodedTable)
{
    const QByteArray form = "application/x-www-form-urlencoded";
    // The bytes DC BA show the charset at work: as GB18030 they are one Chinese character, as
    // UTF-8 they are 110-11100 10-111010, which is U+073A. An empty piece between two & is skipped
    // and a key without = gets an empty value, but an empty key is refused.
    const QList<Case> cases = {
        // The client's own form encoding: GB18030 percent-escapes.
        {"GB18030 escapes",
         form,
         "name=%B5%B1%B9%E9%20a%2Bb&page=1",
         Status::Ok,
         {{"name", QStringLiteral("当归 a+b")}, {"page", "1"}}},
        // The charset decides, not whether the bytes happen to be UTF-8:
        // 芎芎 in GB18030 is also valid UTF-8 (U+073A twice).
        {"GB18030 that is valid UTF-8", form, "name=%DC%BA%DC%BA", Status::Ok, {{"name", QStringLiteral("芎芎")}}},
        {"GB18030 named",
         form + "; charset=GB18030",
         "name=%DC%BA%DC%BA",
         Status::Ok,
         {{"name", QStringLiteral("芎芎")}}},
        {"GBK named", form + "; charset=gbk", "name=%B5%B1%B9%E9", Status::Ok, {{"name", QStringLiteral("当归")}}},
        {"UTF-8 named",
         form + "; charset=utf-8",
         "name=%E5%BD%93%E5%BD%92",
         Status::Ok,
         {{"name", QStringLiteral("当归")}}},
        {"UTF-8 named, quoted",
         form + "; charset=\"UTF-8\"",
         "name=%DC%BA",
         Status::Ok,
         {{"name", QString(QChar(0x073A))}}},
        {"UTF-8 named, GB18030 bytes", form + "; charset=utf-8", "name=%B5%B1%B9%E9", Status::Malformed, {}},
        {"other charset", form + "; charset=iso-8859-1", "name=x", Status::UnsupportedType, {}},
        {"plus is a space, empty pieces skipped", form, "a=x+y&&b=", Status::Ok, {{"a", "x y"}, {"b", ""}}},
        {"no Content-Type at all", QByteArray(), "k=v", Status::Ok, {{"k", "v"}}},
        {"key without value", form, "flag", Status::Ok, {{"flag", ""}}},
        {"empty body", form, "", Status::Ok, {}},
        {"bad escape", form, "a=%zz", Status::Malformed, {}},
        {"escape cut short", form, "a=%4", Status::Malformed, {}},
        {"raw non-ASCII byte", form, "a=\xe5\xbd\x93", Status::Malformed, {}},
        {"raw space", form, "a=b c", Status::Malformed, {}},
        {"neither UTF-8 nor GB18030", form, "a=%FF", Status::Malformed, {}},
        {"duplicate", form, "a=1&a=2", Status::Malformed, {}},
        {"empty key", form, "=1", Status::Malformed, {}},
        {"escaped NUL", form, "a=x%00y", Status::Malformed, {}},
    };
    expectCases(cases);
}

// Every prefix of a valid body, and many random mutations of it, either
// parse or are refused; none crashes or hangs, and a prefix that parses
// carries only whole fields of the original.
TEST(FormParser, TruncationsAndMutationsNeverMisread)
{
    const FieldList original
        = {{"authkey", kKey}, {"name", QStringLiteral("金银花")}, {"page", "12"}, {"api", QStringLiteral("供货")}};
    const QByteArray body = clientMultipart(original);
    QHash<QString, QString> all;
    for (const auto& [k, v] : original)
        all.insert(k, v);
    // Runs from the empty body up to and including the full one. A cut just after an inner
    // boundary line can be a valid shorter form, so Ok is allowed here as long as each value is
    // complete.
    for (qsizetype n = 0; n <= body.size(); ++n) {
        const auto r = FormParser::parse(CT, body.left(n));
        if (r.status == Status::Ok) {
            for (auto it = r.fields.begin(); it != r.fields.end(); ++it)
                EXPECT_EQ(all.value(it.key()), it.value()) << "prefix " << n;
        }
    }
    // Keeps the loop above honest: a parser that refused everything would pass it, but not this.
    EXPECT_EQ(FormParser::parse(CT, body).fields, all);

    // The fixed seed gives the same mutations on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray m = body;
        // One to four edits, each removing at most 8 bytes. That is 32 at worst, less than the
        // four-field body holds, so the range for the position below does not become empty.
        const int edits = 1 + int(rng.bounded(4u));
        for (int e = 0; e < edits; ++e) {
            const int at = int(rng.bounded(quint32(m.size())));
            switch (rng.bounded(3u)) {
            case 0:
                m[at] = char(rng.bounded(256u));
                break;
            case 1:
                // Near the end fewer bytes may go, as QByteArray::remove stops at the end of the
                // array.
                m.remove(at, 1 + int(rng.bounded(8u)));
                break;
            default:
                // Copies 1 to 20 bytes from elsewhere in the body, which can repeat pieces of
                // delimiters, headers or names that random bytes would hardly ever form.
                m.insert(at, m.mid(int(rng.bounded(quint32(m.size()))), 1 + int(rng.bounded(20u))));
                break;
            }
        }
        const auto r = FormParser::parse(CT, m);
        if (r.status != Status::Ok)
            ++refused;
        // Stands outside the status check, so refused results are held to it as well.
        EXPECT_LE(r.fields.size(), 128);
    }
    // Asks only for some refusals, since an edit inside a value can leave a valid body.
    EXPECT_GT(refused, 0);
    for (int i = 0; i < 500; ++i) {
        // Length 0 to 399, so empty input can occur. The contents are undefined until the loop
        // below has filled them.
        QByteArray junk(int(rng.bounded(400u)), Qt::Uninitialized);
        for (char& c : junk)
            c = char(rng.bounded(256u));
        // The results are dropped on purpose: returning at all is what is tested here, for the
        // same junk under both content types.
        FormParser::parse(CT, junk);
        FormParser::parse("application/x-www-form-urlencoded", junk);
    }
}

}  // namespace
