/*
 * Checks the helpers that give Qt widgets a superview and subview model: ordering, moving between
 * parents, hiding, fractional frames, tags, backgrounds, touch-through and ending of editing. The
 * tests set something through a helper, then compare what the helper reports with what Qt itself
 * does, such as which widget is hit at a point or whether it is visible. Much of this guards
 * places where plain Qt behaves differently, for example a widget without a parent becoming a
 * window of its own.
 */
#include "platform/views/View.h"
#include "platform/windows/Window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Names of the direct subviews from back to front, joined by commas, so a whole stacking order can
// be compared as one string.
QString order(const QWidget* parent)
{
    QStringList names;
    for (QWidget* w : View::subviews(parent))
        names << w->objectName();
    return names.join(QLatin1Char(','));
}

// With a null parent the result belongs to nobody until it is added to a view, so the caller must
// see to its deletion.
QWidget* named(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Qt lists hidden top-level widgets too, so these are filtered out; what remains is what the user
// would see as windows.
QList<QWidget*> visibleTopLevels()
{
    QList<QWidget*> result;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            result << w;
    return result;
}

}  // namespace

// Every reordering helper, run one after another on the same parent; the
// subview order and Qt's own stacking (what is hit at a point) must agree.
TEST(View, SubviewOrderFollowsEveryHelper)
{
    Window window;
    // Declared after the window, so it is destroyed first and leaves the window's child list. In
    // the other order the window would try to delete an object on the stack.
    QWidget root(&window);
    View::setFrame(&root, QRectF(0, 0, 320, 480));
    QWidget* a = named(nullptr, "a");
    QWidget* b = named(nullptr, "b");
    QWidget* c = named(nullptr, "c");
    QWidget* d = named(nullptr, "d");
    // The other three end as children of the root and are deleted with it.
    std::unique_ptr<QWidget> ownD(d);  // d is detached at the end
    // All four get the same rectangle, so the point (50, 50) lies in each of them and the hit
    // depends on stacking alone.
    for (QWidget* w : {a, b, c, d})
        View::setFrame(w, QRectF(0, 0, 100, 100));

    struct Step {
        const char* what;
        std::function<void()> run;
        const char* expected;
    };
    // Each step starts from the order the one before it left, so steps cannot be moved or dropped
    // without working out the later results again. Indexes count from the back. Exchanging 2 and 1
    // turns c,d,b,a into c,b,d,a; index 4 does not exist among four views and changes nothing.
    // Insertion positions are clamped instead: 99 means the front and -3 the back.
    const Step steps[] = {
        {"add three",
         [&] {
             View::addSubview(&root, a);
             View::addSubview(&root, b);
             View::addSubview(&root, c);
         },
         "a,b,c"},
        {"insert at 1", [&] { View::insertSubview(&root, d, 1); }, "a,d,b,c"},
        {"exchange 0 and 3", [&] { View::exchangeSubviews(&root, 0, 3); }, "c,d,b,a"},
        {"exchange neighbours reversed", [&] { View::exchangeSubviews(&root, 2, 1); }, "c,b,d,a"},
        {"exchange out of range", [&] { View::exchangeSubviews(&root, 0, 4); }, "c,b,d,a"},
        {"bring to front", [&] { View::bringSubviewToFront(&root, b); }, "c,d,a,b"},
        {"send to back", [&] { View::sendSubviewToBack(&root, a); }, "a,c,d,b"},
        {"re-add moves to front", [&] { View::addSubview(&root, c); }, "a,d,b,c"},
        {"insert beyond the end", [&] { View::insertSubview(&root, a, 99); }, "d,b,c,a"},
        {"insert before the start", [&] { View::insertSubview(&root, a, -3); }, "a,d,b,c"},
        {"remove", [&] { View::removeFromSuperview(d); }, "a,b,c"},
        {"add into own subview refused", [&] { View::addSubview(a, &root); }, "a,b,c"},
    };
    window.show();
    for (const Step& step : steps) {
        step.run();
        // The helper's own order is checked first, then Qt's hit test. A reordering that updated
        // only one of the two would fail here.
        EXPECT_EQ(order(&root), QLatin1String(step.expected)) << step.what;
        // The front-most subview is the one a touch at a shared point reaches.
        EXPECT_EQ(root.childAt(50, 50), View::subviews(&root).last()) << step.what;
    }
    EXPECT_EQ(View::superview(d), nullptr);
    // The refused step would have put the root inside its own subview, making a loop in the tree.
    EXPECT_EQ(View::superview(a), &root);
}

