#include "platform/windows/Window.h"

#include "platform/application/Accessibility.h"

#include "foundation/NetworkActivity.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "platform/windows/ViewController.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtMath>

#include <algorithm>

namespace {

// How far apart (in points) the tops of two controls on one line may lie.
constexpr int kLineSlack = 8;
// The room left between a control brought into sight and the edge.
constexpr int kSightMargin = 8;

// Filled in order of construction, so the first entry is the oldest window; the destructor takes
// its window out.
QList<Window*>& windows()
{
    static QList<Window*> list;
    return list;
}

QPointer<Window>& keyWindowRef()
{
    // A QPointer turns null when its window is destroyed, so the destructor need not reset it.
    static QPointer<Window> key;
    return key;
}

// Twelve spokes turning while the switch is on.
class ActivitySpinner : public QWidget {
public:
    explicit ActivitySpinner(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Twelve steps of 83 ms make one turn in about a second.
        m_timer.setInterval(83);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden one causes no wake-ups or
    // repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height());
        p.translate(width() / 2.0, height() / 2.0);
        QPen pen;
        pen.setWidthF(side / 8.0);
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < 12; ++i) {
            // Steps since this spoke was the leading one; adding 12 keeps the remainder from going
            // negative. With m_step 2, spoke 2 has age 0 and is opaque, spoke 1 has age 1 and
            // alpha 12/13, and spoke 3 has age 11 and alpha 2/13.
            const int age = (m_step - i + 12) % 12;
            QColor c(90, 90, 90);
            c.setAlphaF(1.0 - age / 13.0);
            pen.setColor(c);
            p.setPen(pen);
            const qreal a = qDegreesToRadians(i * 30.0);
            // Angle 0 points up and angles grow clockwise, because y runs downwards: spoke 3 is at
            // 90 degrees and gives (1, 0), to the right.
            const QPointF dir(qSin(a), -qCos(a));
            p.drawLine(dir * side * 0.22, dir * side * 0.44);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

}  // namespace

Window::Window(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    Accessibility::install();
    setFixedSize(Width, Height);
    setWindowTitle(QCoreApplication::applicationName());
    View::setBackgroundColor(this, Qt::white);
    windows().append(this);

    m_activity = new ActivitySpinner(this);
    m_activity->setObjectName(QStringLiteral("networkActivityIndicator"));
    View::markAsDecoration(m_activity);
    m_activity->setGeometry(Width - 20, 3, 16, 16);
    NetworkActivity* activity = NetworkActivity::instance();
    m_activity->setVisible(activity->isNetworkActivityIndicatorVisible());
    // The spinner is the context object, so the connection ends when it is destroyed.
    connect(activity, &NetworkActivity::visibleChanged, m_activity, [this](bool visible) {
        m_activity->setVisible(visible);
        keepIndicatorInFront();
    });
}

Window::~Window()
{
    windows().removeOne(this);
}

Window* Window::keyWindow()
{
    return keyWindowRef().data();
}

Window* Window::firstWindow()
{
    return windows().isEmpty() ? nullptr : windows().first();
}

void Window::makeKeyAndVisible()
{
    keyWindowRef() = this;
    show();
    activateWindow();
}

void Window::setRootViewController(ViewController* vc)
{
    if (!vc)
        return;
    m_root = vc;
    QWidget* v = vc->view();
    vc->viewWillAppear(false);
    View::addSubview(this, v);
    vc->viewDidAppear(false);
}

namespace {

// Where a control stands, level by level: in the window, then in each
// scrolling view it lies in (outermost first). The controls of one scrolling
// view share its place at the level above, so they stay together, in the
// order of the view's content, whatever part of it is scrolled into sight.
struct TabStop {
    QWidget* widget;
    // (the scrolling view the next level lies in, or none; the place)
    QList<QPair<const QWidget*, QPoint>> path;
};

TabStop tabStop(QWidget* w, const QWidget* window)
{
    QList<const ScrollView*> scrolls;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* scroll = qobject_cast<const ScrollView*>(p))
            scrolls.prepend(scroll);
    TabStop stop{w, {}};
    const QWidget* in = window;
    for (const ScrollView* scroll : scrolls) {
        stop.path.append({scroll, scroll->mapTo(in, QPoint(0, 0))});
        in = scroll;
    }
    stop.path.append({nullptr, w->mapTo(in, QPoint(0, 0))});
    return stop;
}

// Top to bottom; controls whose tops lie within a few points of the first
// one of a line make that line, read left to right; then the same within
// each scrolling view.
void sortByLayout(QList<TabStop>::iterator begin, QList<TabStop>::iterator end, qsizetype level)
{
    const auto at = [level](const TabStop& s) { return s.path.at(level).second; };
    std::stable_sort(begin, end, [&](const TabStop& a, const TabStop& b) { return at(a).y() < at(b).y(); });
    for (auto start = begin; start != end;) {
        auto stop = start + 1;
        while (stop != end && at(*stop).y() - at(*start).y() <= kLineSlack)
            ++stop;
        std::stable_sort(start, stop, [&](const TabStop& a, const TabStop& b) { return at(a).x() < at(b).x(); });
        start = stop;
    }
    for (auto start = begin; start != end;) {
        const QWidget* scroll = start->path.at(level).first;
        auto stop = start + 1;
        while (scroll && stop != end && stop->path.at(level).first == scroll)
            ++stop;
        if (scroll)
            sortByLayout(start, stop, level + 1);
        start = stop;
    }
}

}  // namespace

void Window::orderTabsByLayout()
{
    QList<TabStop> stops;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.append(tabStop(w, this));
    }
    sortByLayout(stops.begin(), stops.end(), 0);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
}

