/*
 * Turns a request body into unique, non-empty field names with text values, or into a status and a
 * short reason at the first thing it cannot accept. parse reads the Content-Type through
 * headerParams and picks the multipart or the urlencoded reader; both apply the same Limits and
 * refuse duplicate names and NUL bytes in the fields they store. Text is decoded strictly: an
 * invalid sequence fails the request instead of becoming a replacement character. No state is kept
 * between calls, since each function works on its arguments alone.
 */
#include "server/http/FormParser.h"

#include <QStringDecoder>

#include <QVarLengthArray>

#include <cctype>
#include <cstring>

#include <unicode/ucnv.h>

namespace {

using Result = FormParser::Result;
using Status = FormParser::Status;

// Builds a fresh Result, so fields collected before the failure never reach the caller along with
// the error.
Result fail(Status s, const char* why)
{
    Result r;
    r.status = s;
    r.detail = QString::fromLatin1(why);
    return r;
}

bool decodeUtf8(QByteArrayView bytes, QString* out)
{
    // Stateless makes a sequence cut off at the end of the input an error instead of something to
    // be continued later. The output is written even on failure, so callers must drop it when this
    // returns false.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = dec.decode(bytes);
    return !dec.hasError();
}

// The parameters of a header value, lower-case names, in order; a handful
// at most, so a list beats a hash.
using Params = QVarLengthArray<std::pair<QByteArray, QByteArray>, 4>;

// The pointer leads into the list itself and holds only while the list is unchanged. Null means
// absent, which callers tell apart from a parameter present with an empty value.
const QByteArray* param(const Params& params, QByteArrayView name)
{
    for (const auto& [k, v] : params)
        if (k == name)
            return &v;
    return nullptr;
}

// Folds ASCII letters of the first argument only, so the second must already be lower case or
// nothing will match.
bool equalsIgnoringCase(QByteArrayView a, QByteArrayView lowerB)
{
    if (a.size() != lowerB.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerB[i])
            return false;
    }
    return true;
}

bool containsLineBreak(QByteArrayView v)
{
    return std::memchr(v.data(), '\r', size_t(v.size())) || std::memchr(v.data(), '\n', size_t(v.size()));
}

bool decodeGb18030(QByteArrayView bytes, QString* out)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("GB18030", &err);
    if (U_FAILURE(err))
        return false;
    // With the stop callback, an invalid sequence sets err instead of yielding a substitute
    // character. ICU calls do nothing once err holds a failure, so the one check after the
    // conversion covers this call too.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // GB18030 never yields more UTF-16 units than it has bytes (four bytes give at most a
    // surrogate pair), so this is ample, and the extra unit leaves room for the terminator ICU
    // writes. The result is cut to the real length below.
    QString result(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(result.data()), int32_t(result.size()),
                                    bytes.constData(), int32_t(bytes.size()), &err);
    ucnv_close(conv);
    if (U_FAILURE(err))
        return false;
    result.truncate(n);
    *out = result;
    return true;
}

// Reads one parameter value starting at `i` (after "name="): a quoted string
// with backslash escapes or a token up to ';'. Advances i.
bool readParamValue(QByteArrayView s, qsizetype& i, QByteArray* value)
{
    value->clear();
    if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size()) {
            const char c = s[i];
            // An escaped character is taken literally, so a quote after a backslash does not end
            // the value: "a\"b" gives a"b.
            if (c == '\\' && i + 1 < s.size()) {
                value->append(s[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"') {
                ++i;
                return true;
            }
            if (c == '\r' || c == '\n')
                return false;
            value->append(c);
            ++i;
        }
        return false;  // unterminated quote
    }
    const qsizetype from = i;
    while (i < s.size() && s[i] != ';')
        ++i;
    *value = s.sliced(from, i - from).trimmed().toByteArray();
    return true;
}

