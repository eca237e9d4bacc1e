/*
 * Shows alerts over a real window and checks their layout, their hold on the input and their
 * removal. An alert joins the visible list with show() and leaves it as soon as a button is
 * pressed or it is dismissed, while the object deletes itself later. Alerts stack, and the newest
 * is on top. Most tests build a Screen, whose button and text field reveal input that gets through
 * to the window below.
 */
#include "platform/overlays/Alert.h"
#include "platform/application/Application.h"
#include "platform/views/View.h"
#include "platform/windows/Window.h"
#include "tests/platform/PointerDrive.h"

#include "tests/support/Wait.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The button lies in the middle of the window, where an alert's box will cover it, and the field
// starts with the focus, so both mouse and keyboard leaks show up.
struct Screen {
    Window window;
    QPushButton* below;
    QLineEdit* field;
    Screen()
    {
        auto* root = new QWidget;
        View::addSubview(&window, root);
        View::setFrame(root, QRectF(0, 0, 320, 480));
        below = new QPushButton(QStringLiteral("下面"), root);
        below->setGeometry(110, 210, 100, 60);
        field = new QLineEdit(root);
        field->setGeometry(20, 40, 280, 30);
        window.makeKeyAndVisible();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
};

// Logs the button indexes, so a test can tell that a press was reported exactly once.
struct Listener : QObject, AlertViewDelegate {
    QList<int> clicked;
    void alertViewClickedButtonAtIndex(AlertView*, int index) override { clicked.append(index); }
};

}  // namespace

TEST(AlertView, ShowsTitleMessageAndButtonOverTheKeyWindow)
{
    Screen s;
    Listener listener;
    QPointer<AlertView> alert = new AlertView(QStringLiteral("登录失败"), QStringLiteral("手机号码或密码错误！"),
                                              &listener, QStringLiteral("确定"));
    // Creating an alert does not show it; only show() puts it in the list.
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    alert->show();
    ASSERT_EQ(AlertView::visibleAlerts(), QList<AlertView*>{alert.data()});
    EXPECT_EQ(alert->parentWidget(), &s.window);
    EXPECT_EQ(alert->geometry(), s.window.rect());
    EXPECT_TRUE(alert->isVisible());
    // The alert is a child widget of the window but is kept out of its subviews, so code that
    // walks the screen's views does not meet it.
    EXPECT_FALSE(View::subviews(&s.window).contains(alert.data()));

    const QRect box = alert->box()->geometry();
    // The tolerance of one pixel is needed because QRect::center() rounds down when a side is
    // even.
    EXPECT_NEAR(box.center().x(), 160, 1);
    EXPECT_NEAR(box.center().y(), 240, 1);
    auto* title = alert->findChild<QLabel*>(QStringLiteral("alertTitle"));
    auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->text(), QStringLiteral("登录失败"));
    EXPECT_EQ(title->font().pixelSize(), 17);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(message->text(), QStringLiteral("手机号码或密码错误！"));
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->cancelButton()->text(), QStringLiteral("确定"));
    EXPECT_TRUE(alert->cancelButton()->isVisible());
    // The button's position is converted to the alert's coordinates, the same ones in which the
    // box is given.
    EXPECT_TRUE(box.contains(alert->cancelButton()->mapTo(alert.data(), QPoint(1, 1))));

    // The button takes the alert away and tells the delegate, nothing more.
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(listener.clicked, QList<int>{0});
    // The focus returns to the field by the time the alert is deleted, so the test waits for that
    // before looking.
    WAIT_UNTIL_MS(alert.isNull(), 5000);
    EXPECT_EQ(QApplication::focusWidget(), s.field);
}

TEST(AlertView, KeepsTouchesClicksAndKeysFromTheScreenBelow)
{
    Screen s;
    QSignalSpy belowClicked(s.below, &QPushButton::clicked);
    QWindow* win = s.window.windowHandle();
    // Under the alert's text, above its own button.
    const QPoint onBelow = s.below->mapTo(&s.window, QPoint(50, 5));

    auto* alert = new AlertView(QStringLiteral("操作失败"), QStringLiteral("x"), nullptr, QStringLiteral("确定"));
    alert->show();
    // The point is 160,215 in the window: five pixels inside the button below, yet on the alert's
    // text. It is tried with the mouse and then with touch, which Qt delivers by a different path.
    QTest::mouseClick(win, Qt::LeftButton, {}, onBelow);
    QPointingDevice* device = PointerDrive::touchDevice();
    QTest::touchEvent(&s.window, device).press(0, onBelow, &s.window);
    QTest::touchEvent(&s.window, device).release(0, onBelow, &s.window);
    QTest::keyClick(win, Qt::Key_A);
    // Tab must not carry the focus out of the alert, or the B that follows would land in the
    // field.
    QTest::keyClick(win, Qt::Key_Tab);
    QTest::keyClick(win, Qt::Key_B);
    QCoreApplication::processEvents();
    EXPECT_EQ(belowClicked.count(), 0);
    EXPECT_TRUE(s.field->text().isEmpty());
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1);

    // Escape presses the button; then the screen answers again.
    QTest::keyClick(win, Qt::Key_Escape);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The same click at the same point now arrives, which also proves that the earlier ones were
    // aimed correctly.
    QTest::mouseClick(win, Qt::LeftButton, {}, onBelow);
    EXPECT_EQ(belowClicked.count(), 1);
}