QList<QWidget*> Window::frontLayers() const
{
    // The subviews from the top-most one that covers the whole window up:
    // what lies below it (a covered screen) cannot be seen.
    QList<QWidget*> layers;
    // Qt keeps child widgets in stacking order, back-most first, so the reverse walk starts at the
    // top; prepending restores back-to-front order.
    const QObjectList kids = children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || !w->isVisible() || w == m_activity)
            continue;
        layers.prepend(w);
        if (w->geometry().contains(rect()))
            break;
    }
    return layers;
}

bool Window::focusNextPrevChild(bool next)
{
    orderTabsByLayout();
    const QList<QWidget*> layers = frontLayers();
    QList<QWidget*> stops;
    // The focus chain is a ring through the window, so coming back to this window ends the walk.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        const bool takes = w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
        if (takes && std::any_of(layers.begin(), layers.end(), [w](QWidget* layer) {
                return layer == w || layer->isAncestorOf(w);
            }))
            stops.append(w);
    }
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const qsizetype n = stops.size();
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    // With four stops, Tab from index 3 goes to (3 + 1) % 4 = 0 and Backtab from index 0 to (0 +
    // 3) % 4 = 3. When the focus is on none of the stops, Tab takes the first and Backtab the
    // last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    bringIntoSight(stops[to]);
    return true;
}

void Window::bringIntoSight(QWidget* w)
{
    // Each scroll view around it, innermost first, slides just far enough.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p && p != this; p = p->parentWidget()) {
        auto* scroll = qobject_cast<ScrollView*>(p);
        if (!scroll)
            continue;
        // Mapped afresh for each scroll view, since sliding an inner one changes where the control
        // lies in the outer one.
        const QRect r(w->mapTo(scroll, QPoint(0, 0)), w->size());
        const QRect sight = scroll->rect();
        qreal dy = 0;
        // In a view 200 points high, a control from y 190 with height 30 has its bottom at 219
        // against 199, so dy is 20 + 8 = 28. A control that sticks out at both ends is aligned by
        // its bottom.
        if (r.bottom() > sight.bottom())
            dy = r.bottom() - sight.bottom() + kSightMargin;
        else if (r.top() < sight.top())
            dy = r.top() - sight.top() - kSightMargin;
        if (dy == 0)
            continue;
        const QMarginsF inset = scroll->contentInset();
        const qreal lowest = -inset.top();
        // Content shorter than the view would put the upper limit below the lower one, and qBound
        // needs them in order. With no insets, content of 300 in a view of 480 gives max(0, -180)
        // = 0, so the offset stays at 0.
        const qreal highest = qMax(lowest, scroll->contentSize().height() + inset.bottom() - sight.height());
        QPointF offset = scroll->contentOffset();
        offset.setY(qBound(lowest, offset.y() + dy, highest));
        scroll->setContentOffset(offset, false);
    }
}

void Window::keepIndicatorInFront()
{
    // Still null while the constructor is creating the spinner, when a ChildAdded event can
    // already arrive.
    if (m_activity)
        m_activity->raise();
}

bool Window::event(QEvent* e)
{
    if (e->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType() && child != m_activity) {
            child->installEventFilter(this);
            keepIndicatorInFront();
        }
    } else if (e->type() == QEvent::ChildRemoved) {
        // Done for every removed child, as removing a filter that was not installed has no effect.
        static_cast<QChildEvent*>(e)->child()->removeEventFilter(this);
    }
    return QWidget::event(e);
}

bool Window::eventFilter(QObject* watched, QEvent* e)
{
    // A subview raised above the spinner puts it back on top.
    if (e->type() == QEvent::ZOrderChange && watched->parent() == this)
        keepIndicatorInFront();
    return QWidget::eventFilter(watched, e);
}
