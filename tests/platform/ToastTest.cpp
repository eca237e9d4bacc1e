/*
 * Drives real toasts in a shown window and checks their place, size, wrapping, painting, lifetime
 * and stacking. Tests that need a window build a Shown before calling Toast::show, since show
 * returns null when no window exists. A toast is a child of the window but stays out of its View
 * subviews, and it deletes itself once its fade ends. Tests that wait for that end hold it in a
 * QPointer, which turns null on deletion, and poll with generous limits instead of sleeping.
 */
#include "platform/overlays/Toast.h"
#include "platform/application/Application.h"
#include "platform/views/View.h"
#include "platform/windows/Window.h"
#include "tests/platform/PointerDrive.h"

#include "tests/support/Wait.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Expected sizes are measured with this font, so it must match the toast's own. Call it after
// Shown is built, because Application::initialize sets up the application's fonts.
QFont toastFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(17);
    return f;
}

// The window owns the toasts shown in it, so leaving the scope removes them and no toast leaks
// into the next case or test.
struct Shown {
    Window window;
    Shown()
    {
        // The application's own fonts, as at start-up.
        Application::initialize(*qApp);
        window.makeKeyAndVisible();
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

TEST(Toast, GeometryAtTheThreePositions)
{
    struct Case {
        Toast::Position position;
        double centreY;
    };
    // The window is 320 x 480: middle 240, bottom 480.
    const Case cases[] = {
        {Toast::Position::Default, 240 - 30},
        {Toast::Position::Bottom, 480 - 65},
        {Toast::Position::Top, 80},
    };
    const QString text = QStringLiteral("登录成功");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.position));
        Shown s;
        const QFontMetricsF fm(toastFont());
        Toast* toast = Toast::show(text, c.position);
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->parentWidget(), &s.window);
        EXPECT_EQ(toast->text(), text);
        const QRectF f = View::frame(toast);
        EXPECT_NEAR(f.center().x(), 160.0, 0.5);
        EXPECT_NEAR(f.center().y(), c.centreY, 0.5);
        // One line of text plus 10 in each direction; the tolerance of 1 leaves room for rounding
        // to whole pixels.
        EXPECT_NEAR(f.width(), fm.horizontalAdvance(text) + 10, 1.0);
        EXPECT_NEAR(f.height(), fm.height() + 10, 1.0);
        EXPECT_FALSE(View::subviews(&s.window).contains(toast));
        EXPECT_TRUE(toast->isVisible());
    }
}

TEST(Toast, WrapsWithin280By60)
{
    Shown s;
    const QFontMetricsF fm(toastFont());
    // At about 17 pixels a character, 24 characters need some 408, so they take two lines: 16
    // characters (272) fit within 280 and 8 are left over.
    const QString twoLines = QString(QStringLiteral("手机号码格式错误")).repeated(3);  // 24 characters
    const QString many = QString(QStringLiteral("请输入正确的联系电话号码")).repeated(10);
    const QString word = QString(QLatin1Char('W')).repeated(80);  // one long word

    Toast* wrapped = Toast::show(twoLines);
    // 290 is the 280 allowed for text plus 10 of padding.
    EXPECT_LE(wrapped->width(), 290);
    EXPECT_GT(wrapped->width(), 290 - 2 * 17 - 1);  // the first line is full
    EXPECT_NEAR(wrapped->height(), 2 * fm.height() + 10, 2.0);

    // More text than fits: still only whole lines within 60 points.
    for (const QString& text : {many, word}) {
        // The height limit of 70 is 60 for text plus 10. The long word has no spaces, so reaching
        // two lines means it is broken inside the word.
        Toast* toast = Toast::show(text);
        EXPECT_LE(toast->width(), 290);
        EXPECT_LE(toast->height(), 70);
        EXPECT_GE(toast->height(), int(2 * fm.height()) + 10);
    }
}

TEST(Toast, WhiteSeventeenPointTextOnABlackRoundedBox)
{
    Shown s;
    Toast* toast = Toast::show(QStringLiteral("发布成功！"), Toast::Position::Bottom);
    EXPECT_EQ(toast->font().pixelSize(), 17);
    EXPECT_EQ(toast->font().family(), QApplication::font().family());

    const QImage image = toast->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Sizes come from the image, not the widget, because a grab is in device pixels and is larger
    // on a scaled screen.
    const int w = image.width(), h = image.height();
    // Padding left of the text: opaque black.
    EXPECT_EQ(image.pixel(2, h / 2), qRgba(0, 0, 0, 255));
    // The very corner is cut off by the radius.
    EXPECT_LT(qAlpha(image.pixel(0, 0)), 128);
    EXPECT_LT(qAlpha(image.pixel(w - 1, h - 1)), 128);
    int white = 0;
    // Each bright, fully opaque pixel adds 1. The box itself is black, so only the glyphs count,
    // and the low threshold of 20 does not depend on the font.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            white += qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) == 255;
    EXPECT_GT(white, 20);
}

