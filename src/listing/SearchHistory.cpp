/*
 * Keeps searched names in a file and a copy of them in memory. record() starts from the file each
 * time, applies recorded() and stores the result in both places; load() refreshes only the copy,
 * which is what offered() filters. m_cursor carries over from one record() to the next.
 */
#include "listing/SearchHistory.h"

#include "foundation/PropertyList.h"
#include "listing/ListingLog.h"

#include <QFile>

#include <utility>

SearchHistory::SearchHistory(QString path)
    : m_path(std::move(path))
{
}

std::optional<QStringList> SearchHistory::read(const QString& path)
{
    const QVariant stored = PropertyList::arrayWithContentsOfFile(path, PropertyList::Limits{});
    if (!stored.isValid())
        return std::nullopt;
    QStringList names;
    for (const QVariant& entry : stored.toList()) {
        // A dictionary or a number among the names: not a history.
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        names.append(entry.toString());
    }
    return names;
}

QStringList SearchHistory::recorded(QStringList entries, const QString& name, int* cursor)
{
    // A full list keeps its length and has one slot overwritten. With ten names and the cursor at
    // 9, a new name lands in slot 9, the cursor becomes 10 and wraps to 0 below.
    if (entries.size() >= kLimit) {
        if (!entries.contains(name))
            entries[*cursor % kLimit] = name;
        ++*cursor;
    } else if (!entries.contains(name)) {
        entries.append(name);
    }
    if (*cursor > kLimit - 1)
        *cursor = 0;
    return entries;
}

void SearchHistory::record(const QString& name)
{
    if (name.isEmpty())
        return;
    QStringList entries;
    if (QFile::exists(m_path)) {
        std::optional<QStringList> stored = read(m_path);
        if (!stored) {
            // With the copy dropped, offered() returns nothing until a later record() or load()
            // succeeds.
            m_entries.reset();
            qCWarning(lcListing) << "the search history could not be read; it is left untouched";
            return;
        }
        entries = recorded(std::move(*stored), name, &m_cursor);
    } else {
        entries = QStringList{name};
    }
    // Set before writing, so the name is offered even if the write fails; the next record() reads
    // the file again.
    m_entries = entries;
    if (!PropertyList::writeToFile(entries, m_path, true))
        qCWarning(lcListing) << "the search history could not be written";
}

void SearchHistory::load()
{
    m_entries = read(m_path);
}

QStringList SearchHistory::offered() const
{
    QStringList shown;
    if (m_entries)
        for (const QString& entry : *m_entries)
            if (!entry.isEmpty() && shown.size() < kLimit)
                shown.append(entry);
    return shown;
}

void SearchHistory::reset()
{
    m_entries.reset();
    m_cursor = 0;
}
