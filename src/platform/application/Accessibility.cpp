/*
 * Tells assistive tools what the platform's own widgets are, what state they are in and how to
 * press them. install() registers describe() with Qt, which calls it with a class name when an
 * object's interface is first wanted and gets one of the interfaces below, or null. The interfaces
 * store nothing themselves: they read the widget at the time of the call and leave the rest to
 * QAccessibleWidget.
 */
#include "platform/application/Accessibility.h"

#include "platform/overlays/ActionSheet.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/PickerView.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMetaEnum>

#include <algorithm>

namespace {

// A dynamic property; its value has to be spelled as a key of QAccessible::Role, capitals
// included.
const char kRoleProperty[] = "accessibleRole";

class ButtonInterface : public QAccessibleWidget {
public:
    explicit ButtonInterface(Button* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    Button* button() const { return static_cast<Button*>(widget()); }

    // A layout may tell what kind of button it is ("CheckBox", "PageTab").
    QAccessible::Role role() const override
    {
        const QByteArray kind = button()->property(kRoleProperty).toByteArray();
        if (kind.isEmpty())
            return QAccessible::Button;
        bool ok = false;
        // "CheckBox" gives QAccessible::CheckBox; a word that is no key, such as "checkbox",
        // clears ok and falls back to Button.
        const int role = QMetaEnum::fromType<QAccessible::Role>().keyToValue(kind.constData(), &ok);
        return ok ? QAccessible::Role(role) : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->currentTitle().trimmed() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.selected = button()->isSelected();
        // A caption standing for another button (its focus proxy) is part
        // of that one, which is read in its place.
        if (qobject_cast<Button*>(button()->focusProxy()))
            s.invisible = true;
        // role() reads the layout's property, so a button declared a check box there reports its
        // selected state as the check mark too.
        if (role() == QAccessible::CheckBox) {
            s.checkable = true;
            s.checked = button()->isSelected();
        }
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        // A disabled button takes the action and does nothing; it is not passed on to the base
        // class.
        if (action == pressAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Presents a table cell as a list item; a press goes through the table, which does the choosing.
class CellInterface : public QAccessibleWidget {
public:
    explicit CellInterface(TableViewCell* cell)
        : QAccessibleWidget(cell, QAccessible::ListItem)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (const QString name = widget()->accessibleName(); !name.isEmpty())
                return name;
            // The standard label, without making it.
            if (auto* label = widget()->findChild<QLabel*>(QStringLiteral("textLabel")))
                return label->text();
            return {};
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<TableViewCell*>(widget())->isSelected();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    // Pressing a row chooses it, as a tap does.
    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // The row is looked up by place, at the middle of the cell's frame, clear of the edges it
        // shares with its neighbours. The cell must be a direct child of the table, or the press
        // does nothing.
        if (auto* table = qobject_cast<TableView*>(widget()->parentWidget()))
            table->chooseRowAtIndexPath(table->indexPathForRowAtPoint(View::frame(widget()).center()));
    }
};

// The rows are read from the top, whichever was made first: a reused cell
// may hold any row.
class ListInterface : public QAccessibleWidget {
public:
    explicit ListInterface(TableView* table)
        : QAccessibleWidget(table, QAccessible::List)
    {
    }

    // Child indexes are positions in ordered(), which is built anew for each call, so an index
    // holds only until a child is added, removed or moved past another.
    int childCount() const override { return int(ordered().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = ordered();
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(ordered().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    // Collects the direct child widgets, hidden ones included, but no windows. Cells held as A, B,
    // C with tops 88, 0 and 44 come out as B, C, A; widgets with the same top keep their order in
    // children().
    QList<QWidget*> ordered() const
    {
        QList<QWidget*> kids;
        for (QObject* o : widget()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                kids.append(w);
        std::stable_sort(kids.begin(), kids.end(),
                         [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
        return kids;
    }
};

// Presents a picker as a spin box whose value is the title of the chosen row in component 0;
// further components are not reported.
class PickerInterface : public QAccessibleWidget {
public:
    explicit PickerInterface(PickerView* picker)
        : QAccessibleWidget(picker, QAccessible::SpinBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            auto* picker = static_cast<PickerView*>(widget());
            const int row = picker->selectedRowInComponent(0);
            // The title comes from the data source, so without one, or with a negative row, the
            // value is empty.
            if (row < 0 || !picker->dataSource())
                return {};
            return picker->dataSource()->pickerViewTitleForRow(picker, row, 0);
        }
        return QAccessibleWidget::text(t);
    }
};

// The busy flag tells a running indicator from a stopped one.
class BusyInterface : public QAccessibleWidget {
public:
    explicit BusyInterface(ActivityIndicatorView* indicator)
        : QAccessibleWidget(indicator, QAccessible::Animation)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = static_cast<ActivityIndicatorView*>(widget())->isAnimating();
        return s;
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of Button is found by its base's name. The casts ensure that the static_casts inside
// the interfaces hold. Qt owns what is returned; null lets it go on looking.
QAccessibleInterface* describe(const QString& className, QObject* object)
{
    if (className == QLatin1String("Button")) {
        if (auto* b = qobject_cast<Button*>(object))
            return new ButtonInterface(b);
    } else if (className == QLatin1String("TableViewCell")) {
        if (auto* c = qobject_cast<TableViewCell*>(object))
            return new CellInterface(c);
    } else if (className == QLatin1String("TableView")) {
        if (auto* t = qobject_cast<TableView*>(object))
            return new ListInterface(t);
    } else if (className == QLatin1String("PickerView")) {
        if (auto* p = qobject_cast<PickerView*>(object))
            return new PickerInterface(p);
    } else if (className == QLatin1String("ActivityIndicatorView")) {
        if (auto* a = qobject_cast<ActivityIndicatorView*>(object))
            return new BusyInterface(a);
    } else if (className == QLatin1String("AlertView")) {
        // The overlays need only a role of their own, so the plain QAccessibleWidget serves them.
        if (auto* a = qobject_cast<AlertView*>(object))
            return new QAccessibleWidget(a, QAccessible::AlertMessage);
    } else if (className == QLatin1String("ActionSheet")) {
        if (auto* s = qobject_cast<ActionSheet*>(object))
            return new QAccessibleWidget(s, QAccessible::Dialog);
    } else if (className == QLatin1String("Toast")) {
        if (auto* t = qobject_cast<Toast*>(object))
            return new QAccessibleWidget(t, QAccessible::StaticText);
    }
    return nullptr;
}

}  // namespace

namespace Accessibility {

void install()
{
    // Qt caches an interface once made, so a widget queried before the factory is in place keeps
    // the one it got; install ahead of the first query.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&describe);
}

}  // namespace Accessibility
