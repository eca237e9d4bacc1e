/*
 * Exercises the application-wide services of the platform layer: the default font, the opening of
 * telephone URLs, keyboard notifications and the logging category. A URL goes to a replaceable
 * handler or on to QDesktopServices, where a TelReceiver takes the place of the desktop and
 * records what arrives. The font, URL handlers, PATH and filter rules belong to the whole process,
 * so the tests that change them put them back at their end.
 */
#include "platform/application/Application.h"
#include "platform/input/Keyboard.h"
#include "platform/windows/Nib.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// QDesktopServices calls the receiver by slot name through the meta-object, so the class needs
// Q_OBJECT, and open() must stay a slot that takes a single QUrl.
class TelReceiver : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

TEST(Application, ChineseTextUsesTheSimplifiedChineseFont)
{
    // Kept so that the application font can be restored for the tests that follow.
    const QFont before = QApplication::font();
    Application::initialize(*qApp);
    QLabel label(QStringLiteral("药材供求信息"));
    // QFontInfo names the font that was actually matched, not the one asked for, so this fails on
    // a machine that falls back to another family.
    EXPECT_EQ(QFontInfo(label.font()).family(), QLatin1String("Noto Sans CJK SC"));
    // A label with no font of its own reads at 17 points once polished (as
    // when it is shown).
    label.ensurePolished();
    EXPECT_EQ(label.font().pixelSize(), 17);
    EXPECT_GE(label.sizeHint().height(), 17);
    // The text has six full-width characters, each at least as wide as the 17 pixel font size,
    // which makes 102 in all.
    EXPECT_GE(label.sizeHint().width(), 6 * 17);
    QFont bold = label.font();
    bold.setPixelSize(17);
    // A bold request is matched anew and could land in another family.
    bold.setBold(true);
    EXPECT_EQ(QFontInfo(bold).family(), QLatin1String("Noto Sans CJK SC"));
    QApplication::setFont(before);
}

TEST(Application, TelephoneUrlsGoToAReplacedHandler)
{
    TelReceiver desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &desktop, "open");
    const QUrl number(QStringLiteral("tel:13912345678"));

    QList<QUrl> seen;
    // The handler refuses the URL. That answer is final: openURL() returns the false and does not
    // try the desktop receiver instead.
    Application::setOpenURLHandler([&](const QUrl& url) {
        seen << url;
        return false;
    });
    EXPECT_FALSE(Application::openURL(number));
    EXPECT_EQ(seen, QList<QUrl>{number});
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_FALSE(Application::openURL(QUrl())) << "an invalid URL reaches nobody";
    EXPECT_EQ(seen.size(), 1);
    // The handler holds a reference to the local list, so it must go before the test returns. An
    // empty function also brings back the default route, which the next test depends on.
    Application::setOpenURLHandler({});
    QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
}

// A dialled number is handed to Qt only when the desktop names an
// application for "tel:" (xdg-mime, looked up on PATH); otherwise Qt would
// try a web browser and log the URL, number and all.
TEST(Application, ANumberReachesQtOnlyWhenTheDesktopHasAHandlerForIt)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // PATH holds nothing but the temporary directory, so an xdg-mime installed on the machine
    // cannot answer. The script still runs, as it names /bin/sh in full and echo is built into the
    // shell.
    qputenv("PATH", QFile::encodeName(bin.path()));
    const QUrl number(QStringLiteral("tel:13912345678"));
    const auto writeXdgMime = [&](const QByteArray& answer) {
        QFile script(bin.filePath(QStringLiteral("xdg-mime")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho '" + answer + "'\n");
        // Closing flushes the text to disk before anything runs the script, and the new file needs
        // the execute permission set by hand.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    {
        SCOPED_TRACE("no xdg-mime");
        LogCapture log;
        EXPECT_FALSE(Application::openURL(number));
        EXPECT_FALSE(log.joined().contains(QStringLiteral("13912345678"))) << log.joined().toStdString();
    }
    {
        SCOPED_TRACE("no application for tel:");
        // The command now exists but prints just a newline, which has to count as no application.
        writeXdgMime("");
        LogCapture log;
        EXPECT_FALSE(Application::openURL(number));
        EXPECT_FALSE(log.joined().contains(QStringLiteral("13912345678"))) << log.joined().toStdString();
    }
    {
        SCOPED_TRACE("a dialler");
        writeXdgMime("dialer.desktop");
        TelReceiver desktop;
        // Qt passes the URL to this receiver, so a successful call starts no real dialler.
        QDesktopServices::setUrlHandler(QStringLiteral("tel"), &desktop, "open");
        EXPECT_TRUE(Application::openURL(number));
        EXPECT_EQ(desktop.opened, QList<QUrl>{number});
        QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    }
    qputenv("PATH", path);
}

TEST(Application, KeyboardReportsEachShowHideAndFrameChange)
{
    Keyboard* keyboard = Keyboard::instance();
    QSignalSpy willShow(keyboard, &Keyboard::keyboardWillShow);
    QSignalSpy didShow(keyboard, &Keyboard::keyboardDidShow);
    QSignalSpy willHide(keyboard, &Keyboard::keyboardWillHide);
    QSignalSpy didHide(keyboard, &Keyboard::keyboardDidHide);
    // Both frames end at 480 (264 + 216 and 228 + 252); the second one is 36 taller.
    const QRectF portrait(0, 264, 320, 216);
    const QRectF chinese(0, 228, 320, 252);

    keyboard->inputPanelChanged(false, {});
    EXPECT_EQ(willHide.count(), 0) << "no hide without a show";
    keyboard->inputPanelChanged(true, portrait);
    // Repeating the same state and frame is no change, so the counts below stay at one.
    keyboard->inputPanelChanged(true, portrait);
    ASSERT_EQ(didShow.count(), 1);
    EXPECT_EQ(didShow.at(0).at(0).toRectF(), portrait);
    EXPECT_EQ(willShow.count(), 1);
    EXPECT_TRUE(keyboard->isVisible());
    // A new frame while the keyboard is up gives another didShow. The single willHide counted at
    // the end shows that no hide came in between.
    keyboard->inputPanelChanged(true, chinese);
    ASSERT_EQ(didShow.count(), 2);
    EXPECT_EQ(didShow.at(1).at(0).toRectF(), chinese);
    keyboard->inputPanelChanged(false, {});
    keyboard->inputPanelChanged(false, {});
    EXPECT_EQ(willHide.count(), 1);
    EXPECT_EQ(didHide.count(), 1);
    EXPECT_FALSE(keyboard->isVisible());
}

TEST(Application, PlatformLinesGoUnderTheCategoryOfThePlatform)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"an invalid URL", [] { Application::openURL(QUrl()); }},
        {"an unknown layout", [] { Nib::loadNibNamed(QStringLiteral("NoSuchLayout"), nullptr); }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        // Made anew for each case, so the count starts from zero.
        LogCapture capture;
        run();
        ASSERT_EQ(capture.captured().size(), 1);
        EXPECT_FALSE(capture.captured().first().contains(QLatin1Char(':'))) << "no hand-written prefix";
        // With the category off, the second run must add nothing. A line logged under another
        // category would get through and raise the count to 2.
        QLoggingCategory::setFilterRules(QStringLiteral("tevrin.platform=false"));
        run();
        QLoggingCategory::setFilterRules(QString());
        EXPECT_EQ(capture.captured().size(), 1) << "silenced with its category";
    }
}

#include "ApplicationTest.moc"