// Splits a header value of the form `type; a=b; c="d"` into its parameters.
bool headerParams(QByteArrayView value, QByteArray* first, Params* params)
{
    qsizetype i = value.indexOf(';');
    *first = value.first(i < 0 ? value.size() : i).trimmed().toByteArray().toLower();
    if (i < 0)
        return true;
    ++i;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        if (i >= value.size())
            break;
        const qsizetype eq = value.indexOf('=', i);
        if (eq < 0)
            return false;
        const QByteArray key = value.sliced(i, eq - i).trimmed().toByteArray().toLower();
        i = eq + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        QByteArray v;
        if (!readParamValue(value, i, &v))
            return false;
        // A repeated parameter is refused rather than letting the first or last win, because two
        // readers could then disagree on the boundary or field name.
        if (key.isEmpty() || param(*params, key))
            return false;
        params->append({key, v});
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        // An unquoted value always stops at ';' or the end, so this check matters after a quoted
        // one: name="a"x is refused. A single trailing ';' is accepted, as the loop then ends.
        if (i < value.size()) {
            if (value[i] != ';')
                return false;
            ++i;
        }
    }
    return true;
}

// Line breaks are not in the set, so a delimiter built from an accepted boundary stays on one
// line. A space is allowed here, but boundaryOf refuses it as the last character.
bool isBoundaryChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '\'':
    case '(':
    case ')':
    case '+':
    case '_':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?':
    case ' ':
        return true;
    default:
        return false;
    }
}

// Decodes a form value: '+' is a space, and every '%' must open two hex
// digits (Qt's own decoding passes a broken escape through unchanged).
bool percentDecode(const QByteArray& in, QByteArray* out)
{
    // Stepping by three passes over a checked escape. "%4" and "%%41" both fail, the first for
    // want of a digit, the second because '%' is not one. The uchar casts matter: isxdigit is
    // undefined for negative char values.
    for (qsizetype i = in.indexOf('%'); i >= 0; i = in.indexOf('%', i + 3))
        if (i + 2 >= in.size() || !std::isxdigit(uchar(in[i + 1])) || !std::isxdigit(uchar(in[i + 2])))
            return false;
    // '+' must be replaced before the escapes are decoded, or an escaped plus would become a space
    // too: "a+b%2Bc" gives "a b+c".
    QByteArray spaced = in;
    *out = QByteArray::fromPercentEncoding(spaced.replace('+', ' '));
    return true;
}

}  // namespace

QByteArray FormParser::boundaryOf(const QByteArray& contentType)
{
    QByteArray type;
    Params params;
    if (!headerParams(contentType, &type, &params))
        return {};
    const QByteArray* found = param(params, "boundary");
    const QByteArray b = found ? *found : QByteArray();
    if (b.isEmpty() || b.size() > 70 || b.endsWith(' '))
        return {};
    for (char c : b)
        if (!isBoundaryChar(c))
            return {};
    return b;
}

FormParser::Result FormParser::parse(const QByteArray& contentType, const QByteArray& body)
{
    return parse(contentType, body, Limits());
}

FormParser::Result FormParser::parse(const QByteArray& contentType, const QByteArray& body, const Limits& limits)
{
    if (body.size() > limits.maxBodyBytes)
        return fail(Status::TooLarge, "body too large");
    QByteArray type;
    Params params;
    if (!headerParams(contentType, &type, &params))
        return fail(Status::Malformed, "unreadable Content-Type");
    if (type == "multipart/form-data") {
        const QByteArray boundary = boundaryOf(contentType);
        if (boundary.isEmpty())
            return fail(Status::Malformed, "missing or invalid boundary");
        return parseMultipart(boundary, body, limits);
    }
    // A request without a Content-Type is read as urlencoded. GB2312 and GBK text is read with the
    // GB18030 decoder, which extends both, and US-ASCII with the UTF-8 one.
    if (type.isEmpty() || type == "application/x-www-form-urlencoded") {
        const QByteArray* named = param(params, "charset");
        const QByteArray charset = named ? named->toLower() : QByteArray();
        if (charset.isEmpty() || charset == "gb18030" || charset == "gbk" || charset == "gb2312")
            return parseUrlEncoded(body, limits, Charset::Gb18030);
        if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii")
            return parseUrlEncoded(body, limits, Charset::Utf8);
        return fail(Status::UnsupportedType, "unsupported charset");
    }
    return fail(Status::UnsupportedType, "unsupported Content-Type");
}

