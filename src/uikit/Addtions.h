#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

class QMetaObject;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// Helpers on views and text views: parts of a view's frame, its position in
// window coordinates, walks of the view tree, emptying a view, inserting text
// at the caret and taking a downloaded picture by tag. Built on View.h, so
// frames are in points in the superview's coordinates and subview index 0 is
// the back-most view.
// "Addtions" is spelled as this system has always spelled it: do not correct it.
namespace Addtions {

qreal left(const QWidget* v);
void setLeft(QWidget* v, qreal x);
qreal top(const QWidget* v);
void setTop(QWidget* v, qreal y);
qreal right(const QWidget* v);
// Moves the view so that its right edge lies at x; the size is kept.
void setRight(QWidget* v, qreal x);
qreal bottom(const QWidget* v);
// Moves the view so that its bottom edge lies at y; the size is kept.
void setBottom(QWidget* v, qreal y);
qreal width(const QWidget* v);
void setWidth(QWidget* v, qreal width);
qreal height(const QWidget* v);
void setHeight(QWidget* v, qreal height);
qreal centerX(const QWidget* v);
void setCenterX(QWidget* v, qreal x);
qreal centerY(const QWidget* v);
void setCenterY(QWidget* v, qreal y);
QPointF origin(const QWidget* v);
void setOrigin(QWidget* v, const QPointF& origin);
QSizeF size(const QWidget* v);
void setSize(QWidget* v, const QSizeF& size);

// The sum of left (top) over the view and its superviews, up to the window.
// The window itself stands at (0, 0): its place on the desktop is not part of
// window coordinates.
qreal ttScreenX(const QWidget* v);
qreal ttScreenY(const QWidget* v);
// The same sums less the content offset of every ScrollView among the view
// and its superviews: where the view appears in the window.
qreal screenViewX(const QWidget* v);
qreal screenViewY(const QWidget* v);
// (screenViewX, screenViewY, width, height).
QRectF screenFrame(const QWidget* v);

// The view itself when it is a cls (or derives from it), else the nearest
// superview that is; nullptr when none is.
QWidget* ancestorOrSelfWithClass(QWidget* v, const QMetaObject* cls);
// The view itself when it is a cls, else the first match among its subviews,
// searched back-most first, each one depth-first; nullptr when none matches.
QWidget* descendantOrSelfWithClass(QWidget* v, const QMetaObject* cls);

// Takes every subview out of the view, front-most first, without deleting
// them (they can be added again).
void removeAllSubviews(QWidget* v);

// Replaces the selection of the text view by text and puts the caret right
// after it with nothing selected; the scroll position is left as it was.
void insertString(QTextEdit* textView, const QString& text);
void insertString(QPlainTextEdit* textView, const QString& text);

// args holds a picture (QPixmap or QImage) and a tag written as text. When
// the view's tag equals the text's integer value, a Button takes the picture
// as its normal background image and an image view (QLabel) shows it; any
// other view, another tag or fewer than two elements leave the view as it is.
void imageDidLoad(QWidget* v, const QVariantList& args);

}  // namespace Addtions
