/*
 * Checks the Addtions helpers on real widget trees: reading and moving frames, positions on the
 * screen with scrolling counted in, searches by class up and down the tree, removal of children,
 * text insertion, and images delivered by tag. Frame changes and insertions are tables whose rows
 * each run on a new widget, so no row sees the result of another. The other tests build a small
 * tree, act on it step by step and compare positions, order or pictures after each step.
 */
#include "uikit/Addtions.h"
#include "platform/views/Button.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Makes a widget, gives it its frame and puts it in front of parent's existing subviews. The
// caller gets a plain pointer; the parent owns the widget until it is taken out.
QWidget* child(QWidget* parent, const QRectF& frame)
{
    auto* w = new QWidget;
    View::setFrame(w, frame);
    View::addSubview(parent, w);
    return w;
}

// Holds the whole expected frame rather than one value, so a setter that disturbs another part is
// caught too.
struct FrameCase {
    const char* what;
    std::function<void(QWidget*)> change;
    QRectF expected;
};

TEST(AddtionsFrame, SettersChangeOnlyTheNamedPart)
{
    // Its right edge is 40, its bottom 60 and its centre (25, 40). The edge and centre setters
    // move the view and keep its size: setRight(100) gives x = 100 - 30 = 70, and setCenterX(100)
    // gives x = 100 - 15 = 85.
    const QRectF start(10, 20, 30, 40);
    const FrameCase cases[] = {
        {"setLeft", [](QWidget* v) { Addtions::setLeft(v, 5); }, {5, 20, 30, 40}},
        {"setTop", [](QWidget* v) { Addtions::setTop(v, 7); }, {10, 7, 30, 40}},
        {"setRight", [](QWidget* v) { Addtions::setRight(v, 100); }, {70, 20, 30, 40}},
        {"setBottom", [](QWidget* v) { Addtions::setBottom(v, 100); }, {10, 60, 30, 40}},
        {"setWidth", [](QWidget* v) { Addtions::setWidth(v, 12.5); }, {10, 20, 12.5, 40}},
        {"setHeight", [](QWidget* v) { Addtions::setHeight(v, 3); }, {10, 20, 30, 3}},
        {"setCenterX", [](QWidget* v) { Addtions::setCenterX(v, 100); }, {85, 20, 30, 40}},
        {"setCenterY", [](QWidget* v) { Addtions::setCenterY(v, 100); }, {10, 80, 30, 40}},
        {"setOrigin",
         [](QWidget* v) {
             Addtions::setOrigin(v, {1, 2});
         },
         {1, 2, 30, 40}},
        {"setSize",
         [](QWidget* v) {
             Addtions::setSize(v, {3, 4});
         },
         {10, 20, 3, 4}},
    };
    QWidget root;
    View::setFrame(&root, {0, 0, 320, 480});
    for (const FrameCase& c : cases) {
        QWidget* v = child(&root, start);
        c.change(v);
        EXPECT_EQ(View::frame(v), c.expected) << c.what;
    }
}

TEST(AddtionsFrame, GettersReadTheFrame)
{
    QWidget root;
    QWidget* v = child(&root, {10, 20, 30, 40});
    EXPECT_EQ(Addtions::left(v), 10);
    EXPECT_EQ(Addtions::top(v), 20);
    // The far edges are sums with no pixel taken off: 10 + 30 = 40 and 20 + 40 = 60.
    // QRect::right() would give one less.
    EXPECT_EQ(Addtions::right(v), 40);
    EXPECT_EQ(Addtions::bottom(v), 60);
    EXPECT_EQ(Addtions::width(v), 30);
    EXPECT_EQ(Addtions::height(v), 40);
    EXPECT_EQ(Addtions::centerX(v), 25);
    EXPECT_EQ(Addtions::centerY(v), 40);
    EXPECT_EQ(Addtions::origin(v), QPointF(10, 20));
    EXPECT_EQ(Addtions::size(v), QSizeF(30, 40));
}

