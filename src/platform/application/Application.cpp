#include "platform/application/Application.h"

#include "platform/application/Accessibility.h"

#include "platform/PlatformLog.h"
#include "platform/input/Keyboard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {
std::function<bool(const QUrl&)>& urlHandler()
{
    static std::function<bool(const QUrl&)> handler;
    return handler;
}
// Whether the desktop may have an application for a URL scheme other than
// the web's and files': Qt hands any URL to xdg-open and reports success
// once that has started, whether or not something opens the URL, so the
// desktop's own table is asked first. Without xdg-utils nothing says that
// an opener exists, and Qt, finding none, would log the URL (a dialled
// number) on its way to a web browser: such a URL is not handed over.
bool desktopHandles(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return true;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}
}  // namespace

namespace Application {

QStringList fontFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Source Han Sans SC"),
            QStringLiteral("Noto Sans SC"),      QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback"),
            QStringLiteral("Noto Sans CJK TC"),  QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("sans-serif")};
}

namespace {

// Every label shows its text as the characters it is made of: a text from
// a server or a user ("<s>13800000000</s>") is never read as markup. Set
// when a label is polished, before it is shown or measured.
class PlainLabels : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish)
            if (auto* label = qobject_cast<QLabel*>(watched))
                label->setTextFormat(Qt::PlainText);
        return false;
    }
};

}  // namespace

void initialize(QApplication& app)
{
    static QPointer<PlainLabels> plain;
    if (!plain) {
        plain = new PlainLabels(&app);
        app.installEventFilter(plain);
    }
    QFont f = app.font();
    f.setFamilies(fontFamilies());
    app.setFont(f);
    // A label without a font of its own reads at the platform's 17 points
    // (Qt's default is about 12).
    QFont label = f;
    label.setPixelSize(kDefaultLabelPixelSize);
    QApplication::setFont(label, "QLabel");
    Keyboard::instance();
    Accessibility::install();
}

bool openURL(const QUrl& url)
{
    if (!url.isValid()) {
        qCWarning(lcPlatform, "refused to open an invalid URL");
        return false;
    }
    if (const auto& handler = urlHandler())
        return handler(url);
    const bool opened = desktopHandles(url) && QDesktopServices::openUrl(url);
    if (!opened)
        qCWarning(lcPlatform).noquote() << "no handler opened a" << url.scheme() << "URL";
    return opened;
}

void setOpenURLHandler(std::function<bool(const QUrl&)> handler)
{
    urlHandler() = std::move(handler);
}

}  // namespace Application
