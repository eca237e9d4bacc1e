// The stand-alone drop-down list.

#include "publishing/DropDownList.h"

#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/support/Wait.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(DropDownList, UnfoldsOnATouchAndFoldsWithAChoice)
{
    QWidget host;
    host.resize(320, 480);
    auto* other = new QWidget;
    View::addSubview(&host, other);
    auto* list = new DropDownList(QRectF(0, 0, 200, 30));
    View::insertSubview(&host, list, 0);
    // Adding the other widget again puts it in front of the list, so finding the list last after
    // the touch shows that unfolding raised it.
    View::addSubview(&host, other);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(View::frame(list), QRectF(0, 0, 200, 30));
    EXPECT_EQ(View::frame(list->textField()), QRectF(0, 0, 200, 30));
    // The rows sit one point inside the unfolded frame: x 1, y 30 + 1, width 200 - 2, and height
    // 150 - 31 - 1 = 118.
    EXPECT_EQ(View::frame(list->listView()), QRectF(1, 31, 198, 118));
    EXPECT_TRUE(View::isHidden(list->listView()));
    EXPECT_FALSE(list->showList());
    EXPECT_EQ(list->list(), (QStringList{"1", "2", "3", "4"}));

    QTest::mouseClick(list->textField(), Qt::LeftButton);
    EXPECT_TRUE(list->showList());
    EXPECT_EQ(View::frame(list), QRectF(0, 0, 200, 150));
    EXPECT_FALSE(View::isHidden(list->listView()));
    EXPECT_EQ(View::subviews(&host).last(), list);
    EXPECT_EQ(list->listView()->rectForRowAtIndexPath(IndexPath::indexPathForRow(2)), QRectF(0, 60, 198, 30));

    // Touching the field again leaves it unfolded.
    QTest::mouseClick(list->textField(), Qt::LeftButton);
    EXPECT_TRUE(list->showList());

    // Choosing "3" (the third row).
    QTest::mouseClick(list->listView(), Qt::LeftButton, {}, QPoint(99, 75));
    WAIT_EQ(list->textField()->text(), QStringLiteral("3"));
    EXPECT_FALSE(list->showList());
    EXPECT_EQ(View::frame(list), QRectF(0, 0, 200, 30));
    EXPECT_TRUE(View::isHidden(list->listView()));
}

}  // namespace
