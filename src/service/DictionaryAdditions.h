#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <ctime>

// Storing into parameter dictionaries and reading typed values out of decoded
// responses. A decoded dictionary holds QString, qint64, double, bool,
// QVariantList, QVariantMap and the JSON null (a QVariant of type
// std::nullptr_t), which is a value of its own: the getters treat it
// differently from a missing entry.
namespace Additions {

// The string form of a value as a parameter dictionary stores it: a string
// unchanged, 5 as "5", 3.5 as "3.5", a boolean as "1"/"0", the JSON null as
// "<null>", a list or dictionary as compact JSON.
QString stringForm(const QVariant& value);

// True for a value that counts as absent: an invalid QVariant or a null
// QString (QString()). The empty string "" is present.
bool isAbsent(const QVariant& value);

// Stores the string form of value under key, replacing an existing entry.
// An absent value (see isAbsent) does nothing: an existing entry stays.
void setString(QVariantMap& dict, const QVariant& value, const QString& key);

// True for the JSON null value.
bool isNull(const QVariant& value);

// The stored value itself, unconverted (a number stays a number); the default
// when the entry is missing or the JSON null.
QVariant getStringValueForKey(const QVariantMap& dict, const QString& key, const QVariant& defaultValue);

// The entry as text, for showing it: a string as it is, any other value in
// its string form (see stringForm: 5 as "5", 3.5 as "3.5"); the default when
// the entry is missing or the JSON null.
QString stringValueForKey(const QVariantMap& dict, const QString& key, const QString& defaultValue = QString());

// Numeric getters: the default for the JSON null, 0 for a missing entry,
// otherwise the value read as C reads it: a string from its start (leading
// white space, optional sign, digits; "12abc" gives 12, "abc" 0; overflow
// saturates), a number converted directly (3.7 read as an integer is 3).
int getIntValueForKey(const QVariantMap& dict, const QString& key, int defaultValue);
qint64 getLongLongValueValueForKey(const QVariantMap& dict, const QString& key, qint64 defaultValue);
double getDoubleValueForKey(const QVariantMap& dict, const QString& key, double defaultValue);

// The default for the JSON null, false for a missing entry, otherwise the
// boolean reading: a string is true when, after white space, an optional sign
// and leading zeros, it starts with Y, y, T, t or a digit 1 to 9; a number is
// true when non-zero.
bool getBoolValueForKey(const QVariantMap& dict, const QString& key, bool defaultValue);

// Seconds since the epoch parsed from the stored text with the formats
// "%a %b %d %H:%M:%S %z %Y" and then "%a, %d %b %Y %H:%M:%S %z" (English
// names, whatever the process locale). The zone offset of the text is
// honoured. The default for a missing entry, for the JSON null and for a text
// that matches neither format.
std::time_t getTimeValueForKey(const QVariantMap& dict, const QString& key, std::time_t defaultValue);

// The readings of a single value used by the getters above, for callers that
// already hold the value (array elements and the like).
int intValue(const QVariant& value);
qint64 longLongValue(const QVariant& value);
double doubleValue(const QVariant& value);
bool boolValue(const QVariant& value);

}  // namespace Additions
