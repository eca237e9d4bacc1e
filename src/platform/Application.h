#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>

class QApplication;

// Application-wide services of the platform.
namespace Application {

// The font families, most wanted first: Simplified Chinese before any other
// variant of the CJK fonts.
QStringList fontFamilies();

// Sets the application font's family list explicitly (the system fallback
// would pick the Japanese forms of the CJK fonts under the C locale) and
// prepares the rest of the platform.
void initialize(QApplication& app);

// Opens a URL ("tel:" numbers) through the desktop services, or through the
// handler set below. Answers whether it was opened.
bool openURL(const QUrl& url);
// Replaces the way URLs are opened; an empty handler restores the desktop
// services.
void setOpenURLHandler(std::function<bool(const QUrl&)> handler);

} // namespace Application
