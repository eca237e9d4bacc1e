/*
 * Checks the text fields of a request and words the refusal for a bad one. The functions share no
 * changing state, just constant tables built on first use. Callers look for over-long fields
 * before they scan for direction controls, and pass the field name that scan returns on to the
 * message. The authkey field has two readings: some calls compare it with the configured access
 * key, while publishing and mirroring compare it with the digest of the post's own text.
 */
#include "server/services/FieldRules.h"

#include <QCryptographicHash>

#include <sodium.h>
#include <unicode/uchar.h>

namespace FieldRules {

bool keyMatches(const QString& given, const QString& key)
{
    // Sizes are compared in UTF-8 bytes because sodium_memcmp needs two buffers of one length. An
    // empty configured key matches nothing, not even an empty given key.
    const QByteArray a = given.toUtf8();
    const QByteArray b = key.toUtf8();
    if (a.size() != b.size() || b.isEmpty())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString contentDigest(const QString& name, const QString& standard, const QString& origin)
{
    // The parts are joined in this order with nothing between them. Callers compare the result as
    // plain strings, so both the order and the upper case are part of the contract.
    return QString::fromLatin1(
        QCryptographicHash::hash((name + standard + origin).toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

const QStringList& postFieldNames()
{
    // The order counts: the direction control scan reports the first offender in this order. The
    // mirror also copies just these names, so a field missing here is dropped from the kept post.
    static const QStringList names = {
        QStringLiteral("api"),       QStringLiteral("type"),     QStringLiteral("t"),        QStringLiteral("authkey"),
        QStringLiteral("name"),      QStringLiteral("standard"), QStringLiteral("origin"),   QStringLiteral("quantity"),
        QStringLiteral("unit"),      QStringLiteral("price"),    QStringLiteral("province"), QStringLiteral("contact"),
        QStringLiteral("telephone"), QStringLiteral("mobile"),   QStringLiteral("address"),  QStringLiteral("company"),
        QStringLiteral("operate"),   QStringLiteral("code"),
    };
    return names;
}

std::optional<QString> overLongField(const Fields& f)
{
    // Limits are in UTF-16 units and inclusive: a name of 32 units passes, one of 33 does not. The
    // listing's order and page are here too, since listing and publishing share this check. An
    // absent field reads as empty and passes.
    static const QHash<QString, int> limits = {
        {QStringLiteral("name"), 32},       {QStringLiteral("standard"), 32}, {QStringLiteral("origin"), 32},
        {QStringLiteral("quantity"), 16},   {QStringLiteral("unit"), 8},      {QStringLiteral("price"), 48},
        {QStringLiteral("province"), 16},   {QStringLiteral("contact"), 32},  {QStringLiteral("mobile"), 128},
        {QStringLiteral("telephone"), 128}, {QStringLiteral("address"), 128}, {QStringLiteral("company"), 64},
        {QStringLiteral("authkey"), 64},    {QStringLiteral("type"), 4},      {QStringLiteral("t"), 4},
        {QStringLiteral("order"), 4},       {QStringLiteral("page"), 32},     {QStringLiteral("api"), 32},
    };
    for (auto it = limits.begin(); it != limits.end(); ++it)
        if (f.value(it.key()).size() > it.value())
            return it.key();
    return std::nullopt;
}

bool hasBidiControl(const QString& text)
{
    // Going through UTF-32 gives the property lookup whole code points instead of surrogate
    // halves.
    for (const char32_t c : text.toUcs4())
        if (u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL))
            return true;
    return false;
}

std::optional<QString> fieldWithBidiControl(const Fields& f)
{
    // The post's fields first, in the form's order, for the message.
    for (const QString& name : postFieldNames())
        if (hasBidiControl(f.value(name)))
            return name;
    // This pass takes in the fields outside the post's list, and the keys as well as the values.
    for (auto it = f.constBegin(); it != f.constEnd(); ++it)
        if (hasBidiControl(it.key()) || hasBidiControl(it.value()))
            return it.key();
    return std::nullopt;
}

QString fieldLabel(const QString& field)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("name"), QStringLiteral("品名")},      {QStringLiteral("standard"), QStringLiteral("规格")},
        {QStringLiteral("origin"), QStringLiteral("产地")},    {QStringLiteral("quantity"), QStringLiteral("数量")},
        {QStringLiteral("unit"), QStringLiteral("单位")},      {QStringLiteral("price"), QStringLiteral("价格")},
        {QStringLiteral("province"), QStringLiteral("省份")},  {QStringLiteral("contact"), QStringLiteral("联系人")},
        {QStringLiteral("telephone"), QStringLiteral("电话")}, {QStringLiteral("mobile"), QStringLiteral("手机号码")},
        {QStringLiteral("address"), QStringLiteral("地址")},   {QStringLiteral("company"), QStringLiteral("公司")},
    };
    // A field without a label falls back to its own name, so "type" stays "type" in a message.
    return labels.value(field, field);
}

QString bidiControlMessage(const QString& field)
{
    return fieldLabel(field) + QStringLiteral("含有不允许的控制字符！");
}

}  // namespace FieldRules