TEST(AddtionsScreen, ScrolledContentIsShownAboveItsPlace)
{
    QWidget root;
    View::setFrame(&root, {0, 0, 320, 480});
    auto* scroll = new ScrollView;
    View::setFrame(scroll, {5, 50, 320, 300});
    View::addSubview(&root, scroll);
    scroll->setContentSize({320, 1000});
    QWidget* v = child(scroll, {7, 10, 100, 20});
    root.show();

    // The offsets differ between x and y, so mixed-up axes would show. The ttScreen values add up
    // the frame origins, 10 + 50 = 60 and 7 + 5 = 12. The screenView values also take off the
    // scrolling: 60 - 30 = 30 and 12 - 4 = 8.
    scroll->setContentOffset({4, 30});
    EXPECT_EQ(Addtions::ttScreenY(v), 60);
    EXPECT_EQ(Addtions::screenViewY(v), 30);
    EXPECT_EQ(Addtions::ttScreenX(v), 12);
    EXPECT_EQ(Addtions::screenViewX(v), 8);
    EXPECT_EQ(Addtions::screenFrame(v), QRectF(8, 30, 100, 20));
    // Where the view is really drawn in the root agrees.
    EXPECT_EQ(v->mapTo(&root, QPoint(0, 0)), QPoint(8, 30));

    // The scroll view's own position does not depend on its content offset.
    EXPECT_EQ(Addtions::screenViewY(scroll), 20);
    // ttScreenY leaves scrolling out and stays at the frame's 50. screenViewY, just above, takes
    // off the scroll view's own offset too: 50 - 30 = 20.
    EXPECT_EQ(Addtions::ttScreenY(scroll), 50);

    // Frames inside the scroll view are places on the content plane.
    EXPECT_EQ(Addtions::top(v), 10);
    // The bottom is set on the content plane, so the top becomes 100 - 20 = 80 whatever the
    // offset. On the screen that is 80 + 50 - 30 = 100.
    Addtions::setBottom(v, 100);
    EXPECT_EQ(Addtions::top(v), 80);
    EXPECT_EQ(Addtions::screenViewY(v), 100);
    EXPECT_EQ(v->mapTo(&root, QPoint(0, 0)), QPoint(8, 100));
}

TEST(AddtionsTree, AncestorOrSelfWithClass)
{
    QWidget root;
    auto* scroll = new ScrollView;
    View::addSubview(&root, scroll);
    auto* label = new QLabel;
    View::addSubview(scroll, label);

    // The search starts at the view itself and climbs through its superviews, so the nearest match
    // wins. When the top is reached without one, the result is null.
    EXPECT_EQ(Addtions::ancestorOrSelfWithClass(label, &ScrollView::staticMetaObject), scroll);
    EXPECT_EQ(Addtions::ancestorOrSelfWithClass(label, &QLabel::staticMetaObject), label);
    // A base class matches its subclasses.
    EXPECT_EQ(Addtions::ancestorOrSelfWithClass(label, &QFrame::staticMetaObject), label);
    EXPECT_EQ(Addtions::ancestorOrSelfWithClass(label, &QTextEdit::staticMetaObject), nullptr);
}

TEST(AddtionsTree, DescendantOrSelfSearchesBackToFrontDepthFirst)
{
    QWidget root;
    QWidget* first = child(&root, {});
    auto* deep = new QLabel;
    View::addSubview(first, deep);
    auto* direct = new QLabel;
    View::addSubview(&root, direct);

    // The search finishes the whole branch of first before it looks at the next sibling. So deep
    // is found before direct, although direct lies nearer to the root.
    EXPECT_EQ(Addtions::descendantOrSelfWithClass(&root, &QLabel::staticMetaObject), deep);
    // The start widget is tested before its children, so the root matches itself here.
    EXPECT_EQ(Addtions::descendantOrSelfWithClass(&root, &QWidget::staticMetaObject), &root);
    EXPECT_EQ(Addtions::descendantOrSelfWithClass(&root, &QTextEdit::staticMetaObject), nullptr);
    // After reordering the direct match is met first.
    View::bringSubviewToFront(&root, first);
    EXPECT_EQ(Addtions::descendantOrSelfWithClass(&root, &QLabel::staticMetaObject), direct);
}

// Records the order in which children leave a widget.
class RemovalLog : public QObject {
public:
    QList<QObject*> removed;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Only the pointer is stored and it is never followed, because a child may already be
        // partly destroyed when this event arrives.
        if (e->type() == QEvent::ChildRemoved)
            removed.append(static_cast<QChildEvent*>(e)->child());
        // False lets the event go on to the widget, so watching does not change the removal.
        return false;
    }
};

TEST(AddtionsTree, RemoveAllSubviewsTakesFrontMostFirstWithoutDeleting)
{
    QWidget root;
    // Removing from a widget without children must be harmless.
    Addtions::removeAllSubviews(&root);
    EXPECT_TRUE(View::subviews(&root).isEmpty());

    QWidget* a = child(&root, {});
    QWidget* b = child(&root, {});
    QWidget* c = child(&root, {});
    // After the removal nobody else owns the three widgets. These pointers also go before root
    // does, so the one added again below is not deleted twice.
    std::unique_ptr<QWidget> keepA(a), keepB(b), keepC(c);
    RemovalLog log;
    root.installEventFilter(&log);

    Addtions::removeAllSubviews(&root);
    EXPECT_TRUE(View::subviews(&root).isEmpty());
    // The widgets were added as a, b, c, so the front-most, c, leaves first.
    EXPECT_EQ(log.removed, (QList<QObject*>{c, b, a}));
    // Still usable: it can be added again.
    View::addSubview(&root, b);
    EXPECT_EQ(View::subviews(&root), QList<QWidget*>{b});
    root.removeEventFilter(&log);
}

