/*
 * Checks how Hierarchy moves a widget among its siblings and reports its place there. Siblings
 * builds a parent with three children, and order() turns their stacking into a short string, so an
 * operation can be compared with an expected string. The remaining tests cover index and end
 * queries, and widgets that have no superview, for which the operations must do nothing.
 */
#include "uikit/Hierarchy.h"
#include "platform/views/View.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The children are added in turn, so the order starts as "abc" with the back-most first. They
// belong to root, which deletes them with itself.
struct Siblings {
    QWidget root;
    QWidget* a = new QWidget;
    QWidget* b = new QWidget;
    QWidget* c = new QWidget;
    Siblings()
    {
        for (QWidget* w : {a, b, c})
            View::addSubview(&root, w);
    }
    QString order() const
    {
        QString s;
        // A widget that is none of the three shows up as '?', so an unexpected child makes the
        // comparison fail.
        for (QWidget* w : View::subviews(&root))
            s += w == a ? u'a' : w == b ? u'b' : w == c ? u'c' : u'?';
        return s;
    }
};

// The expected string is read from back to front: "bca" means that a is now in front.
struct OrderCase {
    const char* what;
    std::function<void(Siblings&)> op;
    const char* expected;
};

TEST(Hierarchy, ReorderingAmongSiblings)
{
    const OrderCase cases[] = {
        {"bringToFront back-most", [](Siblings& s) { Hierarchy::bringToFront(s.a); }, "bca"},
        {"bringToFront front-most", [](Siblings& s) { Hierarchy::bringToFront(s.c); }, "abc"},
        {"sentToBack", [](Siblings& s) { Hierarchy::sentToBack(s.c); }, "cab"},
        {"bringOneLevelUp", [](Siblings& s) { Hierarchy::bringOneLevelUp(s.a); }, "bac"},
        {"bringOneLevelUp front-most", [](Siblings& s) { Hierarchy::bringOneLevelUp(s.c); }, "abc"},
        {"sendOneLevelDown", [](Siblings& s) { Hierarchy::sendOneLevelDown(s.c); }, "acb"},
        {"sendOneLevelDown back-most", [](Siblings& s) { Hierarchy::sendOneLevelDown(s.a); }, "abc"},
        {"swapDepthsWithView", [](Siblings& s) { Hierarchy::swapDepthsWithView(s.a, s.c); }, "cba"},
        {"swap with itself", [](Siblings& s) { Hierarchy::swapDepthsWithView(s.b, s.b); }, "abc"},
        {"swap with a stranger",
         [](Siblings& s) {
             // The other view has a different superview, so there is no common order to swap in
             // and a must stay where it was.
             QWidget other;
             auto* stranger = new QWidget;
             View::addSubview(&other, stranger);
             Hierarchy::swapDepthsWithView(s.a, stranger);
         },
         "abc"},
        {"swap with nothing", [](Siblings& s) { Hierarchy::swapDepthsWithView(s.a, nullptr); }, "abc"},
    };
    for (const OrderCase& c : cases) {
        // A new set for each row, so each operation starts from "abc".
        Siblings s;
        c.op(s);
        EXPECT_EQ(s.order(), QString::fromLatin1(c.expected)) << c.what;
    }
}

TEST(Hierarchy, IndexAndEnds)
{
    Siblings s;
    EXPECT_EQ(Hierarchy::getSubviewIndex(s.a), 0);
    EXPECT_EQ(Hierarchy::getSubviewIndex(s.c), 2);
    EXPECT_TRUE(Hierarchy::isAtBack(s.a));
    EXPECT_FALSE(Hierarchy::isInFront(s.a));
    EXPECT_TRUE(Hierarchy::isInFront(s.c));
    EXPECT_FALSE(Hierarchy::isAtBack(s.b));
    EXPECT_FALSE(Hierarchy::isInFront(s.b));
    // One level up from index 1 puts b at 2 and in front, with c moving down to 1.
    Hierarchy::bringOneLevelUp(s.b);
    EXPECT_EQ(Hierarchy::getSubviewIndex(s.b), 2);
    EXPECT_TRUE(Hierarchy::isInFront(s.b));
}

TEST(Hierarchy, AViewWithoutSuperviewStaysAsItIs)
{
    auto lone = std::make_unique<QWidget>();
    auto* inner = new QWidget(lone.get());
    // Without a superview there is no index, and the view counts as neither in front nor at the
    // back.
    EXPECT_EQ(Hierarchy::getSubviewIndex(lone.get()), -1);
    EXPECT_FALSE(Hierarchy::isInFront(lone.get()));
    EXPECT_FALSE(Hierarchy::isAtBack(lone.get()));
    for (auto op :
         {Hierarchy::bringToFront, Hierarchy::sentToBack, Hierarchy::bringOneLevelUp, Hierarchy::sendOneLevelDown})
        op(lone.get());
    // A parent and its own child are not siblings, so the swap must leave the tree alone.
    Hierarchy::swapDepthsWithView(lone.get(), inner);
    EXPECT_EQ(View::superview(lone.get()), nullptr);
    EXPECT_EQ(View::subviews(lone.get()), QList<QWidget*>{inner});
}

}  // namespace
