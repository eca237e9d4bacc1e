#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What assistive technology sees of a screen, through Qt's accessibility
// interfaces (the tree a screen reader walks).
namespace AccessibilityCheck {

// The controls under root (buttons, text fields, lists, tables, pickers and
// the like) that are visible and have no accessible name, each described by
// its role and object name. Empty when every control can be told by name.
QStringList unnamedControls(QWidget* root);

// The visible controls under root that take the focus by Tab, in the order
// Tab visits them, each as "objectName (x,y)".
QStringList tabOrder(QWidget* root);

// Where the tab order runs against the layout: a control reached by Tab
// that lies clearly above (more than `slack` points) the one before it.
// Empty when the order reads top to bottom.
QStringList tabOrderAgainstLayout(QWidget* root, int slack = 8);

} // namespace AccessibilityCheck
