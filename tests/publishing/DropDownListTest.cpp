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
    // The list starts beneath its sibling, so being the last subview after the touch shows that
    // unfolding brings it to the front.
    View::insertSubview(&host, list, 0);
    View::addSubview(&host, other);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(View::frame(list), QRectF(0, 0, 200, 30));
    EXPECT_EQ(View::frame(list->textField()), QRectF(0, 0, 200, 30));
    // The list view keeps a 1-point margin inside the unfolded area below the field: 31 to 149 of
    // 150 in height, 1 to 199 of 200 in width.
    EXPECT_EQ(View::frame(list->listView()), QRectF(1, 31, 198, 118));
    EXPECT_TRUE(View::isHidden(list->listView()));
    EXPECT_FALSE(list->showList());
    EXPECT_EQ(list->list(), (QStringList{"1", "2", "3", "4"}));

    QTest::mouseClick(list->textField(), Qt::LeftButton);
    EXPECT_TRUE(list->showList());
    // The height grows from 30 to 150, the field plus four times its height.
    EXPECT_EQ(View::frame(list), QRectF(0, 0, 200, 150));
    EXPECT_FALSE(View::isHidden(list->listView()));
    EXPECT_EQ(View::subviews(&host).last(), list);
    // Rows are counted from 0 and are 30 high, so row 2 starts at 60.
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

namespace {

// From the keyboard alone: Down unfolds and moves, Return takes the row,
// Escape folds, and Tab stays on the field while the list is unfolded.
TEST(DropDownList, WorksFromTheKeyboard)
{
    QWidget host;
    host.resize(320, 480);
    auto* list = new DropDownList(QRectF(0, 0, 200, 30));
    View::addSubview(&host, list);
    auto* after = new QLineEdit;
    // Starts at 200, below the 150 the unfolded list reaches, so the two never overlap.
    View::setFrame(after, QRectF(0, 200, 200, 30));
    View::addSubview(&host, after);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QLineEdit* field = list->textField();
    field->setFocus(Qt::TabFocusReason);
    WAIT_UNTIL(field->hasFocus());

    // Keys go to the field throughout, even while they move the list's selection. The first Down
    // both unfolds the list and selects row 0.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(list->showList());
    EXPECT_EQ(list->listView()->indexPathForSelectedRow().row, 0);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    // From row 0, two Downs and one Up end on row 1, whose text is "2".
    EXPECT_EQ(list->listView()->indexPathForSelectedRow().row, 1);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus()) << "Tab left the unfolded list";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "2");
    EXPECT_FALSE(list->showList());

    // Unfolds again so that Escape can be told from Return: it folds the list and leaves the
    // chosen text alone.
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(list->showList());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(list->showList());
    EXPECT_EQ(field->text(), "2");
    // Folded, Tab moves on as anywhere else.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

}  // namespace
