#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The material names searched before, kept in a property-list file (an
// array of strings), each recorded when a search is made with it: up to ten
// names, appended as they come; once ten are
// held, a new name replaces the slot under a cursor, which moves on with
// every name recorded, new or not, and wraps after the last slot. The cursor
// lives in memory only: a new history starts at slot 0.
//
// The file may have been put there by anyone: it is read only when it is
// an XML array of strings within PropertyList's default limits. A file that
// cannot be read is left as it is and nothing is recorded.
class SearchHistory {
public:
    static constexpr int kLimit = 10;

    explicit SearchHistory(QString path = QString());

    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    // Reads the file, adds name by the rules above and writes the file
    // (atomically). Entries are compared whole and case-sensitively. An
    // empty name is no search: nothing is read or written.
    void record(const QString& name);
    // Reads the file without recording: entries() as the file holds them
    // (absent when it is missing or unreadable); the cursor stays.
    void load();
    // The rule alone: entries after recording name with the cursor at
    // *cursor, which moves on as record() moves it.
    static QStringList recorded(QStringList entries, const QString& name, int* cursor);

    // The history as last recorded; absent before the first record() and
    // after one that found the file unreadable.
    const std::optional<QStringList>& entries() const { return m_entries; }
    int cursor() const { return m_cursor; }
    // What the drop-down offers: the first ten non-empty entries.
    QStringList offered() const;
    // No entries, cursor at slot 0.
    void reset();

    // The file's names, or nothing when it is missing or unreadable.
    static std::optional<QStringList> read(const QString& path);

private:
    QString m_path;
    std::optional<QStringList> m_entries;
    int m_cursor = 0;
};