TEST(View, AddingToAnotherParentTakesItFromTheOld)
{
    QWidget first, second;
    QWidget* v = named(&first, "v");
    View::addSubview(&second, v);
    EXPECT_TRUE(View::subviews(&first).isEmpty());
    EXPECT_EQ(order(&second), QLatin1String("v"));
}

TEST(View, RemovedViewIsNeverAWindowOnScreenAndCanReturn)
{
    Window window;
    window.show();
    // Taken before the panel exists and compared after each change; a detached panel that popped
    // up as a window would make the lists differ.
    const QList<QWidget*> before = visibleTopLevels();
    QWidget* panel = named(&window, "panel");
    auto* field = new QLineEdit(panel);
    panel->show();
    View::setFrame(panel, QRectF(10, 20, 100, 50));
    // Removing a view must not delete it, and the guarded pointer would show if it did.
    QPointer<QWidget> guard(panel);

    View::removeFromSuperview(panel);
    // Lets queued events run, so that a delayed deletion or show would have happened before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(guard.isNull());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(visibleTopLevels(), before);
    // Asking a detached view to show itself only records the wish.
    View::setHidden(panel, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(visibleTopLevels(), before);

    View::addSubview(&window, panel);
    // The wish recorded while the panel was detached takes effect now. The field inside comes back
    // with it, and the frame is the one set before the removal.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(View::frame(panel), QRectF(10, 20, 100, 50));
}

TEST(View, HiddenFlagSurvivesMovingBetweenSuperviews)
{
    Window window;
    QWidget* left = named(&window, "left");
    QWidget* right = named(&window, "right");
    window.show();
    auto* v = new QWidget;
    // Qt itself counts a widget that has not been shown as hidden, so the helper has to tell "not
    // shown yet" from "hidden on purpose".
    EXPECT_FALSE(View::isHidden(v)) << "a fresh view is not hidden";

    View::setHidden(v, true);
    // Adding a view normally makes it visible. The flag set while it had no superview must win
    // over that.
    View::addSubview(left, v);
    EXPECT_TRUE(View::isHidden(v));
    EXPECT_FALSE(v->isVisible());
    View::removeFromSuperview(v);
    EXPECT_TRUE(View::isHidden(v));
    View::addSubview(right, v);
    EXPECT_TRUE(View::isHidden(v));
    EXPECT_FALSE(v->isVisible());

    View::setHidden(v, false);
    // The superview is on screen, so clearing the flag shows the view at once.
    EXPECT_TRUE(v->isVisible());
    View::removeFromSuperview(v);
    // Without a superview the view is not on screen, but the flag speaks of the owner's wish, not
    // of current visibility.
    EXPECT_FALSE(View::isHidden(v));
    View::addSubview(left, v);
    EXPECT_TRUE(v->isVisible());
    // A child made in code and not shown yet appears with its superview.
    auto* later = new QWidget(left);
    EXPECT_FALSE(View::isHidden(later));
}

TEST(View, FrameRoundTripAndCenter)
{
    QWidget parent;
    QWidget v(&parent);
    // Covers whole numbers, fractions, a negative origin with no width, and a height that rounds
    // to zero.
    const QRectF frames[] = {{10, 20, 30, 40}, {10.25, 20.5, 30.75, 40.4}, {-5.5, -7, 0, 0.4}, {0, 0, 320, 480}};
    for (const QRectF& f : frames) {
        View::setFrame(&v, f);
        EXPECT_EQ(View::frame(&v), f);
        EXPECT_EQ(View::bounds(&v), QRectF(0, 0, f.width(), f.height()));
        EXPECT_EQ(View::center(&v), f.center());
        // Widgets hold whole numbers, so the exact frame has to be kept apart from the geometry.
        // The second frame gives 10, 21, 31, 40 in Qt while the helper still returns 10.25, 20.5,
        // 30.75, 40.4.
        EXPECT_EQ(v.geometry(), QRect(qRound(f.x()), qRound(f.y()), qRound(f.width()), qRound(f.height())));
    }
    View::setFrame(&v, QRectF(10, 20, 30, 40));
    View::setCenter(&v, QPointF(100, 100));
    // The size stays and the origin moves by half of it: 100 - 15 = 85 and 100 - 20 = 80.
    EXPECT_EQ(View::frame(&v), QRectF(85, 80, 30, 40));
    // Moved by Qt itself: the frame follows the widget.
    v.move(3, 4);
    // The remembered frame no longer matches the widget's geometry after this move, so the
    // geometry has to win over the stale value.
    EXPECT_EQ(View::frame(&v), QRectF(3, 4, 30, 40));
}

TEST(View, ViewWithTagSearchesDepthFirstBackMostFirst)
{
    QWidget root;
    QWidget* first = named(&root, "first");
    QWidget* inner = named(first, "inner");
    QWidget* second = named(&root, "second");
    View::setTag(inner, 5);
    View::setTag(second, 5);
    View::setTag(first, 7);
    EXPECT_EQ(View::tag(&root), 0);
    // Two views carry tag 5. The inner one is found because the whole subtree of the back-most
    // child is searched before its sibling, although the sibling lies higher in the tree.
    EXPECT_EQ(View::viewWithTag(&root, 5), inner);
    EXPECT_EQ(View::viewWithTag(&root, 7), first);
    // Zero is the tag of a view that was given none, and the search includes the view it starts
    // from, so the root matches itself.
    EXPECT_EQ(View::viewWithTag(&root, 0), &root);
    EXPECT_EQ(View::viewWithTag(&root, 9), nullptr);
}

TEST(View, BackgroundColourAndPatternArePaintedAndNotInherited)
{
    QWidget v;
    v.resize(40, 40);
    auto* child = new QWidget(&v);
    child->setGeometry(20, 20, 20, 20);
    // The child fills itself from its own palette. If the parent's colour were handed down through
    // the palette, this square would turn red too.
    child->setAutoFillBackground(true);

    View::setBackgroundColor(&v, QColor(255, 0, 0));
    QImage img = v.grab().toImage();
    // Read at points, whatever the device pixel ratio.
    const auto at = [&img](int x, int y) {
        // The grabbed image is in device pixels. At a ratio of 2 the point (5, 5) is read at pixel
        // (10, 10).
        const qreal dpr = img.devicePixelRatio();
        return img.pixelColor(int(x * dpr), int(y * dpr));
    };
    EXPECT_EQ(at(5, 5), QColor(255, 0, 0));
    EXPECT_NE(at(30, 30), QColor(255, 0, 0)) << "a subview keeps its own background";
    EXPECT_EQ(View::backgroundColor(&v), QColor(255, 0, 0));

    QPixmap tile(2, 1);
    {
        tile.fill(Qt::blue);
        QPainter p(&tile);
        p.fillRect(1, 0, 1, 1, Qt::green);
    }
    View::setBackgroundPattern(&v, tile);
    img = v.grab().toImage();
    // The tile is two pixels wide, blue then green, so even x is blue and odd x green. Six columns
    // cover three repeats and show that it is tiled, not stretched.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(at(x, 3), x % 2 ? QColor(Qt::green) : QColor(Qt::blue)) << x;

    View::setBackgroundColor(&v, Qt::transparent);
    EXPECT_EQ(View::backgroundColor(&v), QColor(Qt::transparent));
    img = v.grab().toImage();
    // Setting a colour, even a transparent one, must also drop the earlier pattern.
    EXPECT_NE(at(0, 3), QColor(Qt::blue));
    EXPECT_NE(at(1, 3), QColor(Qt::green));
}

TEST(View, ViewWithoutUserInteractionLetsTouchesThrough)
{
    Window window;
    auto* button = new QPushButton(&window);
    button->setGeometry(0, 0, 100, 100);
    // Made after the button, so it lies above it and covers it fully.
    auto* cover = new QWidget(&window);
    cover->setGeometry(0, 0, 100, 100);
    auto* inner = new QWidget(cover);
    inner->setGeometry(0, 0, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(button, &QPushButton::clicked);

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    // An unhandled click goes from the inner view to its parents, not to a sibling below, so the
    // button gets nothing yet.
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(View::isUserInteractionEnabled(cover));

    // Switched off on the cover alone, yet the inner view must let the click through as well, or
    // it would still be hit.
    View::setUserInteractionEnabled(cover, false);
    EXPECT_FALSE(View::isUserInteractionEnabled(cover));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(View, EndEditingTakesFocusOnlyInsideRoot)
{
    Window window;
    QWidget* form = named(&window, "form");
    auto* inside = new QLineEdit(form);
    auto* outside = new QLineEdit(&window);
    // Moved clear of the form at the top, so that the two fields do not overlap.
    outside->move(0, 100);
    window.show();
    window.activateWindow();
    // A field has focus only while its window is active, so the checks below would mean nothing
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    outside->setFocus();
    // The focus is outside the form, so the call must leave it where it is.
    View::endEditing(form);
    EXPECT_TRUE(outside->hasFocus());

    inside->setFocus();
    ASSERT_TRUE(inside->hasFocus());
    View::endEditing(form);
    EXPECT_FALSE(inside->hasFocus());
}
