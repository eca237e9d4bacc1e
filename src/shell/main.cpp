// The client: one portrait window on the service configured by the command
// line and the environment (see ServiceConfig).

#include "Alert.h"
#include "Application.h"
#include "ServiceAlert.h"
#include "ServiceConfig.h"
#include "View.h"
#include "Window.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

// Exit status shared by every refusal to start: an option the parser does not know, a stray
// argument, or settings that ServiceConfig does not accept.
const int kBadUsage = 2;

// Writes to stderr, which keeps stdout for the help text alone. The bytes made by qPrintable()
// live until the end of the statement, long enough for fprintf.
void fail(const QString& message)
{
    std::fprintf(stderr, "tevrin: %s\nTry 'tevrin --help'.\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before any widget is made. It also takes Qt's own options, such as -platform,
    // out of app.arguments(), so the parser below does not refuse them.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tevrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tevrin"));

    // The options are read by ServiceConfig; the parser only refuses what
    // is not one of them and writes the help.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Market information on Chinese medicinal materials.\n"
        "Each setting defaults to its build-time value, then to the environment\n"
        "variable of the same name (TEVRIN_ACCOUNT_SERVER, TEVRIN_MARKET_SERVER,\n"
        "TEVRIN_ACCESS_KEY); an option overrides both."));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOption({QStringLiteral("account-server"),
                      QStringLiteral("Base URL of the account server."), QStringLiteral("URL")});
    parser.addOption({QStringLiteral("market-server"),
                      QStringLiteral("Base URL of the market web site (.../AjaxServices/)."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("access-key"),
                      QStringLiteral("Access key sent to the servers."), QStringLiteral("KEY")});
    // Unlike process(), parse() neither prints nor exits, so the order of the checks decides: an
    // unknown option is refused even beside --help, while --help wins over a stray argument and
    // works with settings that would not load.
    if (!parser.parse(app.arguments())) {
        fail(parser.errorText());
        return kBadUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return kBadUsage;
    }
    QString error;
    if (!ServiceConfig::load(app.arguments(), &error)) {
        fail(error);
        return kBadUsage;
    }

    Application::initialize(app);
    // Requests without a delegate report a server's refusal as an alert.
    ServiceAlert::setPresenter([](const QString& title, const QString& message, const QString& button) {
        (new AlertView(title, message, nullptr, button))->show();
    });

    auto* window = new Window;
    auto* root = new QWidget;
    View::setFrame(root, QRectF(0, 0, Window::Width, Window::Height));
    View::setBackgroundColor(root, Qt::white);
    View::addSubview(window, root);
    window->makeKeyAndVisible();
    std::fputs("tevrin: the screens are not built yet; the window shows an empty root view\n", stderr);

    const int code = app.exec();
    // Widgets must be destroyed while the QApplication still exists, and app is destroyed only
    // when main returns. The exit code is already held in a local by then.
    delete window;
    return code;
}
