#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property-list files in Apple's XML format (binary ones are read too),
// through libplist. Values map to QVariant as follows:
//   array   <-> QVariantList (QStringList is written as an array)
//   dict    <-> QVariantMap (QVariantHash is written as a dict)
//   string  <-> QString
//   integer <-> qint64 (any integer type is written)
//   real    <-> double (float is written)
//   true/false <-> bool
//   data    <-> QByteArray
//   date    <-> QDateTime in UTC, in whole seconds as the XML format keeps
//               them (QDate is written as its midnight UTC); dates must lie
//               within 1933..2069.
// A property list has no null: a null, invalid or other value cannot be
// written, and the write fails without touching the file.
//
// Reads never change the file: one that is missing, unreadable, corrupt or
// of another root type reads as absent (an invalid QVariant).
class PropertyList {
public:
    // Bounds for reading a file that anyone may have put there. Checked
    // before libplist builds a value: the size before the file is read, the
    // nesting and the number of values on the XML text with a streaming
    // reader (libplist's own tree is deep or huge by then). Binary lists are
    // not read under limits: libplist expands their shared references while
    // it parses (a few hundred bytes can stand for gigabytes).
    struct Limits {
        qint64 bytes = 1 << 20;
        // Arrays and dicts within one another, the root counting as 1.
        int depth = 64;
        // Every array, dict and simple value, the root included.
        int values = 10000;
    };

    // The file's root value, or an invalid QVariant.
    static QVariant propertyListWithContentsOfFile(const QString& path);
    // The file's root array (a QVariantList in the QVariant), or an invalid
    // QVariant when the file does not hold an array.
    static QVariant arrayWithContentsOfFile(const QString& path);
    // The same for an XML file within limits; anything else reads as absent.
    static QVariant arrayWithContentsOfFile(const QString& path, const Limits& limits);
    // The file's root dict (a QVariantMap in the QVariant), or invalid.
    static QVariant dictionaryWithContentsOfFile(const QString& path);

    // Writes value as an XML property list, readable by its owner only
    // (0600, whatever the umask). Atomically: a complete new file
    // replaces the old one, or the old one stays as it was. Not atomically:
    // the file is overwritten in place. True when the file holds the value.
    static bool writeToFile(const QVariant& value, const QString& path, bool atomically = true);

    // The same in memory: the XML text (empty when value cannot be written),
    // and the value of an XML or binary property list (invalid when corrupt).
    static QByteArray toXml(const QVariant& value);
    static QVariant fromData(const QByteArray& data);
    static QVariant fromData(const QByteArray& data, const Limits& limits);

    PropertyList() = delete;
};
