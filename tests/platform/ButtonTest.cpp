/*
 * Tests how a button picks its title, colours and pictures from values set per state, and when it
 * reports clicks and shows a focus ring. put() turns a named situation into the selected, down and
 * enabled properties, so a table of cases can cover the fallbacks between states. Painting is
 * checked by grabbing the widget into an image and looking for exact colours, which is why the
 * pictures and titles use plain, clearly different ones. The click and focus tests need a window
 * that is really shown, as they depend on pointer and focus events.
 */
#include "platform/views/Button.h"
#include "tests/support/Wait.h"
#include "ui_ButtonTestLayout.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = Button::State;

enum class Put { Normal, Selected, Pressed, PressedSelected, Disabled };

// Sets all three properties on every call, so the result does not depend on what the button was
// before. PressedSelected turns on both selected and down; Disabled leaves both off.
void put(Button& b, Put how)
{
    b.setSelected(how == Put::Selected || how == Put::PressedSelected);
    b.setDown(how == Put::Pressed || how == Put::PressedSelected);
    b.setEnabled(how != Put::Disabled);
}

// Compares exact colours, so the blended edge pixels of a glyph do not count: text is found only
// if it has at least one fully covered pixel.
bool contains(const QImage& img, const QColor& c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c)
                return true;
    return false;
}

QPixmap filled(const QColor& c, int w = 10, int h = 10)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

}  // namespace

