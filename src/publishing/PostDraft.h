#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

// The post being typed, kept in a file so that it survives a restart or a
// crash of the client: every field of the form and both choices, as one
// dictionary that the form makes (its source). A change is written at most
// kWriteDelayMs after it, and no more often than that; the file is replaced
// atomically, readable by the user alone; a change still waiting when the
// application quits is written then.
class PostDraft : public QObject {
    Q_OBJECT
public:
    static constexpr int kWriteDelayMs = 500;

    // The file in the application's data directory.
    static QString defaultPath();

    explicit PostDraft(std::function<QVariantMap()> source, const QString& path = defaultPath(),
                       QObject* parent = nullptr);
    ~PostDraft() override;

    QString path() const { return m_path; }

    // What the file holds, if it holds a draft.
    std::optional<QVariantMap> load() const;

    // The form changed: written within kWriteDelayMs.
    void changed();
    // Written now, if a change is waiting.
    void flush();
    // Written now, whatever is waiting; false when it could not be written.
    bool writeNow();
    // The post went out: the draft is gone, and so is a change waiting.
    void clear();

private:
    std::function<QVariantMap()> m_source;
    QString m_path;
    QTimer m_timer;
};
