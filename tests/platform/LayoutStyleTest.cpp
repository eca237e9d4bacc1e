/*
 * Tests that LayoutStyle::apply() gives widgets built from a layout file the font size, weight and
 * text colour named there, and leaves the rest to inheritance. The order counts: the root gets its
 * font, the layout builds the widgets, and then apply() runs on the root of the tree. The looks
 * must hold as plain font and palette values that later code can replace.
 */
#include "platform/views/LayoutStyle.h"
#include "platform/views/Button.h"
#include "ui_LayoutStyleTestLayout.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

int pixelsOf(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

}  // namespace

TEST(LayoutStyle, WidgetsWearTheLooksTheirLayoutNames)
{
    QWidget root;
    QFont family = root.font();
    family.setFamily(QStringLiteral("Noto Sans CJK SC"));
    family.setPixelSize(16);
    root.setFont(family);
    Ui::LayoutStyleTestLayout ui;
    ui.setupUi(&root);
    LayoutStyle::apply(&root);

    EXPECT_EQ(ui.title->font().pixelSize(), 30);
    EXPECT_TRUE(ui.title->font().bold());
    EXPECT_EQ(ui.title->font().family(), family.family()) << "the family still comes from the parent";
    const QColor red(200, 30, 40);
    EXPECT_EQ(ui.title->palette().color(QPalette::WindowText), red);
    EXPECT_GT(pixelsOf(ui.title->grab().toImage(), red), 20) << "the text is painted in its colour";

    EXPECT_EQ(ui.plain->font().pixelSize(), 16) << "a widget naming nothing keeps what it inherits";
    EXPECT_FALSE(ui.plain->font().bold());
    EXPECT_EQ(pixelsOf(ui.plain->grab().toImage(), red), 0);

    EXPECT_EQ(ui.action->font().pixelSize(), 11);
    EXPECT_FALSE(ui.action->font().bold());

    // The looks are a start: code that sets a font later keeps it, also
    // once the widgets are shown and polished.
    QFont later = ui.title->font();
    later.setPixelSize(12);
    ui.title->setFont(later);
    root.show();
    root.ensurePolished();
    ui.title->ensurePolished();
    EXPECT_EQ(ui.title->font().pixelSize(), 12);
    // In Qt a style sheet wins over setFont() when a widget is polished, which would undo the 12
    // pixels set above. Empty sheets show that the looks were not applied that way.
    EXPECT_TRUE(root.styleSheet().isEmpty() && ui.title->styleSheet().isEmpty());
}
