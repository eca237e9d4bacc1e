// The client: one portrait window on the service configured by the command
// line and the environment (see ServiceConfig).

#include "app/TevrinAppDelegate.h"
#include "listing/MedicinalSupply.h"
#include "listing/OfflineBar.h"
#include "platform/application/Application.h"
#include "platform/overlays/Alert.h"
#include "platform/windows/Window.h"
#include "service/ServiceAlert.h"
#include "service/ServiceConfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Exit code for a refused command line, distinct from the 1 of a screenshot run that did not
// succeed.
const int kBadUsage = 2;
// How long --screenshot waits for the first list answer.
const int kScreenshotTimeoutMs = 10000;

// Only prints; the caller must still return kBadUsage itself.
void fail(const QString& message)
{
    std::fprintf(stderr, "tevrin: %s\nTry 'tevrin --help'.\n", qPrintable(message));
}

// Types text into the field as a keyboard does: ASCII as key presses,
// anything else committed the way an input method commits it.
void typeInto(QLineEdit* field, const QString& text)
{
    // The events below are sent straight to the field, so they reach it whichever window the
    // desktop has made active.
    field->setFocus(Qt::OtherFocusReason);
    for (const QChar c : text) {
        // For example 'a' (0x61) becomes a press and a release, while '中' (0x4E2D) becomes one
        // commit. sendEvent returns after delivery, so the events can live on the stack.
        if (c.unicode() < 0x80) {
            // The key code is 0 because the line edit inserts the text carried by the event.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(field, &commit);
        }
    }
}

