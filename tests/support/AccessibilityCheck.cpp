/*
 * Checks a widget tree in two ways. One follows Qt's accessibility interfaces down from the root:
 * three recursive walks with the same limits gather controls without a name, worked widgets
 * without a control role, or a text picture of the visible nodes. The other follows the focus
 * chain: the widgets that take Tab are collected in order, those out of sight are dropped, and
 * neighbours are compared by position. Nothing is kept between calls.
 */
#include "tests/support/AccessibilityCheck.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::ListItem:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface* iface)
{
    QObject* o = iface->object();
    const QString name = o ? o->objectName() : QString();
    const QString cls = o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?");
    return QStringLiteral("%1 %2 (role %3)")
        .arg(cls, name.isEmpty() ? QStringLiteral("<unnamed>") : name)
        .arg(int(iface->role()));
}

void walk(QAccessibleInterface* iface, QStringList& out, int depth)
{
    if (!iface || depth > 64)
        return;
    // Returning here leaves out the children as well, so nothing below a hidden page is reported.
    if (iface->state().invisible)
        return;
    // A name of blanks counts as none. The walk goes on below a reported control, so a nameless
    // list and its nameless rows each get an entry.
    if (isControl(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
        out << describe(iface);
    const int n = iface->childCount();
    for (int i = 0; i < n; ++i)
        walk(iface->child(i), out, depth + 1);
}

// A widget the user works: presses, types into, or reaches by Tab.
bool isWorked(const QWidget* w)
{
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w))
        return true;
    // A read-only text edit is settled here as not worked, even when its focus policy takes Tab.
    if (auto* edit = qobject_cast<const QTextEdit*>(w))
        return !edit->isReadOnly();
    return w->focusPolicy() & Qt::TabFocus;
}

void walkRoles(QAccessibleInterface* iface, QStringList& out, int depth)
{
    if (!iface || depth > 64 || iface->state().invisible)
        return;
    // A node that stands for no widget fails the cast and is passed over, but its children are
    // still walked.
    if (auto* w = qobject_cast<QWidget*>(iface->object()); w && isWorked(w) && !isControl(iface->role()))
        out << describe(iface);
    const int n = iface->childCount();
    for (int i = 0; i < n; ++i)
        walkRoles(iface->child(i), out, depth + 1);
}

void dump(QAccessibleInterface* iface, QString& out, int depth)
{
    if (!iface || depth > 64 || iface->state().invisible)
        return;
    QObject* o = iface->object();
    // The role goes in first and the three texts together in one call, so a "%2" inside a name is
    // not taken for a placeholder.
    out += QString(depth * 2, QLatin1Char(' '))
        + QStringLiteral("role %1 \"%2\" %3 %4\n")
              .arg(int(iface->role()))
              .arg(iface->text(QAccessible::Name), o ? QString::fromLatin1(o->metaObject()->className()) : QString(),
                   o ? o->objectName() : QString());
    const int n = iface->childCount();
    for (int i = 0; i < n; ++i)
        dump(iface->child(i), out, depth + 1);
}

bool takesTab(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// The focus chain is a ring through the whole window, so the loop ends on coming back to root, and
// widgets outside root are skipped rather than ending it. The guard bounds the loop should root
// never come round again.
QList<QWidget*> tabChain(QWidget* root)
{
    QList<QWidget*> chain;
    QWidget* w = root->nextInFocusChain();
    for (int guard = 0; w && w != root && guard < 10000; ++guard, w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && takesTab(w) && !chain.contains(w))
            chain << w;
    }
    return chain;
}

// Whether w can be seen at its centre: inside root and not covered there by
// another widget (a panel laid over it) nor scrolled out of sight.
bool inSight(QWidget* root, QWidget* w)
{
    const QPoint centre = w->mapTo(root, w->rect().center());
    if (!root->rect().contains(centre))
        return false;
    QWidget* top = root->childAt(centre);
    // childAt() gives the innermost child at the point, so a label inside a button still counts as
    // the button being in sight.
    return top && (top == w || w->isAncestorOf(top));
}

}  // namespace

namespace AccessibilityCheck {

QStringList unnamedControls(QWidget* root)
{
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(root), out, 0);
    return out;
}

QStringList controlsWithoutRole(QWidget* root)
{
    QStringList out;
    walkRoles(QAccessible::queryAccessibleInterface(root), out, 0);
    return out;
}

QString tree(QWidget* root)
{
    QString out;
    dump(QAccessible::queryAccessibleInterface(root), out, 0);
    return out;
}

QStringList tabOrder(QWidget* root)
{
    QStringList out;
    for (QWidget* w : tabChain(root)) {
        const QPoint p = w->mapTo(root, QPoint(0, 0));
        out << QStringLiteral("%1 (%2,%3)").arg(w->objectName()).arg(p.x()).arg(p.y());
    }
    return out;
}

QStringList tabOrderAgainstLayout(QWidget* root, int slack)
{
    return orderAgainstLayout(root, tabChain(root), slack);
}

QStringList orderAgainstLayout(QWidget* root, QList<QWidget*> order, int slack)
{
    QStringList out;
    // Dropped before comparing, so that the neighbours are two controls in sight. The list is a
    // copy; the caller's order stays whole.
    order.removeIf([root](QWidget* w) { return !inSight(root, w); });
    for (int i = 1; i < order.size(); ++i) {
        const QPoint before = order[i - 1]->mapTo(root, QPoint(0, 0));
        const QPoint now = order[i]->mapTo(root, QPoint(0, 0));
        // With slack 8 and the one before at (200,100): (200,93) passes, as 101 is not below 100,
        // while (200,90) is above. (20,104) is 4 off, so on the same line, and 28 < 200 puts it to
        // the left. (20,140) starts a new line and passes.
        const bool above = now.y() + slack < before.y();
        const bool leftOnTheLine = qAbs(now.y() - before.y()) <= slack && now.x() + slack < before.x();
        if (above || leftOnTheLine)
            out << QStringLiteral("%1 (%2,%3) after %4 (%5,%6)")
                       .arg(order[i]->objectName())
                       .arg(now.x())
                       .arg(now.y())
                       .arg(order[i - 1]->objectName())
                       .arg(before.x())
                       .arg(before.y());
    }
    return out;
}

}  // namespace AccessibilityCheck
