/*
 * Keeps the parameters of a service call in one map, and gives named access to them through two
 * shared paths: the named setters go through setString() and nearly every getter through
 * stringFor(). Both lean on the Additions helpers for the conversion to text and the handling of
 * absent values. Defaults exist only on the reading side: a getter never writes its default into
 * the map, so an entry that was not set is not sent, whatever its getter returns. The map sorts by
 * key, so the order of setter calls has no effect on the order of the pairs in a request.
 */
#include "service/PellParam.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "service/DictionaryAdditions.h"

// Unlike setString(), this skips nothing: a JSON null in dict replaces a stored value. With page
// at "3", merging a null page makes page() answer "1" again, its default.
void PellParam::setParam(const QVariantMap& dict)
{
    // Values keep their type here. KavoRequest::stringFromDictionary() leaves out values that are
    // not strings, so a number merged this way can be read through a getter and still be missing
    // from the query; setString() avoids that by storing text.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        m_param.insert(it.key(), it.value());
}

void PellParam::setString(const QVariant& value, const QString& key)
{
    Additions::setString(m_param, value, key);
}

// The default takes the same route as a stored value, through stringForm(), so callers get a
// QString whatever type setParam() put in the map. An entry holding an empty string counts as
// present and hides the default.
QString PellParam::stringFor(const QString& key, const QString& defaultValue) const
{
    return Additions::stringForm(Additions::getStringValueForKey(m_param, key, defaultValue));
}

bool PellParam::search() const
{
    return Additions::getBoolValueForKey(m_param, QStringLiteral("force"), false);
}

// Once "1" is stored, passing false leaves it there and search() keeps answering true for the life
// of the entry.
void PellParam::setSearch(bool value)
{
    if (value)
        setString(QStringLiteral("1"), QStringLiteral("force"));
}

QString PellParam::cityid() const
{
    // The invalid QVariant serves as a marker for "no entry", which a text default could not do: a
    // stored empty string is still valid and is returned without consulting the settings.
    const QVariant value = Additions::getStringValueForKey(m_param, QStringLiteral("cityid"), QVariant());
    if (value.isValid())
        return Additions::stringForm(value);
    // The setting is only read, not copied into the map, so a call that must send the city needs
    // setCityid() first.
    return UserDefaults::standardUserDefaults()->stringForKey(QString::fromLatin1(SettingsKeys::cityid));
}

// Changes this bag only; the stored setting stays as it was.
void PellParam::setCityid(const QString& value)
{
    setString(value, QStringLiteral("cityid"));
}