// Says on standard error when the window's first frame has been drawn
// (once the paint that an update request starts is done).
class FirstFrame : public QObject {
public:
    using QObject::QObject;

protected:
    // Watches without consuming: the base implementation answers false, so the update request
    // still reaches the window and is painted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && !m_seen) {
            m_seen = true;
            // The filter runs before the window handles the request. The zero timer delays the
            // message until control is back in the event loop, after that paint.
            QTimer::singleShot(0, this, [] {
                std::fputs("tevrin: the kept page is painted\n", stderr);
                std::fflush(stderr);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("tevrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVRIN_VERSION));

    QCommandLineParser parser;
    // "-name" is one option, never the letters n, a, m, e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Market information on Chinese medicinal materials.\n"
                       "Each setting defaults to its build-time value, then to the environment\n"
                       "variable of the same name (TEVRIN_ACCOUNT_SERVER, TEVRIN_MARKET_SERVER,\n"
                       "TEVRIN_ACCESS_KEY, TEVRIN_MAX_RESPONSE_BYTES); an option overrides both."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    ServiceConfig::addOptions(parser);
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Once the first list answer is shown (or after 10 s without one), write the "
                       "window as a PNG to FILE and exit: 0 when a list answer was shown, 1 otherwise."),
        QStringLiteral("FILE"));
    parser.addOption(screenshot);
    const QCommandLineOption tab(
        QStringLiteral("tab"),
        QStringLiteral("Once the first list answer is shown, tap this button of the bottom bar: "
                       "listing, publish or account (for screenshots)."),
        QStringLiteral("NAME"));
    parser.addOption(tab);
    const QCommandLineOption type(
        QStringLiteral("type"),
        QStringLiteral("After --tab, type TEXT key by key into the text field named OUTLET of the screen shown, "
                       "then say so on standard error (for scripted runs; may be repeated)."),
        QStringLiteral("OUTLET=TEXT"));
    parser.addOption(type);

    // Help and version are answered before the window system is opened, so
    // they need no display. Every other check waits for the QApplication,
    // which takes the window system's own options (-platform ...) out first.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    // The result is ignored on purpose: window system options are still among the arguments and
    // are unknown to this parser, so a failure here proves nothing. The strict parse follows once
    // the QApplication exists.
    parser.parse(rawArguments);
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (parser.isSet(help) || helpAll || parser.isSet(version)) {
        // A QCoreApplication is enough for the help text and opens no display. It ends with this
        // block, before a QApplication could be made; only one application object may exist at a
        // time.
        const QCoreApplication core(argc, argv);
        if (parser.isSet(help) || helpAll)
            std::fputs(qPrintable(parser.helpText()), stdout);
        else
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tevrin"));
    // parse() rather than process(), so that errors are reported through fail() and end with
    // kBadUsage.
    if (!parser.parse(app.arguments())) {
        fail(parser.errorText());
        return kBadUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return kBadUsage;
    }
    const QString tabName = parser.value(tab);
    // Without --tab the value is empty, so the name is checked only when the option was given.
    // "--tab foo" is refused here, before any window is made.
    if (parser.isSet(tab) && tabName != QLatin1String("listing") && tabName != QLatin1String("publish")
        && tabName != QLatin1String("account")) {
        fail(QStringLiteral("--tab takes listing, publish or account, not '%1'").arg(tabName));
        return kBadUsage;
    }
    QList<QPair<QString, QString>> typing;
    // Repeated --type options keep their command-line order, which is the order the fields are
    // filled in later.
    for (const QString& value : parser.values(type)) {
        const qsizetype eq = value.indexOf(u'=');
        // Refuses both a missing '=' (-1) and an empty outlet name (0). Only the first '='
        // separates: "txt_psd=a=b" gives eq = 7, outlet "txt_psd" and text "a=b". An empty text is
        // accepted.
        if (eq <= 0) {
            fail(QStringLiteral("--type takes OUTLET=TEXT, not '%1'").arg(value));
            return kBadUsage;
        }
        typing.append({value.left(eq), value.mid(eq + 1)});
    }
    QString error;
    const auto config = ServiceConfig::fromParser(parser, QProcessEnvironment::systemEnvironment(), &error);
    if (!config) {
        fail(error);
        return kBadUsage;
    }
    // The configuration, the platform setup and the alert presenter are all in place before the
    // delegate builds the first screen.
    ServiceConfig::setCurrent(*config);

    Application::initialize(app);
    // Requests without a delegate report a server's refusal as an alert.
    ServiceAlert::setPresenter([](const QString& title, const QString& message, const QString& button) {
        (new AlertView(title, message, nullptr, button))->show();
    });

    // Declared after app, so it is destroyed first and its window is deleted while the
    // QApplication still exists, as Qt requires of widgets. The handlers below may hold a
    // reference to it because it outlives exec().
    TevrinAppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions();

    MedicinalSupply* listing = delegate.viewController();
    if (listing && parser.isSet(tab)) {
        // Connected once only, so a later refresh of the list does not tap the button again. With
        // the listing as context, the connection also ends if that screen is destroyed.
        QObject::connect(
            listing, &MedicinalSupply::listShown, listing,
            [listing, tabName] {
                // The name was checked above, so the last branch can only mean "listing".
                if (tabName == QLatin1String("publish"))
                    listing->mediTrading_click();
                else if (tabName == QLatin1String("account"))
                    listing->myAccount_click();
                else
                    listing->mediSupply_click();
            },
            Qt::SingleShotConnection);
    }

    if (listing && !typing.isEmpty()) {
        // Slots run in the order they were connected, so the tap of --tab has been made before the
        // typing starts. Without --tab the text goes to whatever screen is then shown.
        QObject::connect(
            listing, &MedicinalSupply::listShown, listing,
            [&delegate, typing] {
                for (const auto& [outlet, text] : typing) {
                    QLineEdit* field = nullptr;
                    // Several screens may hold fields of the same name. Hidden ones are passed
                    // over, and if more than one is visible the last found is used.
                    for (QLineEdit* candidate : delegate.window()->findChildren<QLineEdit*>(outlet))
                        if (candidate->isVisible())
                            field = candidate;
                    if (!field) {
                        // A missing field is reported and skipped; the remaining pairs are still
                        // typed.
                        std::fprintf(stderr, "tevrin: no text field %s is shown\n", qPrintable(outlet));
                        continue;
                    }
                    typeInto(field, text);
                }
                // Marks that every pair has been tried, including those whose field was not found.
                std::fputs("tevrin: typed\n", stderr);
                std::fflush(stderr);
            },
            Qt::SingleShotConnection);
    }

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The callback is copied into two handlers, the list answer and the timeout. The shared
        // flag lets whichever comes first write the file and makes the other return at once.
        auto done = std::make_shared<bool>(false);
        auto writeAndExit = [&delegate, file, done](bool answered) {
            if (*done)
                return;
            *done = true;
            // Also runs after a timeout, so the picture then shows the window as it stands, while
            // the exit code is still 1.
            const bool saved = delegate.window() && delegate.window()->grab().save(file, "PNG");
            if (!saved)
                std::fprintf(stderr, "tevrin: could not write the screenshot to %s\n", qPrintable(file));
            // 0 needs both an answer and a written file. An answer with an unwritable path gives
            // 1, as does a timeout with a saved picture.
            QCoreApplication::exit(answered && saved ? 0 : 1);
        };
        // A returning user's kept first page, put on screen by start-up, is
        // in the window's first frame: said once that frame is drawn.
        if (listing && listing->offlineBar() && listing->offlineBar()->isShown() && delegate.window())
            delegate.window()->installEventFilter(new FirstFrame(delegate.window()));
        // This connection is made last, so the tap and the typing for the same signal come before
        // the picture.
        if (listing)
            QObject::connect(
                listing, &MedicinalSupply::listShown, &app,
                [writeAndExit, &delegate] {
                    // Once the events the answer queued have run, the window is
                    // painted with it on screen, then written out.
                    QTimer::singleShot(0, [writeAndExit, &delegate] {
                        if (delegate.window())
                            delegate.window()->repaint();
                        std::fputs("tevrin: the first list answer is painted\n", stderr);
                        std::fflush(stderr);
                        writeAndExit(true);
                    });
                },
                Qt::SingleShotConnection);
        // The timer counts from here but can only fire inside exec(). If the listing is missing,
        // this is the only way the screenshot run ends by itself.
        QTimer::singleShot(kScreenshotTimeoutMs, [writeAndExit] { writeAndExit(false); });
    }

    return app.exec();
}
