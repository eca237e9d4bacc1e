#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

class QWidget;

// The view operations of the phone platform over QWidget. A view's subviews
// are its direct child widgets (top-level children such as dialogs excluded)
// in Qt's stacking order: index 0 is the back-most view, the last index the
// front-most. Every helper here keeps that order and Qt's painting and event
// order the same thing.
namespace View {

QList<QWidget*> subviews(const QWidget* v);
// Nullptr for a detached view.
QWidget* superview(const QWidget* v);

// Reparents child (taking it out of any old superview), makes it the
// front-most subview and shows it unless it was hidden with setHidden.
void addSubview(QWidget* parent, QWidget* child);
// Like addSubview, but at the given index (clamped to 0..count).
void insertSubview(QWidget* parent, QWidget* child, int index);
// Exchanges the subviews at indices i and j; out-of-range indices do nothing.
void exchangeSubviews(QWidget* parent, int i, int j);
void bringSubviewToFront(QWidget* parent, QWidget* child);
void sendSubviewToBack(QWidget* parent, QWidget* child);
// Detaches v without deleting it. The detached view is never shown as a
// window of its own; it keeps its frame and hidden flag and can be added
// again.
void removeFromSuperview(QWidget* v);

// Frames in points, in the superview's coordinates. setFrame keeps the exact
// rectangle (frame() gives it back as long as nobody else moved the widget)
// and gives the widget the rounded geometry. The frame of a subview of a
// ScrollView is its place on the content plane, whatever the content offset
// (the widget is shown shifted by the offset).
QRectF frame(const QWidget* v);
void setFrame(QWidget* v, const QRectF& frame);
QRectF bounds(const QWidget* v);
QPointF center(const QWidget* v);
void setCenter(QWidget* v, const QPointF& center);

int tag(const QWidget* v);
void setTag(QWidget* v, int tag);
// root itself or the first view below it (depth-first, back-most first)
// carrying tag; nullptr when none does.
QWidget* viewWithTag(QWidget* root, int tag);

// The view's own hidden flag, whether or not it is in a superview.
bool isHidden(const QWidget* v);
void setHidden(QWidget* v, bool hidden);

// A plain colour (Qt::transparent clears it) or a tiled picture painted
// behind the view's own content. Not inherited by subviews.
void setBackgroundColor(QWidget* v, const QColor& color);
QColor backgroundColor(const QWidget* v);
void setBackgroundPattern(QWidget* v, const QPixmap& pattern);

// A view without user interaction, and everything inside it, lets touches
// and clicks through to what lies behind it.
void setUserInteractionEnabled(QWidget* v, bool enabled);
bool isUserInteractionEnabled(const QWidget* v);

// Takes the keyboard focus from any text input inside root (root included)
// and hides the soft keyboard.
void endEditing(QWidget* root);

// Marks a child the platform draws on a view (the window's activity
// spinner): it is not one of the view's subviews and keeps out of their order.
void markAsDecoration(QWidget* v);

}  // namespace View
