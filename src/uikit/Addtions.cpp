/*
 * Reads and changes the frames of views, finds views and their window positions by walking the
 * tree, and puts text or pictures into them. Each frame setter goes through changeFrame(), which
 * reads the frame, alters a copy and writes it back whole. The window positions share
 * originInWindow(), and both text insertions share replaceSelection(). Nothing is kept between
 * calls, so results reflect the tree as it stands.
 */
#include "uikit/Addtions.h"

#include "platform/views/Button.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "service/DictionaryAdditions.h"

#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>

namespace Addtions {

namespace {

// The callback works on a copy, so the view is touched once, by the final setFrame(), however many
// parts of the rectangle change.
void changeFrame(QWidget* v, const std::function<void(QRectF&)>& change)
{
    QRectF f = View::frame(v);
    change(f);
    View::setFrame(v, f);
}

// The sum of the frame origins of the view and its superviews below the
// top-level widget, whose place on the desktop is not part of window
// coordinates; less the content offset of every ScrollView among them when
// asked.
QPointF originInWindow(const QWidget* v, bool lessContentOffsets)
{
    QPointF sum;
    // Ends at the top-level widget, or at null for a detached tree, which gives a sum within that
    // tree. A view at (10, 20) in a ScrollView at (0, 64) scrolled by (0, 30) gives (10, 84), or
    // (10, 54) with offsets taken off.
    for (const QWidget* w = v; w && !w->isWindow(); w = View::superview(w)) {
        sum += View::frame(w).topLeft();
        if (auto* scroll = lessContentOffsets ? qobject_cast<const ScrollView*>(w) : nullptr)
            sum -= scroll->contentOffset();
    }
    return sum;
}

// A template because QTextEdit and QPlainTextEdit have no common base that offers textCursor().
template <typename Edit> void replaceSelection(Edit* edit, const QString& text)
{
    // Read before the edit, because setTextCursor() may scroll to make the caret visible. They are
    // put back last for the same reason; a value beyond the new range is clamped by the scroll
    // bar.
    QScrollBar* bars[] = {edit->horizontalScrollBar(), edit->verticalScrollBar()};
    const int positions[] = {bars[0]->value(), bars[1]->value()};
    QTextCursor cursor = edit->textCursor();
    // The edit block makes removal and insertion a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(text);
    cursor.endEditBlock();
    cursor.clearSelection();
    // textCursor() returned a copy, so the widget's own caret moves to the end of the new text
    // only here.
    edit->setTextCursor(cursor);
    bars[0]->setValue(positions[0]);
    bars[1]->setValue(positions[1]);
}

}  // namespace

qreal left(const QWidget* v)
{
    return View::frame(v).x();
}
qreal top(const QWidget* v)
{
    return View::frame(v).y();
}
qreal right(const QWidget* v)
{
    // For a QRectF this is x + width, without the one-off of the integer QRect: x 10 and width 100
    // give 110.
    return View::frame(v).right();
}
qreal bottom(const QWidget* v)
{
    return View::frame(v).bottom();
}
qreal width(const QWidget* v)
{
    return View::frame(v).width();
}
qreal height(const QWidget* v)
{
    return View::frame(v).height();
}
qreal centerX(const QWidget* v)
{
    return View::frame(v).center().x();
}
qreal centerY(const QWidget* v)
{
    return View::frame(v).center().y();
}
QPointF origin(const QWidget* v)
{
    return View::frame(v).topLeft();
}
QSizeF size(const QWidget* v)
{
    return View::frame(v).size();
}

void setLeft(QWidget* v, qreal x)
{
    changeFrame(v, [x](QRectF& f) { f.moveLeft(x); });
}

void setTop(QWidget* v, qreal y)
{
    changeFrame(v, [y](QRectF& f) { f.moveTop(y); });
}

void setRight(QWidget* v, qreal x)
{
    // QRectF::setRight() would stretch the rectangle, so the left edge is moved instead: right
    // edge 200 with width 50 puts it at 150.
    changeFrame(v, [x](QRectF& f) { f.moveLeft(x - f.width()); });
}

void setBottom(QWidget* v, qreal y)
{
    // Moves the top for the same reason: bottom edge 480 with height 44 gives top 436.
    changeFrame(v, [y](QRectF& f) { f.moveTop(y - f.height()); });
}

void setWidth(QWidget* v, qreal width)
{
    // The left edge stays, so the right edge and the center move.
    changeFrame(v, [width](QRectF& f) { f.setWidth(width); });
}

void setHeight(QWidget* v, qreal height)
{
    changeFrame(v, [height](QRectF& f) { f.setHeight(height); });
}

void setCenterX(QWidget* v, qreal x)
{
    // The present vertical center is passed back in, so only the horizontal position changes.
    changeFrame(v, [x](QRectF& f) { f.moveCenter(QPointF(x, f.center().y())); });
}

void setCenterY(QWidget* v, qreal y)
{
    changeFrame(v, [y](QRectF& f) { f.moveCenter(QPointF(f.center().x(), y)); });
}

void setOrigin(QWidget* v, const QPointF& origin)
{
    changeFrame(v, [origin](QRectF& f) { f.moveTopLeft(origin); });
}

void setSize(QWidget* v, const QSizeF& size)
{
    changeFrame(v, [size](QRectF& f) { f.setSize(size); });
}

qreal ttScreenX(const QWidget* v)
{
    return originInWindow(v, false).x();
}
qreal ttScreenY(const QWidget* v)
{
    return originInWindow(v, false).y();
}
qreal screenViewX(const QWidget* v)
{
    return originInWindow(v, true).x();
}
qreal screenViewY(const QWidget* v)
{
    return originInWindow(v, true).y();
}

QRectF screenFrame(const QWidget* v)
{
    return QRectF(originInWindow(v, true), size(v));
}

QWidget* ancestorOrSelfWithClass(QWidget* v, const QMetaObject* cls)
{
    for (QWidget* w = v; w; w = View::superview(w)) {
        // inherits() also accepts the class itself. It sees only classes that declare Q_OBJECT;
        // one without it answers with the meta-object of its nearest base that has it.
        if (w->metaObject()->inherits(cls))
            return w;
    }
    return nullptr;
}

QWidget* descendantOrSelfWithClass(QWidget* v, const QMetaObject* cls)
{
    if (!v)
        return nullptr;
    if (v->metaObject()->inherits(cls))
        return v;
    // A whole branch is searched before the next sibling, so a match deep in the back-most subview
    // wins over a direct subview further forward.
    for (QWidget* child : View::subviews(v)) {
        if (QWidget* found = descendantOrSelfWithClass(child, cls))
            return found;
    }
    return nullptr;
}

void removeAllSubviews(QWidget* v)
{
    // The list is read again after each removal, so the loop never works from an outdated copy of
    // the subviews.
    for (QList<QWidget*> children = View::subviews(v); !children.isEmpty(); children = View::subviews(v))
        View::removeFromSuperview(children.last());
}

void insertString(QTextEdit* textView, const QString& text)
{
    replaceSelection(textView, text);
}

void insertString(QPlainTextEdit* textView, const QString& text)
{
    replaceSelection(textView, text);
}

void imageDidLoad(QWidget* v, const QVariantList& args)
{
    // Guards the two at() calls below, which require the index to exist.
    if (!v || args.size() < 2)
        return;
    // The tag text is read as C reads an integer: "12abc" is 12, "x" is 0.
    if (View::tag(v) != Additions::intValue(args.at(1).toString()))
        return;
    const QVariant& picture = args.at(0);
    QPixmap pixmap;
    if (picture.canConvert<QPixmap>())
        pixmap = picture.value<QPixmap>();
    else if (picture.canConvert<QImage>())
        pixmap = QPixmap::fromImage(picture.value<QImage>());
    if (auto* button = qobject_cast<Button*>(v)) {
        button->setBackgroundImage(pixmap, Button::State::Normal);
    } else if (auto* imageView = qobject_cast<QLabel*>(v)) {
        imageView->setPixmap(pixmap);
        imageView->update();
    }
}

}  // namespace Addtions