FormParser::Result FormParser::parseMultipart(const QByteArray& boundary, const QByteArray& body, const Limits& limits)
{
    // Checked again because this function is public and can be called without going through parse.
    if (body.size() > limits.maxBodyBytes)
        return fail(Status::TooLarge, "body too large");
    const QByteArray delimiter = QByteArray("--") + boundary;
    // The line break before a delimiter belongs to the delimiter, not to the content, so a value
    // keeps only the line breaks the client put in it.
    const QByteArray innerDelimiter = QByteArray("\r\n--") + boundary;
    Result r;
    r.status = Status::Ok;

    const QByteArrayView all(body);
    auto at = [&](qsizetype pos, QByteArrayView what) {
        return all.size() - pos >= what.size() && all.sliced(pos, what.size()) == what;
    };
    if (!all.startsWith(delimiter))
        return fail(Status::Malformed, "body does not start with the boundary");
    qsizetype pos = delimiter.size();

    for (;;) {
        // We stand just after a delimiter line's boundary.
        if (at(pos, "--"))
            return r;  // closing delimiter; the epilogue is ignored
        // Transport padding before the line break.
        while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t'))
            ++pos;
        if (!at(pos, "\r\n"))
            return fail(Status::Malformed, "boundary line not ended by CRLF");
        pos += 2;
        if (pos == all.size())
            return r;  // the client's form: the last line is a delimiter line

        // Part headers.
        const qsizetype headerEnd = all.indexOf("\r\n\r\n", pos);
        qsizetype headerLen = headerEnd - pos;
        // A part without headers starts directly with the empty line.
        const bool noHeaders = at(pos, "\r\n");
        // Here the blank line found above may lie in a later part, so its distance means nothing;
        // -2 merely gets past the length check. Such a part is still refused below, as it has no
        // name.
        if (noHeaders)
            headerLen = -2;
        else if (headerEnd < 0)
            return fail(Status::Malformed, "part headers not terminated");
        // Example with boundary b and one field a=x: the headers start at 5 and are 40 bytes long,
        // so headerEnd is 45, the content starts at 49, and the next delimiter is found at 50,
        // giving a length of 1.
        if (headerLen > limits.maxPartHeaderBytes)
            return fail(Status::Malformed, "part headers too long");
        QByteArray name;
        bool haveName = false;
        bool binary = false;  // a file or non-text part: bounded, then ignored
        if (!noHeaders) {
            const QByteArrayView block = all.sliced(pos, headerLen);
            // The block ends before the blank line, so its last line has no CRLF and ends the
            // loop. A folded continuation line gets no special treatment: it is read as a header
            // of its own.
            for (qsizetype from = 0;;) {
                const qsizetype eol = block.indexOf("\r\n", from);
                const QByteArrayView line = block.sliced(from, (eol < 0 ? block.size() : eol) - from);
                if (containsLineBreak(line))
                    return fail(Status::Malformed, "stray line break in part headers");
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    return fail(Status::Malformed, "part header without a name");
                const QByteArrayView hname = line.first(colon).trimmed();
                const QByteArrayView hvalue = line.sliced(colon + 1).trimmed();
                if (equalsIgnoringCase(hname, "content-disposition")) {
                    QByteArray disp;
                    Params params;
                    if (!headerParams(hvalue, &disp, &params) || disp != "form-data")
                        return fail(Status::Malformed, "unreadable Content-Disposition");
                    const QByteArray* partName = param(params, "name");
                    if (!partName || haveName)
                        return fail(Status::Malformed, "part without a single name");
                    name = *partName;
                    haveName = true;
                    // Presence alone decides, so a file input left empty, with filename="", is
                    // skipped as well.
                    if (param(params, "filename"))
                        binary = true;
                } else if (equalsIgnoringCase(hname, "content-type")) {
                    // Compares at most the first ten characters, so parameters after text/plain
                    // are passed over; a charset given there has no effect and the value is still
                    // read as UTF-8.
                    if (!equalsIgnoringCase(hvalue.first(std::min<qsizetype>(hvalue.size(), 10)), "text/plain"))
                        binary = true;
                }
                if (eol < 0)
                    break;
                from = eol + 2;
            }
            pos = headerEnd + 4;
        } else {
            pos += 2;
        }
        if (!haveName)
            return fail(Status::Malformed, "part without Content-Disposition name");

        // Part content, up to the next delimiter.
        const qsizetype end = all.indexOf(innerDelimiter, pos);
        if (end < 0)
            return fail(Status::Malformed, "part not ended by a boundary");
        const qsizetype len = end - pos;
        // Applies to file parts too, although their content is then dropped.
        if (len > limits.maxFieldBytes)
            return fail(Status::FieldTooLong, "field too long");
        QString key, value;
        if (!decodeUtf8(name, &key) || key.isEmpty())
            return fail(Status::Malformed, "field name not UTF-8");
        if (binary) {
            pos = end + innerDelimiter.size();
            continue;
        }
        const QByteArrayView raw = all.sliced(pos, len);
        // No text a form sends holds a NUL, and PostgreSQL's text cannot.
        if (std::memchr(raw.data(), '\0', size_t(raw.size())) || name.contains('\0'))
            return fail(Status::Malformed, "NUL in a field");
        if (!decodeUtf8(raw, &value))
            return fail(Status::Malformed, "field value not UTF-8");
        // One lookup: a key already there leaves the size as it was.
        const qsizetype before = r.fields.size();
        // insert overwrites an existing value, which does no harm because the duplicate fails the
        // whole request on the next line.
        r.fields.insert(key, value);
        if (r.fields.size() == before)
            return fail(Status::Malformed, "duplicate field");
        // Tested after inserting, so with a limit of 128 the 129th field fails. Skipped file parts
        // do not count.
        if (r.fields.size() > limits.maxFields)
            return fail(Status::TooManyFields, "too many fields");
        // Leaves pos just after the boundary, where the top of the loop expects it.
        pos = end + innerDelimiter.size();
    }
}

