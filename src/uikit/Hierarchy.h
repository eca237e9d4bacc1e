#pragma once

class QWidget;

// A view's place among its siblings (index 0 is the back-most subview of the
// superview). Every operation acts within the view's superview; on a view
// without one the reordering operations do nothing, getSubviewIndex gives -1
// and isInFront/isAtBack give false.
namespace Hierarchy {

int getSubviewIndex(const QWidget* v);
void bringToFront(QWidget* v);
void sentToBack(QWidget* v);
// Exchanges the view with the one just in front of it; nothing when it is
// already the front-most.
void bringOneLevelUp(QWidget* v);
// Exchanges the view with the one just behind it; nothing when it is
// already the back-most.
void sendOneLevelDown(QWidget* v);
bool isInFront(const QWidget* v);
bool isAtBack(const QWidget* v);
// Exchanges the places of the two views; nothing unless they are different
// subviews of the same superview.
void swapDepthsWithView(QWidget* v, QWidget* other);

}  // namespace Hierarchy
