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

// The size of a label's font when nobody chose one, in points.
inline constexpr int kDefaultLabelPixelSize = 17;

// Sets the application font's family list explicitly (the system fallback
// would pick the Japanese forms of the CJK fonts under the C locale), gives
// labels the platform's default size of 17 points and prepares the rest of
// the platform. Qt gives a label its class font when it polishes the label
// (on show, or ensurePolished()): code that measures a label before it is
// shown calls ensurePolished() first, or sets the font itself.
void initialize(QApplication& app);

// Opens a URL ("tel:" numbers) through the desktop services, or through the
// handler set below. Answers whether it was opened: false also when the
// desktop has no application for the URL's scheme, or no way to tell
// (without xdg-mime only web and file URLs go to the desktop).
bool openURL(const QUrl& url);
// Replaces the way URLs are opened; an empty handler restores the desktop
// services.
void setOpenURLHandler(std::function<bool(const QUrl&)> handler);

}  // namespace Application
