/*
 * Sets the program's fonts at startup and gives the rest of the program one way to open URLs.
 * openURL() consults the handler kept by urlHandler() and turns to the desktop services only when
 * none is set.
 */
#include "Application.h"

#include "Accessibility.h"

#include "Keyboard.h"
#include "PlatformLog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>

namespace {
std::function<bool(const QUrl&)>& urlHandler()
{
    // Built on first use and empty until setOpenURLHandler() fills it; an empty function tests
    // false in openURL().
    static std::function<bool(const QUrl&)> handler;
    return handler;
}
} // namespace

namespace Application {

QStringList fontFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("Noto Sans SC"),     QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback"),
            QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK JP"),
            QStringLiteral("sans-serif")};
}

void initialize(QApplication& app)
{
    QFont f = app.font();
    f.setFamilies(fontFamilies());
    app.setFont(f);
    // A label without a font of its own reads at the platform's 17 points
    // (Qt's default is about 12).
    QFont label = f;
    label.setPixelSize(kDefaultLabelPixelSize);
    // Must follow the general setFont(), which discards fonts set per class.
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
    const bool opened = QDesktopServices::openUrl(url);
    // Only the scheme is logged, so the number in a "tel:" URL stays out of the log.
    if (!opened)
        qCWarning(lcPlatform).noquote() << "no handler opened a" << url.scheme() << "URL";
    return opened;
}

void setOpenURLHandler(std::function<bool(const QUrl&)> handler)
{
    urlHandler() = std::move(handler);
}

} // namespace Application
