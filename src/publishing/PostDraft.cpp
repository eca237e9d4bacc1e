#include "publishing/PostDraft.h"

#include "foundation/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

namespace {
Q_LOGGING_CATEGORY(lcDraft, "tevrin.publishing.draft")
// A draft is a few fields; anything much larger is not one.
constexpr qint64 kMaxDraftBytes = 256 * 1024;
}  // namespace

QString PostDraft::defaultPath()
{
    return Paths::appDataDirectory() + QStringLiteral("/post-draft.json");
}

PostDraft::PostDraft(std::function<QVariantMap()> source, const QString& path, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_path(path)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kWriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &PostDraft::writeNow);
    // A change still waiting when the program ends is written first.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PostDraft::flush);
}

// Not written here: the form the source reads may be gone already.
PostDraft::~PostDraft() = default;

std::optional<QVariantMap> PostDraft::load() const
{
    QFile file;
    if (!Paths::openRegularFile(file, m_path) || file.size() > kMaxDraftBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

void PostDraft::changed()
{
    // The first change starts the clock; those after it go with it.
    if (!m_timer.isActive())
        m_timer.start();
}

void PostDraft::flush()
{
    if (m_timer.isActive())
        writeNow();
}

bool PostDraft::writeNow()
{
    m_timer.stop();
    if (!m_source)
        return false;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(m_source())).toJson(QJsonDocument::Compact);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(json) != json.size()) {
        file.cancelWriting();
        qCWarning(lcDraft) << "the draft could not be written";
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcDraft) << "the draft could not be written";
        return false;
    }
    return true;
}

void PostDraft::clear()
{
    m_timer.stop();
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        qCWarning(lcDraft) << "the draft could not be removed";
}
