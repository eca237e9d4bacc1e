#include "listing/MedicinalPost.h"

#include "service/DictionaryAdditions.h"

#include <unicode/uchar.h>

#include <limits>

namespace {

// The characters of the Unicode property Bidi_Control (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069): they would reorder what is shown,
// so that a number read on the screen is not the one dialled.
bool isBidiControl(QChar c)
{
    return u_hasBinaryProperty(UChar32(c.unicode()), UCHAR_BIDI_CONTROL);
}

// Whether a value of the answer may stand where the post has a text: a
// string or a number. An array, an object, a boolean or null is absent.
bool isTextValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A text of its own: the decoded answer keeps its texts in shared blocks,
// and a held post must not keep a whole block alive. Bidirectional controls
// are left out.
// A text field's longest kept length: more is never shown (a cell cuts a
// text to 2,000 characters before laying it out), and a hostile post costs
// no more than that to hold and clean. The number fields are not cut: every
// number of them is a row.
constexpr qsizetype kLongestText = 2001;

QString text(const QVariantMap& record, const QString& key, qsizetype longest = kLongestText)
{
    if (!isTextValue(record.value(key)))
        return QStringLiteral("");
    QString value = Additions::stringValueForKey(record, key, QStringLiteral(""));
    if (value.isEmpty())
        return QStringLiteral("");
    if (value.size() > longest)
        value.truncate(value.at(longest - 1).isHighSurrogate() ? longest - 1 : longest);
    QString own(value.constData(), value.size());
    own.removeIf(isBidiControl);
    return own.isEmpty() ? QStringLiteral("") : own;
}

// The non-empty pieces of a text split at every single space.
int numberCount(const QString& numbers)
{
    int count = 0;
    bool inPiece = false;
    for (const QChar c : numbers) {
        if (c == u' ') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++count;
        }
    }
    return count;
}

}  // namespace

MedicinalPost MedicinalPost::fromRecord(const QVariantMap& record)
{
    MedicinalPost post;
    post.name = text(record, QStringLiteral("name"));
    post.standard = text(record, QStringLiteral("standard"));
    post.origin = text(record, QStringLiteral("origin"));
    post.quantity = text(record, QStringLiteral("quantity"));
    post.unit = text(record, QStringLiteral("unit"));
    post.price = text(record, QStringLiteral("price"));
    post.province = text(record, QStringLiteral("province"));
    post.contact = text(record, QStringLiteral("contact"));
    post.id = Additions::getIntValueForKey(record, QStringLiteral("id"), 0);
    post.mobile = text(record, QStringLiteral("mobile"), std::numeric_limits<qsizetype>::max());
    post.deadline = text(record, QStringLiteral("deadline"));
    post.posttime = text(record, QStringLiteral("posttime"));
    post.address = text(record, QStringLiteral("address"));
    post.company = text(record, QStringLiteral("company"));
    post.telephone = text(record, QStringLiteral("telephone"), std::numeric_limits<qsizetype>::max());
    post.mobileNumbers = numberCount(post.mobile);
    post.telephonePieces = int(post.telephone.count(u' ')) + 1;
    return post;
}

QVariantMap MedicinalPost::record() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("standard"), standard},
        {QStringLiteral("origin"), origin},
        {QStringLiteral("quantity"), quantity},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("price"), price},
        {QStringLiteral("province"), province},
        {QStringLiteral("contact"), contact},
        {QStringLiteral("id"), id},
        {QStringLiteral("mobile"), mobile},
        {QStringLiteral("deadline"), deadline},
        {QStringLiteral("posttime"), posttime},
        {QStringLiteral("address"), address},
        {QStringLiteral("company"), company},
        {QStringLiteral("telephone"), telephone},
    };
}
