/*
 * Checks the NSUtil helpers: colours read from hexadecimal text, font sizes and families, the
 * e-mail test, skin names, and the bar of buttons built into a container. Colours, fonts and
 * addresses are tables checked row by row. The skin name depends on the stored "skin" setting,
 * which is shared by the whole process, so the tests that write it remove it again. The button bar
 * uses the same setting for its selected background, and buttonsOf() reads the finished bar back
 * from the container.
 */
#include "uikit/NSUtil.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "uikit/Images.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The expected parts are whole numbers from 0 to 255, and what names the row when a check fails.
struct ColorCase {
    const char* what;
    QColor color;
    int r, g, b;
};

TEST(NSUtilColor, NamedColours)
{
    const ColorCase cases[] = {
        {"click", NSUtil::click(), 54, 75, 97},
        {"gold", NSUtil::gold(), 184, 151, 102},
        {"black", NSUtil::black(), 0, 0, 0},
        {"listview_item", NSUtil::listview_item(), 236, 236, 239},
        {"bluecolor", NSUtil::bluecolor(), 0, 0, 255},
        {"redcolor", NSUtil::redcolor(), 205, 0, 0},
        {"secondcolor", NSUtil::secondcolor(), 115, 115, 115},
        // Lower-case digits read the same.
        {"ececef", NSUtil::getColor("ececef"), 236, 236, 239},
        // Not hexadecimal, or missing: that component is 0.
        {"zz8000", NSUtil::getColor("zz8000"), 0, 128, 0},
        {"12", NSUtil::getColor("12"), 0x12, 0, 0},
    };
    for (const ColorCase& c : cases) {
        EXPECT_EQ(c.color.red(), c.r) << c.what;
        EXPECT_EQ(c.color.green(), c.g) << c.what;
        EXPECT_EQ(c.color.blue(), c.b) << c.what;
        // The text holds no alpha, so each colour must come out fully opaque.
        EXPECT_EQ(c.color.alphaF(), 1.0f) << c.what;
    }
}

TEST(NSUtilColor, ComponentsAreThePairsOver255)
{
    // Each pair of digits is one component: 36 is 3 * 16 + 6 = 54, 4B is 75 and 61 is 97. Dividing
    // by 255 gives the fraction that QColor returns.
    const QColor c = NSUtil::getColor("364B61");
    EXPECT_FLOAT_EQ(c.redF(), float(54 / 255.0));
    EXPECT_FLOAT_EQ(c.greenF(), float(75 / 255.0));
    EXPECT_FLOAT_EQ(c.blueF(), float(97 / 255.0));
}

TEST(NSUtilFont, SizesAndFamilies)
{
    // The helpers called without a family must follow the application's font, so its family is
    // read here and not written down.
    const QString appFamily = QApplication::font().family();
    struct {
        QFont font;
        int size;
        QString family;
    } cases[] = {
        {NSUtil::smallFont(), 13, appFamily},
        {NSUtil::normalFont(), 15, appFamily},
        {NSUtil::bigFont(), 17, appFamily},
        {NSUtil::normalFont("Noto Sans CJK SC"), 15, "Noto Sans CJK SC"},
        // A family the machine lacks is kept as asked.
        {NSUtil::bigFont("No Such Family"), 17, "No Such Family"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.font.pixelSize(), c.size);
        EXPECT_EQ(c.font.family(), c.family);
    }
    // The application's fallbacks stay behind a named family.
    EXPECT_GE(NSUtil::bigFont("No Such Family").families().size(), 1);
}

TEST(NSUtilEmail, WildcardRule)
{
    // The rule asks for an "@" with a "." somewhere after it and sets no demands on the text
    // around them. So "@." passes, while "first.last@example" does not.
    const struct {
        const char* text;
        bool email;
    } cases[] = {
        {"user@example.com", true},    {"@.", true},      {"a@b.", true},
        {"USER@EXAMPLE.COM", true},    {"a@b@c.d", true}, {"user@example", false},
        {"first.last@example", false},  // the only "." stands before the "@"
        {"example.com", false},        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSUtil::isEmailAddress(QString::fromUtf8(c.text)), c.email) << c.text;
}