QString PellParam::authkey() const
{
    return stringFor(QStringLiteral("authkey"), QStringLiteral("0"));
}
void PellParam::setAuthkey(const QString& value)
{
    setString(value, QStringLiteral("authkey"));
}
QString PellParam::limit() const
{
    return stringFor(QStringLiteral("limit"), QStringLiteral("0"));
}
void PellParam::setLimit(const QString& value)
{
    setString(value, QStringLiteral("limit"));
}
QString PellParam::lat() const
{
    return stringFor(QStringLiteral("lat"), QStringLiteral("0"));
}
void PellParam::setLat(const QString& value)
{
    setString(value, QStringLiteral("lat"));
}
QString PellParam::lon() const
{
    return stringFor(QStringLiteral("lon"), QStringLiteral("0"));
}
void PellParam::setLon(const QString& value)
{
    setString(value, QStringLiteral("lon"));
}
QString PellParam::operate() const
{
    return stringFor(QStringLiteral("operate"), QStringLiteral("0"));
}
void PellParam::setOperate(const QString& value)
{
    // Both keys get the same value: setOperate("3") leaves operate=3 and code=3. Writing "code"
    // alone through setString() or setParam() is not seen by operate().
    setString(value, QStringLiteral("operate"));
    setString(value, QStringLiteral("code"));
}
QString PellParam::cid() const
{
    return stringFor(QStringLiteral("cid"), QStringLiteral("0"));
}
void PellParam::setCid(const QString& value)
{
    setString(value, QStringLiteral("cid"));
}
QString PellParam::tel() const
{
    return stringFor(QStringLiteral("tel"), QStringLiteral("0"));
}
void PellParam::setTel(const QString& value)
{
    setString(value, QStringLiteral("tel"));
}
QString PellParam::number() const
{
    return stringFor(QStringLiteral("number"), QStringLiteral("0"));
}
void PellParam::setNumber(const QString& value)
{
    setString(value, QStringLiteral("number"));
}
QString PellParam::fid() const
{
    return stringFor(QStringLiteral("fid"), QStringLiteral("0"));
}
void PellParam::setFid(const QString& value)
{
    setString(value, QStringLiteral("fid"));
}
QString PellParam::uid() const
{
    return stringFor(QStringLiteral("uid"), QStringLiteral("0"));
}
void PellParam::setUid(const QString& value)
{
    setString(value, QStringLiteral("uid"));
}
QString PellParam::hid() const
{
    return stringFor(QStringLiteral("hid"), QStringLiteral("0"));
}
void PellParam::setHid(const QString& value)
{
    setString(value, QStringLiteral("hid"));
}
QString PellParam::rid() const
{
    // The key differs from the accessor's name, so an entry merged under "rid" would not be found
    // here.
    return stringFor(QStringLiteral("id"), QStringLiteral("0"));
}
void PellParam::setRid(const QString& value)
{
    setString(value, QStringLiteral("id"));
}
QString PellParam::caches() const
{
    return stringFor(QStringLiteral("caches"), QStringLiteral(""));
}
void PellParam::setCaches(const QString& value)
{
    setString(value, QStringLiteral("caches"));
}
QString PellParam::more() const
{
    return stringFor(QStringLiteral("more"), QStringLiteral(""));
}
void PellParam::setMore(const QString& value)
{
    setString(value, QStringLiteral("more"));
}
QString PellParam::api() const
{
    // The "api" entry travels in the map but not in the query, because
    // KavoRequest::stringFromDictionary() drops that key.
    return stringFor(QStringLiteral("api"), QStringLiteral("oldhouse"));
}
void PellParam::setApi(const QString& value)
{
    setString(value, QStringLiteral("api"));
}
QString PellParam::hot() const
{
    return stringFor(QStringLiteral("h"), QStringLiteral(""));
}
void PellParam::setHot(const QString& value)
{
    setString(value, QStringLiteral("h"));
}
QString PellParam::jian() const
{
    return stringFor(QStringLiteral("j"), QStringLiteral(""));
}
void PellParam::setJian(const QString& value)
{
    // Shares its entry with setRemcommand(), so the later of the two calls wins and both getters
    // then return that value.
    setString(value, QStringLiteral("j"));
}
QString PellParam::source() const
{
    return stringFor(QStringLiteral("u"), QStringLiteral(""));
}
void PellParam::setSource(const QString& value)
{
    setString(value, QStringLiteral("u"));
}
QString PellParam::square() const
{
    return stringFor(QStringLiteral("m"), QStringLiteral(""));
}
void PellParam::setSquare(const QString& value)
{
    setString(value, QStringLiteral("m"));
}
QString PellParam::huxing() const
{
    return stringFor(QStringLiteral("r"), QStringLiteral(""));
}
void PellParam::setHuxing(const QString& value)
{
    setString(value, QStringLiteral("r"));
}
QString PellParam::quyu() const
{
    return stringFor(QStringLiteral("c"), QStringLiteral(""));
}
void PellParam::setQuyu(const QString& value)
{
    setString(value, QStringLiteral("c"));
}
QString PellParam::shangquan() const
{
    return stringFor(QStringLiteral("d"), QStringLiteral(""));
}
void PellParam::setShangquan(const QString& value)
{
    setString(value, QStringLiteral("d"));
}
QString PellParam::ptype() const
{
    return stringFor(QStringLiteral("ptype"), QStringLiteral(""));
}
void PellParam::setPtype(const QString& value)
{
    setString(value, QStringLiteral("ptype"));
}
QString PellParam::size() const
{
    return stringFor(QStringLiteral("size"), QStringLiteral("10"));
}
void PellParam::setSize(const QString& value)
{
    // The two keys are written together to stay equal: setSize("20") gives size=20 and count=20. A
    // null value leaves both as they were.
    setString(value, QStringLiteral("size"));
    setString(value, QStringLiteral("count"));
}
QString PellParam::page() const
{
    // Reads "1" before any page is set, although no page entry is sent until setPage() or a merge
    // adds one.
    return stringFor(QStringLiteral("page"), QStringLiteral("1"));
}
void PellParam::setPage(const QString& value)
{
    setString(value, QStringLiteral("page"));
}
QString PellParam::order() const
{
    return stringFor(QStringLiteral("order"), QStringLiteral(""));
}
void PellParam::setOrder(const QString& value)
{
    setString(value, QStringLiteral("order"));
}
QString PellParam::character() const
{
    return stringFor(QStringLiteral("l"), QStringLiteral(""));
}
void PellParam::setCharacter(const QString& value)
{
    setString(value, QStringLiteral("l"));
}
QString PellParam::state() const
{
    return stringFor(QStringLiteral("s"), QStringLiteral(""));
}
void PellParam::setState(const QString& value)
{
    setString(value, QStringLiteral("s"));
}
QString PellParam::remcommand() const
{
    return stringFor(QStringLiteral("j"), QStringLiteral(""));
}
void PellParam::setRemcommand(const QString& value)
{
    setString(value, QStringLiteral("j"));
}
QString PellParam::type() const
{
    return stringFor(QStringLiteral("t"), QStringLiteral(""));
}
void PellParam::setType(const QString& value)
{
    // Keys "t" and "type" are separate entries. The getter reads only "t", so a merge that brings
    // just "type" leaves type() unchanged.
    setString(value, QStringLiteral("t"));
    setString(value, QStringLiteral("type"));
}
QString PellParam::area() const
{
    return stringFor(QStringLiteral("a"), QStringLiteral(""));
}
void PellParam::setArea(const QString& value)
{
    setString(value, QStringLiteral("a"));
}
QString PellParam::price() const
{
    return stringFor(QStringLiteral("p"), QStringLiteral(""));
}
void PellParam::setPrice(const QString& value)
{
    setString(value, QStringLiteral("p"));
}
QString PellParam::keyWord() const
{
    return stringFor(QStringLiteral("q"), QStringLiteral(""));
}
void PellParam::setKeyWord(const QString& value)
{
    // Takes plain text, since values are encoded later, when stringFromDictionary() joins the
    // pairs.
    setString(value, QStringLiteral("q"));
}
QString PellParam::name() const
{
    return stringFor(QStringLiteral("name"), QStringLiteral(""));
}
void PellParam::setName(const QString& value)
{
    setString(value, QStringLiteral("name"));
}
