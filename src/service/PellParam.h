#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The parameter bag of a service call: one dictionary of string keys to
// values with named accessors. Each setter stores the string form of its
// argument under its key (a few under two keys); a null QString counts as no
// value and stores nothing. Each getter returns the stored value, or its
// default when the entry is missing or the JSON null. The bag is never
// cleared: every call made with it sends all entries written so far.
class PellParam {
public:
    PellParam() = default;

    // The live dictionary (not a copy): what a screen passes to DSTevrin.
    QVariantMap& param() { return m_param; }
    const QVariantMap& param() const { return m_param; }

    // Merges every entry of dict into the bag, values stored as they come.
    void setParam(const QVariantMap& dict);

    // Stores the string form of value under key; an absent value (invalid
    // QVariant or null QString) stores nothing and leaves an existing entry.
    void setString(const QVariant& value, const QString& key);

    // setSearch(true) stores "1" under "force"; setSearch(false) does nothing.
    // search() is the boolean reading of "force" (false when missing/null).
    bool search() const;
    void setSearch(bool value);

    // "cityid"; the default is the stored setting "cityid", read at the
    // moment of the call (a null QString when that is absent too).
    QString cityid() const;
    void setCityid(const QString& value);

    // Keys: operate -> "operate" and "code"; size -> "size" and "count";
    // type -> "t" and "type" (the getter reads the first); rid -> "id";
    // jian and remcommand share "j"; hot "h", source "u", square "m",
    // huxing "r", quyu "c", shangquan "d", character "l", state "s",
    // area "a", price "p", keyWord "q"; every other accessor its own name.
    // Defaults: "0" for authkey, limit, lat, lon, operate, cid, tel, number,
    // fid, uid, hid, rid; "oldhouse" for api; "10" for size; "1" for page;
    // "" for the rest.
    QString authkey() const;
    void setAuthkey(const QString& value);
    QString limit() const;
    void setLimit(const QString& value);
    QString lat() const;
    void setLat(const QString& value);
    QString lon() const;
    void setLon(const QString& value);
    QString operate() const;
    void setOperate(const QString& value);
    QString cid() const;
    void setCid(const QString& value);
    QString tel() const;
    void setTel(const QString& value);
    QString number() const;
    void setNumber(const QString& value);
    QString fid() const;
    void setFid(const QString& value);
    QString uid() const;
    void setUid(const QString& value);
    QString hid() const;
    void setHid(const QString& value);
    QString rid() const;
    void setRid(const QString& value);
    QString caches() const;
    void setCaches(const QString& value);
    QString more() const;
    void setMore(const QString& value);
    QString api() const;
    void setApi(const QString& value);
    QString hot() const;
    void setHot(const QString& value);
    QString jian() const;
    void setJian(const QString& value);
    QString source() const;
    void setSource(const QString& value);
    QString square() const;
    void setSquare(const QString& value);
    QString huxing() const;
    void setHuxing(const QString& value);
    QString quyu() const;
    void setQuyu(const QString& value);
    QString shangquan() const;
    void setShangquan(const QString& value);
    QString ptype() const;
    void setPtype(const QString& value);
    QString size() const;
    void setSize(const QString& value);
    QString page() const;
    void setPage(const QString& value);
    QString order() const;
    void setOrder(const QString& value);
    QString character() const;
    void setCharacter(const QString& value);
    QString state() const;
    void setState(const QString& value);
    QString remcommand() const;
    void setRemcommand(const QString& value);
    QString type() const;
    void setType(const QString& value);
    QString area() const;
    void setArea(const QString& value);
    QString price() const;
    void setPrice(const QString& value);
    QString keyWord() const;
    void setKeyWord(const QString& value);
    QString name() const;
    void setName(const QString& value);

private:
    QString stringFor(const QString& key, const QString& defaultValue) const;

    QVariantMap m_param;
};