// The stored setting outlives a test. TearDown() also runs after a failed assertion, so a leftover
// skin cannot change the names other tests expect.
class NSUtilSkin : public ::testing::Test {
protected:
    void TearDown() override { UserDefaults::standardUserDefaults()->removeObjectForKey("skin"); }
};

TEST_F(NSUtilSkin, SkinRule)
{
    auto* defaults = UserDefaults::standardUserDefaults();
    // Clears a value that may already be stored, so the default "orange" can be seen.
    defaults->removeObjectForKey("skin");
    EXPECT_EQ(NSUtil::skin(QString(), "logo_xx"), "logo_orange_xx");
    EXPECT_EQ(NSUtil::skin("blue", "logo_xx"), "logo_blue_xx");
    // Only the first five characters are searched.
    EXPECT_EQ(NSUtil::skin("blue", "abcdef_x"), "abcdef_x");
    // The first five characters, "a_b_c", hold two underscores and each becomes "_blue_". The
    // third underscore stands at index 5 and is left alone.
    EXPECT_EQ(NSUtil::skin("blue", "a_b_c_d"), "a_blue_b_blue_c_d");
    // A name shorter than five characters is searched as far as it goes.
    EXPECT_EQ(NSUtil::skin("blue", "a_"), "a_blue_");
    EXPECT_EQ(NSUtil::skin("blue", ""), "");

    defaults->setString("green", "skin");
    EXPECT_EQ(NSUtil::skin("", "logo_xx"), "logo_green_xx");
    // A skin passed in goes before the stored one: "green" is stored, yet "blue" gives
    // logo_blue_xx.
    EXPECT_EQ(NSUtil::skin("blue", "logo_xx"), "logo_blue_xx");
    defaults->setString("", "skin");
    EXPECT_EQ(NSUtil::skin("", "logo_xx"), "logo_orange_xx");
}

// Returns the container's subviews in order, from back to front. One that is not a Button fails
// the test and is entered as null, so the size still matches the number of subviews.
QList<Button*> buttonsOf(QWidget* container)
{
    QList<Button*> result;
    for (QWidget* w : View::subviews(container)) {
        auto* b = qobject_cast<Button*>(w);
        EXPECT_NE(b, nullptr);
        result.append(b);
    }
    return result;
}

TEST(NSUtilButtonBar, ButtonsShareTheWidthByTitleLength)
{
    QWidget container;
    View::setFrame(&container, {0, 0, 302, 48});
    container.show();
    QList<Button*> tapped;
    NSUtil::createBtns({"ab", "abcd"}, &container, [&tapped](Button* b) { tapped.append(b); });

    const QList<Button*> buttons = buttonsOf(&container);
    ASSERT_EQ(buttons.size(), 2);
    // One point is kept free at each side, leaving 302 - 2 = 300 for six letters, or 50 a letter.
    // The titles get 2 * 50 = 100 and 4 * 50 = 200, and the second starts at 1 + 100 = 101. The
    // height is 48 less 8 above and below.
    EXPECT_EQ(View::frame(buttons[0]), QRectF(1, 8, 100, 32));
    EXPECT_EQ(View::frame(buttons[1]), QRectF(101, 8, 200, 32));
    const QImage skinned = Images::named("logo_orange_xx").toImage();
    // If this picture were null, the comparison with the buttons' backgrounds could pass on two
    // empty images.
    ASSERT_FALSE(skinned.isNull());
    for (int i = 0; i < 2; ++i) {
        Button* b = buttons[i];
        EXPECT_EQ(b->title(Button::State::Normal), i == 0 ? "ab" : "abcd");
        EXPECT_EQ(b->buttonType(), Button::Type::Custom);
        EXPECT_EQ(b->titleColor(Button::State::Normal), QColor(Qt::black));
        EXPECT_EQ(b->titleColor(Button::State::Selected), QColor(Qt::white));
        EXPECT_EQ(b->backgroundImage(Button::State::Selected).toImage(), skinned);
        EXPECT_TRUE(b->backgroundImage(Button::State::Normal).isNull());
        EXPECT_FALSE(b->isSelected());
        EXPECT_EQ(View::tag(b), 0);
        EXPECT_EQ(b->titleFont().pixelSize(), 15);
        EXPECT_TRUE(b->adjustsFontSizeToFitWidth());
    }

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The callback receives the button that was clicked, and just once.
    EXPECT_EQ(tapped, QList<Button*>{buttons[1]});
}

