#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What assistive technology sees of a screen, through Qt's accessibility
// interfaces (the tree a screen reader walks).
namespace AccessibilityCheck {

// The controls under root (buttons, text fields, lists and their rows, pickers and
// the like) that are visible and have no accessible name, each described by
// its role and object name. Empty when every control can be told by name.
QStringList unnamedControls(QWidget* root);

// The visible widgets under root that a user works (buttons, text fields,
// anything taking the focus by Tab) but whose accessible role tells no kind
// of control (a bare client area, a pane), each described as above.
QStringList controlsWithoutRole(QWidget* root);

// Every visible node of the accessibility tree under root, one a line,
// indented by depth: role, name and object name. For failure messages.
QString tree(QWidget* root);

// The visible controls under root that take the focus by Tab, in the order
// Tab visits them, each as "objectName (x,y)".
QStringList tabOrder(QWidget* root);

// Where the tab order runs against the layout, among the controls in sight
// (not scrolled away, not covered by a panel laid over them): a control reached by Tab
// that lies clearly above (more than `slack` points) the one before it, or
// on the same line clearly to its left. Empty when the order reads top to
// bottom and left to right.
QStringList tabOrderAgainstLayout(QWidget* root, int slack = 8);
// The same for any order of widgets, such as the ones Tab key presses
// visited.
QStringList orderAgainstLayout(QWidget* root, QList<QWidget*> order, int slack = 8);

}  // namespace AccessibilityCheck