TEST(AlertView, AlertsStackAndTheirTextIsPlain)
{
    Screen s;
    auto* first
        = new AlertView(QStringLiteral("注册失败"), QStringLiteral("<b>4</b>"), nullptr, QStringLiteral("确定"));
    first->show();
    // The text is long enough to exceed the window's height, which forces the message to scroll.
    const QString page = QString(QStringLiteral("服务器返回的一段很长的错误文字 ")).repeated(80);
    QPointer<AlertView> second = new AlertView(QStringLiteral("提示"), page, nullptr, QStringLiteral("确定"));
    second->show();
    EXPECT_EQ(AlertView::visibleAlerts(), (QList<AlertView*>{first, second.data()}));
    // Outside the box the topmost widget is the alert itself, inside it one of its children.
    // Either one shows that the second alert lies over the first.
    QWidget* top = s.window.childAt(240, 100);
    EXPECT_TRUE(top == second.data() || second->isAncestorOf(top));

    // A long message scrolls inside a box that fits the window, its lines
    // clear of the scroll bar.
    EXPECT_LE(second->box()->height(), 480 - 40);
    EXPECT_GE(second->box()->geometry().top(), 0);
    auto* area = second->findChild<QScrollArea*>(QStringLiteral("alertMessageArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_LE(area->widget()->width(), area->viewport()->width());
    // At its actual width the label is as high as its wrapped text needs, so scrolling can reach
    // the last line.
    EXPECT_GE(area->widget()->height(), area->widget()->heightForWidth(area->widget()->width()));

    QTest::mouseClick(second->cancelButton(), Qt::LeftButton);
    // Closing the upper alert must not take the lower one with it.
    EXPECT_EQ(AlertView::visibleAlerts(), QList<AlertView*>{first});
    EXPECT_TRUE(first->isVisible());

    auto* message = first->findChild<QLabel*>(QStringLiteral("alertMessage"));
    // Messages may come from a server, so markup in them is shown as typed instead of being
    // interpreted.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), QStringLiteral("<b>4</b>"));
    first->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST(AlertView, WithoutAnyWindowStandsOnItsOwn)
{
    // The case depends on no window being left over from an earlier test, so this is checked
    // first.
    ASSERT_EQ(Window::keyWindow(), nullptr);
    ASSERT_EQ(Window::firstWindow(), nullptr);
    QPointer<AlertView> alert
        = new AlertView(QStringLiteral("提示"), QStringLiteral("ok"), nullptr, QStringLiteral("确定"));
    alert->show();
    // With no window to cover, the alert becomes a top-level window and otherwise behaves the
    // same.
    EXPECT_TRUE(alert->isWindow());
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(AlertView::visibleAlerts(), QList<AlertView*>{alert.data()});
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    WAIT_UNTIL_MS(alert.isNull(), 5000);
}

TEST(AlertView, TheWholeMessageIsShownUpToTheAlertsHeight)
{
    // The application's own fonts, as at start-up.
    Application::initialize(*qApp);
    Screen s;
    const QString han = QStringLiteral("药材供求信息服务器返回错误请稍后再试");
    // Each length is tried because an error in the height appears only where the text breaks into
    // one more line.
    for (int length = 1; length <= 80; ++length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += han[i % han.size()];
        SCOPED_TRACE(length);
        auto* alert = new AlertView(QStringLiteral("提示"), text, nullptr, QStringLiteral("确定"));
        alert->show();
        auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
        ASSERT_NE(message, nullptr);
        // Where the label draws its text, against the part of it in sight.
        const QRect drawn = message->fontMetrics().boundingRect(message->contentsRect(),
                                                                int(message->alignment()) | Qt::TextWordWrap, text);
        // The visible region is what remains after clipping by the scroll area, so a cut line
        // shows up as drawn text outside it.
        const QRect visible = message->visibleRegion().boundingRect();
        EXPECT_TRUE(visible.contains(drawn)) << "text " << drawn.height() << " high at y " << drawn.y() << ", visible "
                                             << visible.height() << " at y " << visible.y();
        // A short message must not need scrolling, so no scroll bar may appear at any of these
        // lengths.
        for (QScrollBar* bar : alert->findChildren<QScrollBar*>())
            EXPECT_FALSE(bar->isVisible());
        EXPECT_TRUE(alert->box()->geometry().contains(message->mapTo(alert, visible.bottomRight())));
        // Each alert is dismissed before the next length, so that they do not pile up and cover
        // one another.
        alert->dismissWithClickedButtonIndex(0, false);
    }
}