TEST(Button, TitleOfEachStateFallsBackToNormal)
{
    struct Case {
        const char* what;
        QList<std::pair<State, QString>> titles;
        Put how;
        const char* expected;
    };
    // A state without a title of its own shows the Normal one. Being pressed does not hide a
    // selection: with titles for Normal and Selected, a pressed and selected button shows the
    // Selected title, while one that is only pressed shows the Normal title.
    const Case cases[] = {
        {"normal", {{State::Normal, "登录"}}, Put::Normal, "登录"},
        {"selected without its own", {{State::Normal, "登录"}}, Put::Selected, "登录"},
        {"selected", {{State::Normal, "登录"}, {State::Selected, "已选"}}, Put::Selected, "已选"},
        {"pressed", {{State::Normal, "登录"}, {State::Highlighted, "按下"}}, Put::Pressed, "按下"},
        {"pressed without its own", {{State::Normal, "登录"}, {State::Selected, "已选"}}, Put::Pressed, "登录"},
        {"pressed while selected", {{State::Normal, "登录"}, {State::Selected, "已选"}}, Put::PressedSelected, "已选"},
        {"disabled without its own", {{State::Normal, "登录"}, {State::Selected, "已选"}}, Put::Disabled, "登录"},
        {"disabled", {{State::Normal, "登录"}, {State::Disabled, "不可用"}}, Put::Disabled, "不可用"},
    };
    for (const Case& c : cases) {
        Button b;
        for (const auto& [state, title] : c.titles)
            b.setTitle(title, state);
        put(b, c.how);
        EXPECT_EQ(b.currentTitle(), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(Button, LayoutFileSetsTheStates)
{
    QWidget view;
    Ui::ButtonTestLayout ui;
    ui.setupUi(&view);
    EXPECT_EQ(ui.btn_goods->title(State::Normal), QStringLiteral("供货"));
    // The layout starts this button selected, so the title shown differs from the Normal one until
    // setSelected(false) below.
    EXPECT_EQ(ui.btn_goods->currentTitle(), QStringLiteral("供货中"));
    EXPECT_EQ(ui.btn_goods->currentTitleColor(), QColor(Qt::white));
    ui.btn_goods->setSelected(false);
    EXPECT_EQ(ui.btn_goods->currentTitle(), QStringLiteral("供货"));
    EXPECT_EQ(ui.btn_goods->currentTitleColor(), QColor(128, 128, 128));
    EXPECT_EQ(ui.btn_sendMessage->buttonType(), Button::Type::RoundedRect);
    ui.btn_goods->setTitle(QStringLiteral("全部"), State::Normal);
    // The button is unselected by now, so the new Normal title is the one on show and text() has
    // to follow it without a further call.
    EXPECT_EQ(ui.btn_goods->text(), QStringLiteral("全部"));
}

TEST(Button, PaintsTheColoursAndPicturesOfItsState)
{
    Button b;
    b.resize(80, 40);
    QFont f = b.font();
    // Large bold strokes leave pixels in the pure title colour, which the exact comparison in
    // contains() needs.
    f.setPixelSize(30);
    f.setBold(true);
    b.setTitleFont(f);
    b.setTitle(QStringLiteral("WW"), State::Normal);
    b.setTitleColor(QColor(255, 0, 0), State::Normal);
    b.setTitleColor(QColor(0, 0, 255), State::Selected);
    b.setBackgroundImage(filled(QColor(0, 255, 0)), State::Normal);
    b.setBackgroundImage(filled(QColor(255, 255, 0)), State::Selected);

    QImage img = b.grab().toImage();
    // The picture is 10 x 10 and the button 80 x 40. A pixel next to the top left corner here, and
    // one next to the bottom right corner for the selected state, show that it fills the whole
    // button.
    EXPECT_EQ(img.pixelColor(1, 1), QColor(0, 255, 0)) << "background stretched over the button";
    EXPECT_TRUE(contains(img, QColor(255, 0, 0)));
    EXPECT_FALSE(contains(img, QColor(0, 0, 255)));

    b.setSelected(true);
    img = b.grab().toImage();
    EXPECT_EQ(img.pixelColor(78, 38), QColor(255, 255, 0));
    EXPECT_TRUE(contains(img, QColor(0, 0, 255)));
    EXPECT_FALSE(contains(img, QColor(255, 0, 0)));

    Button icon;
    icon.resize(40, 40);
    icon.setImage(filled(QColor(10, 20, 30), 20, 20), State::Normal);
    icon.setImage(filled(QColor(200, 100, 50), 20, 20), State::Selected);
    // A 20 x 20 picture in the middle of a 40 x 40 button covers 10 to 29 both ways, so pixel (20,
    // 20) lies well inside it.
    EXPECT_EQ(icon.grab().toImage().pixelColor(20, 20), QColor(10, 20, 30));
    icon.setSelected(true);
    EXPECT_EQ(icon.grab().toImage().pixelColor(20, 20), QColor(200, 100, 50));
}

TEST(Button, ClickedOnlyWhenReleasedInside)
{
    Button b;
    b.resize(100, 40);
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    QSignalSpy clicked(&b, &Button::clicked);

    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicked.count(), 1);

    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(b.state(), State::Highlighted);
    // (150, 80) lies outside the 100 x 40 button. The press highlighted it, but a release out
    // there must bring it back to Normal with the click count still at 1.
    QTest::mouseMove(&b, QPoint(150, 80));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(150, 80));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(b.state(), State::Normal);
    EXPECT_FALSE(b.isSelected()) << "a click does not select";

    b.setEnabled(false);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(Button, FocusRingOnlyWhenTheKeyboardBroughtTheFocus)
{
    const QColor ring(0x36, 0x4B, 0x61);
    QWidget window;
    window.resize(200, 60);
    Button first(&window);
    Button second(&window);
    first.setGeometry(10, 10, 80, 40);
    second.setGeometry(110, 10, 80, 40);
    first.setTitle(QStringLiteral("一"), State::Normal);
    second.setTitle(QStringLiteral("二"), State::Normal);
    window.show();
    window.activateWindow();
    // A widget has the focus only while its window is active, and activation comes from the window
    // system some time after the request, so the focus checks have to wait for it.
    WAIT_UNTIL(QApplication::activeWindow() == &window);

    // Opening hands the first button the focus: it acts on Space, unringed.
    first.setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(first.hasFocus());
    EXPECT_FALSE(contains(first.grab().toImage(), ring));

    // The tab order follows the order of creation, so Tab leads from first to second and Backtab
    // leads back. Both keys give a focus reason that differs from the one used at the opening, and
    // the ring depends on that reason.
    QTest::keyClick(&window, Qt::Key_Tab);
    WAIT_UNTIL(second.hasFocus());
    EXPECT_TRUE(contains(second.grab().toImage(), ring));
    EXPECT_FALSE(contains(first.grab().toImage(), ring)) << "the ring left with the focus";

    QTest::keyClick(&window, Qt::Key_Backtab);
    WAIT_UNTIL(first.hasFocus());
    EXPECT_TRUE(contains(first.grab().toImage(), ring));

    // This button wore the ring when Tab reached it, so a ring remembered from then would show up
    // here.
    second.setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(contains(second.grab().toImage(), ring)) << "focus set by the program";
}