// Positions count characters of the text, and selEnd is where the caret stands, so it may be
// smaller than selStart. The expected caret is the lower of the two plus the length of the
// insertion: for 3 and 1 with "X" that is 1 + 1 = 2.
struct InsertCase {
    QString text;
    int selStart, selEnd;
    QString insert;
    QString expected;
    int caret;
};

// A template, because QTextEdit and QPlainTextEdit offer the same text functions but share no base
// class that declares them.
template <typename Edit> void runInsertCases()
{
    const InsertCase cases[] = {
        {"abcd", 1, 3, "X", "aXd", 2},
        {"abcd", 3, 1, "X", "aXd", 2},  // selection made backwards
        {"abcd", 4, 4, "药材", "abcd药材", 6},  // caret at the end, nothing selected
        {"", 0, 0, "X", "X", 1},
        {"abcd", 0, 4, "", "", 0},
    };
    for (const InsertCase& c : cases) {
        Edit edit;
        edit.setPlainText(c.text);
        QTextCursor cursor = edit.textCursor();
        // The first call moves anchor and caret together; with KeepAnchor the second moves the
        // caret alone, which makes the selection. textCursor() hands out a copy, so nothing
        // changes in the edit until setTextCursor().
        cursor.setPosition(c.selStart);
        cursor.setPosition(c.selEnd, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);

        Addtions::insertString(&edit, c.insert);
        EXPECT_EQ(edit.toPlainText(), c.expected) << c.text.toStdString() << " " << c.selStart;
        EXPECT_EQ(edit.textCursor().position(), c.caret);
        EXPECT_FALSE(edit.textCursor().hasSelection());
    }
}

TEST(AddtionsText, InsertStringReplacesTheSelection)
{
    runInsertCases<QTextEdit>();
    runInsertCases<QPlainTextEdit>();
}

TEST(AddtionsText, InsertStringKeepsTheScrollPosition)
{
    QTextEdit edit;
    edit.resize(200, 60);
    QString text;
    // Fifty lines are far taller than the 60 pixels of the edit, so there is something to scroll.
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("第%1行\n").arg(i);
    edit.setPlainText(text);
    edit.show();
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum() / 2);
    const int before = edit.verticalScrollBar()->value();
    // At 0 a jump to the top could not be told from an unchanged position.
    ASSERT_GT(before, 0);
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(text.indexOf(QStringLiteral("第25行")));
    edit.setTextCursor(cursor);
    // Setting the cursor may scroll the edit to show the caret, so the position is put back before
    // the insertion is tried.
    edit.verticalScrollBar()->setValue(before);

    Addtions::insertString(&edit, QStringLiteral("X"));
    EXPECT_EQ(edit.verticalScrollBar()->value(), before);
    EXPECT_TRUE(edit.toPlainText().contains(QStringLiteral("X第25行")));
}

TEST(AddtionsImage, ImageDidLoadOnlyForTheMatchingTag)
{
    QPixmap picture(4, 4);
    picture.fill(Qt::red);

    Button button;
    View::setTag(&button, 7);
    // The picture carries its tag as text. "8" differs from the button's 7 and a picture without a
    // tag matches nothing here, so both leave the button unchanged; "7" then sets the background
    // for the normal state.
    Addtions::imageDidLoad(&button, {picture, QStringLiteral("8")});
    EXPECT_TRUE(button.backgroundImage(Button::State::Normal).isNull());
    Addtions::imageDidLoad(&button, {picture});
    EXPECT_TRUE(button.backgroundImage(Button::State::Normal).isNull());
    Addtions::imageDidLoad(&button, {picture, QStringLiteral("7")});
    EXPECT_EQ(button.backgroundImage(Button::State::Normal).toImage(), picture.toImage());

    QLabel imageView;
    View::setTag(&imageView, 12);
    // The tag text is read as C reads an integer: "12abc" is 12.
    Addtions::imageDidLoad(&imageView, {picture.toImage(), QStringLiteral("12abc")});
    EXPECT_EQ(imageView.pixmap().toImage(), picture.toImage());

    QLabel other;
    View::setTag(&other, 0);
    Addtions::imageDidLoad(&other, {picture, QStringLiteral("x")});  // "x" reads 0: matches
    EXPECT_FALSE(other.pixmap().isNull());
    QLabel untouched;
    View::setTag(&untouched, 3);
    // The sign is read too: "-3" is not 3, so the label stays without a picture.
    Addtions::imageDidLoad(&untouched, {picture, QStringLiteral("-3")});
    EXPECT_TRUE(untouched.pixmap().isNull());
}

}  // namespace
