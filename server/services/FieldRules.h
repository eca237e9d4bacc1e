#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// What the account server and the market web site both check in a request:
// the access key and the fields of a post.
namespace FieldRules {

using Fields = QHash<QString, QString>;

// Checks `given` against the access key in constant time.
bool keyMatches(const QString& given, const QString& key);
// Upper-case hex MD5 of the UTF-8 bytes of name + standard + origin.
QString contentDigest(const QString& name, const QString& standard, const QString& origin);
// The fields of a post, as the client sends them.
const QStringList& postFieldNames();
// The first post field over its length limit, if any.
std::optional<QString> overLongField(const Fields& f);
// Whether the text holds a character of the Unicode property Bidi_Control
// (the marks U+061C, U+200E, U+200F, the embeddings, overrides and
// isolates), which would show it reordered (a number read backwards, a name
// hiding another).
bool hasBidiControl(const QString& text);
// The first field (a post field first) holding one, if any.
std::optional<QString> fieldWithBidiControl(const Fields& f);
// A post field as the publishing form names it ("品名" for "name").
QString fieldLabel(const QString& field);
// The refusal's message for a field with a bidirectional control character.
QString bidiControlMessage(const QString& field);

}  // namespace FieldRules
