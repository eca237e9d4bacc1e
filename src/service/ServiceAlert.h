#pragma once

#include <QString>

#include <functional>

// How the service client shows an alert without depending on widget code:
// the application installs a presenter at start-up. Without one, show() only
// writes a log line (without the message).
class ServiceAlert {
public:
    using Presenter = std::function<void(const QString& title, const QString& message, const QString& button)>;

    // Installs the presenter (an empty function removes it).
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();

    static void show(const QString& title, const QString& message, const QString& button);
};