// Long enough to be read: from 1.5 s up to 3.5 s by the length of the text.
TEST(Toast, StaysByTheLengthOfItsText)
{
    // The values follow 1000 ms plus 100 ms a character, held between 1500 and 3500: 7 characters
    // give 1700, 20 give 3000, 25 give 3500, and 400 are capped at 3500.
    const struct {
        QString text;
        int ms;
    } cases[] = {
        {QString(), 1500},
        {QStringLiteral("发布成功！"), 1500},
        {QStringLiteral("请输入药材名称"), 1700},
        {QStringLiteral("未含登录手机号码时最多输入3个手机号码！"), 3000},
        {QString(25, QChar(0x836F)), 3500},
        {QString(400, QChar(0x836F)), 3500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Toast::displayMsFor(c.text), c.ms) << c.text.toStdString();
}

TEST(Toast, StaysItsTimeThenFadesAndGoes)
{
    Shown s;
    QElapsedTimer clock;
    // Started before the toast is shown, so the measured time can't fall short of the toast's own.
    clock.start();
    const QString text = QStringLiteral("请输入药材名称");
    QPointer<Toast> toast = Toast::show(text);
    ASSERT_TRUE(toast);
    EXPECT_EQ(Toast::visibleToasts(), QList<Toast*>{toast.data()});

    // It fades no earlier than its time after it came up, then goes.
    WAIT_UNTIL_MS(!toast || toast->isFading(), 10000);
    // Only lower bounds are checked, as a slow machine may delay the timers.
    EXPECT_GE(clock.elapsed(), Toast::displayMsFor(text));
    WAIT_UNTIL_MS(toast.isNull(), 10000);
    EXPECT_GE(clock.elapsed(), Toast::displayMsFor(text) + Toast::kFadeMs);
    EXPECT_TRUE(Toast::visibleToasts().isEmpty());
}

TEST(Toast, ATouchFadesItAtOnce)
{
    Shown s;
    QPointer<Toast> clicked = Toast::show(QStringLiteral("一"));
    QTest::mouseClick(clicked.data(), Qt::LeftButton);
    EXPECT_TRUE(clicked->isFading());
    WAIT_UNTIL_MS(clicked.isNull(), 10000);

    // A real touch on the screen, through the window.
    QPointer<Toast> touched = Toast::show(QStringLiteral("二"), Toast::Position::Top);
    QPointingDevice* device = PointerDrive::touchDevice();
    // Taken in the window's coordinates, which the touch events below use.
    const QPoint at = touched->geometry().center();
    // Each sequence is sent when its temporary is destroyed at the end of the statement, so press
    // and release arrive as two events.
    QTest::touchEvent(&s.window, device).press(0, at, &s.window);
    QTest::touchEvent(&s.window, device).release(0, at, &s.window);
    QCoreApplication::processEvents();
    ASSERT_TRUE(touched);
    EXPECT_TRUE(touched->isFading());
}

TEST(Toast, ToastsStandOnOneAnotherAboveEverything)
{
    Shown s;
    auto* content = new QWidget;
    View::addSubview(&s.window, content);
    View::setFrame(content, QRectF(0, 0, 320, 480));

    QPointer<Toast> first = Toast::show(QStringLiteral("第一条"));
    QPointer<Toast> second = Toast::show(QStringLiteral("第二条消息"));
    EXPECT_EQ(Toast::visibleToasts().size(), 2);
    // The toasts share one centre: the second covers the first instead of moving it or queueing.
    EXPECT_NEAR(View::center(first).y(), View::center(second).y(), 0.5);

    // A screen presented right after the toasts does not cover them.
    auto* modal = new QWidget;
    View::addSubview(&s.window, modal);
    View::setFrame(modal, QRectF(0, 0, 320, 480));
    // Waits because the toasts may be raised only after the new view is added. childAt gives the
    // topmost child, so the second toast must be above the modal.
    WAIT_EQ_MS(s.window.childAt(View::center(second).toPoint()), second.data(), 5000);
    EXPECT_EQ(View::subviews(&s.window).last(), modal);
    // Qt keeps child widgets in stacking order here, so a later index means nearer the top.
    const QList<QObject*> order = s.window.children();
    EXPECT_LT(order.indexOf(first.data()), order.indexOf(second.data()));

    // Each goes on its own.
    QTest::mouseClick(second.data(), Qt::LeftButton);
    EXPECT_TRUE(second->isFading());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isFading());
    WAIT_UNTIL_MS(second.isNull(), 10000);
    WAIT_UNTIL_MS(first.isNull(), 10000);
}

TEST(Toast, CentresOnTheFirstWindow)
{
    // Must run before the windows below exist.
    EXPECT_EQ(Toast::show(QStringLiteral("无窗口")), nullptr);
    Window first;
    first.show();
    Window second;
    // The second window is made key, yet the toast must still go to the first.
    second.makeKeyAndVisible();
    Toast* toast = Toast::show(QStringLiteral("提示"), Toast::Position::Top);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), &first);
}
