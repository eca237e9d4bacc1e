/*
 * Checks that picture names resolve to usable pixmaps at both scales, with or without the
 * extension, and that unknown names give a null pixmap. named() does the loading and exists() is
 * asked about the same names, so the two must agree. The list of names is what the first test
 * walks through; a picture added to the screens is covered once its name stands there.
 */
#include "uikit/Images.h"
#include "uikit/NSUtil.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Every picture name the screens use, as they write it.
const char* const kNames[] = {
    "A-2.png",
    "输入框.png",
    "Mycount.png",
    "input.png",
    "B-3.png",
    "C-1.png",
    "error.png",
    "key_Backround.png",
    "key_cell.png",
    "电话",
    "dialog_button_bg_pressed.png",
    "logo_orange_xx",
    "logo_blue_xx",
    "logo_green_xx",
    "check_off.png",
    "check_on.png",
    "arrow_down.png",
    "arrow_up.png",
};

// True as soon as one pixel is not fully transparent. A picture that loads but is blank, or has no
// pixels, gives false.
bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(Images, EveryNamedPictureAtBothScales)
{
    for (const char* raw : kNames) {
        const QString name = QString::fromUtf8(raw);
        // The scale is passed explicitly, so the result does not depend on the screen the test
        // runs on.
        const QPixmap one = Images::named(name, 1.0);
        const QPixmap two = Images::named(name, 2.0);
        ASSERT_FALSE(one.isNull()) << raw;
        ASSERT_FALSE(two.isNull()) << raw;
        EXPECT_EQ(one.devicePixelRatio(), 1.0) << raw;
        EXPECT_EQ(two.devicePixelRatio(), 2.0) << raw;
        // The same size in points, twice the pixels.
        EXPECT_EQ(two.size(), one.size() * 2) << raw;
        // The device-independent size is the pixel size divided by the ratio, so both scales take
        // up the same room in a layout.
        EXPECT_EQ(two.deviceIndependentSize(), QSizeF(one.size())) << raw;
        EXPECT_TRUE(hasInk(one.toImage())) << raw;
        EXPECT_TRUE(hasInk(two.toImage())) << raw;
        EXPECT_TRUE(Images::exists(name)) << raw;
    }
}

TEST(Images, NamesWithAndWithoutExtensionAgree)
{
    // A name without an extension finds the same picture as the name with ".png".
    EXPECT_EQ(Images::named("电话", 1.0).toImage(), Images::named("电话.png", 1.0).toImage());
    EXPECT_EQ(Images::named("A-2", 2.0).toImage(), Images::named("A-2.png", 2.0).toImage());
    // The 2x file is its own drawing, not the 1x one.
    EXPECT_NE(Images::named("电话", 1.0).toImage().size(), Images::named("电话", 2.0).toImage().size());
}

TEST(Images, SkinnedNamesResolve)
{
    for (const char* skin : {"orange", "blue", "green"})
        EXPECT_TRUE(Images::exists(NSUtil::skin(QString::fromLatin1(skin), "logo_xx"))) << skin;
}

TEST(Images, UnknownNamesGiveNothing)
{
    // Covers a missing file, names that carry a folder, and a known picture asked for with the
    // wrong extension.
    for (const char* name : {"", "nothing.png", "../images/A-2.png", "images/A-2", "A-2.jpg"}) {
        EXPECT_TRUE(Images::named(QString::fromUtf8(name), 1.0).isNull()) << name;
        EXPECT_FALSE(Images::exists(QString::fromUtf8(name))) << name;
    }
}

}  // namespace