FormParser::Result FormParser::parseUrlEncoded(const QByteArray& body, const Limits& limits, Charset charset)
{
    if (body.size() > limits.maxBodyBytes)
        return fail(Status::TooLarge, "body too large");
    Result r;
    r.status = Status::Ok;
    QByteArray text = body;
    // One final line break is tolerated; left in place, it would fail the printable ASCII check
    // below.
    if (text.endsWith("\r\n"))
        text.chop(2);
    if (text.isEmpty())
        return r;
    // Splitting comes before decoding, so an escaped & or = stays part of its name or value. Empty
    // pairs, as in "a=1&&b=2", are skipped.
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' separates: "a=b=c" gives the value "b=c", and a bare "a" gives an
        // empty value.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray rawKey = eq < 0 ? pair : pair.left(eq);
        const QByteArray rawValue = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        for (char c : pair)
            if (uchar(c) < 0x21 || uchar(c) > 0x7e)
                return fail(Status::Malformed, "raw byte outside printable ASCII");
        QByteArray k, v;
        if (!percentDecode(rawKey, &k) || !percentDecode(rawValue, &v))
            return fail(Status::Malformed, "bad percent escape");
        // Measured after percent decoding, so an escape such as %41 counts as one byte, not three.
        if (v.size() > limits.maxFieldBytes)
            return fail(Status::FieldTooLong, "field too long");
        // Has to follow percent decoding, since %00 shows up as a NUL only then.
        if (k.contains('\0') || v.contains('\0'))
            return fail(Status::Malformed, "NUL in a field");
        QString key, value;
        const auto decode = charset == Charset::Utf8 ? decodeUtf8 : decodeGb18030;
        if (!decode(k, &key))
            return fail(Status::Malformed, "undecodable field name");
        if (!decode(v, &value))
            return fail(Status::Malformed, "undecodable field value");
        if (key.isEmpty())
            return fail(Status::Malformed, "empty field name");
        if (r.fields.contains(key))
            return fail(Status::Malformed, "duplicate field");
        if (r.fields.size() >= limits.maxFields)
            return fail(Status::TooManyFields, "too many fields");
        r.fields.insert(key, value);
    }
    return r;
}