TEST(NSUtilButtonBar, SkinFollowsTheStoredSetting)
{
    UserDefaults::standardUserDefaults()->setString("blue", "skin");
    QWidget container;
    View::setFrame(&container, {0, 0, 100, 40});
    NSUtil::createBtns({"甲"}, &container, nullptr, nullptr);
    // The setting is read while the bar is built, so it can go before the checks; the buttons keep
    // the blue picture.
    UserDefaults::standardUserDefaults()->removeObjectForKey("skin");
    const QList<Button*> buttons = buttonsOf(&container);
    ASSERT_EQ(buttons.size(), 1);
    // A single title takes the whole width, 100 - 2 = 98, and the height is 40 - 16 = 24.
    EXPECT_EQ(View::frame(buttons[0]), QRectF(1, 8, 98, 24));
    EXPECT_EQ(buttons[0]->backgroundImage(Button::State::Selected).toImage(), Images::named("logo_blue_xx").toImage());
}

TEST(NSUtilButtonBar, RebuildingLeavesOnlyTheNewSet)
{
    QWidget container;
    View::setFrame(&container, {0, 0, 302, 48});
    auto* own = new QLabel("own");
    View::addSubview(&container, own);
    QPointer<QLabel> ownAlive(own);

    NSUtil::createBtns({"ab", "abcd"}, &container, nullptr, nullptr);
    const QList<Button*> first = buttonsOf(&container);
    ASSERT_EQ(first.size(), 2);
    QPointer<Button> firstAlive(first[0]);
    // Building a bar first empties the container. The label is only taken out, not deleted, so the
    // test has to delete it at the end.
    EXPECT_EQ(View::superview(own), nullptr);

    // QAction has a ready trigger() slot and a signal to count, so the form with a receiver and a
    // slot can be tested without a class of its own.
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    NSUtil::createBtns({"供货", "求购", "全部"}, &container, &action, SLOT(trigger()));
    const QList<Button*> second = buttonsOf(&container);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[2]->title(Button::State::Normal), "全部");
    for (Button* b : second)
        EXPECT_EQ(View::frame(b).width(), 100);

    // The first bar's buttons are freed; a view the bar did not make is not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstAlive.isNull());
    EXPECT_FALSE(ownAlive.isNull());
    delete own;

    container.show();
    QTest::mouseClick(second[0], Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
}

TEST(NSUtilButtonBar, EmptyTitlesLeaveTheContainerEmpty)
{
    QWidget container;
    View::setFrame(&container, {0, 0, 302, 48});
    NSUtil::createBtns({"ab"}, &container, nullptr, nullptr);
    // Building with no titles still removes the button from the call before.
    NSUtil::createBtns({}, &container, nullptr, nullptr);
    EXPECT_TRUE(View::subviews(&container).isEmpty());

    // Titles that are all empty give buttons of no width instead of a division by zero.
    NSUtil::createBtns({"", ""}, &container, nullptr, nullptr);
    const QList<Button*> buttons = buttonsOf(&container);
    ASSERT_EQ(buttons.size(), 2);
    // The button ahead of it has no width, so the second one still starts at 1.
    EXPECT_EQ(View::frame(buttons[1]), QRectF(1, 8, 0, 32));
}

}  // namespace
