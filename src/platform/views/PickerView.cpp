/*
 * Draws a wheel of text rows and keeps its state in one fractional number, m_position, the row
 * standing in the middle. Mouse presses arrive as Qt events, mouse drags through the PointerRouter
 * callbacks and touches through event(); they all feed pointerPress(), pointerMove() and
 * pointerRelease(). Release, wheel and key handling pick a target row and call animateTo() with
 * byUser set; when that turn ends, settle() fixes the selected row and informs the delegate and
 * the signal's listeners. selectRow() shares the animation without that flag, so it ends silently.
 * A change in the number of rows needs a reload, because clamping and painting use the stored
 * m_rowCount.
 */
#include "platform/views/PickerView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTouchEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {
// How far past either end the wheel can be pulled, in rows.
constexpr qreal kOverscroll = 0.6;
// A released wheel keeps turning for about this long at its release speed.
constexpr qreal kFlingSeconds = 0.3;
// Moves older than this at release carry no speed: the finger had stopped.
constexpr qint64 kVelocityWindowMs = 100;
// Together with kFlingSeconds this limits a fling to 40 * 0.3 = 12 rows beyond the point of
// release.
constexpr qreal kMaxRowsPerSecond = 40;
}  // namespace

PickerView::PickerView(QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(320, 216);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPosition(v.toReal()); });
    // This signal comes when a turn runs to its end, not when stop() cuts it short, so an
    // interrupted turn reports no row. The flag is cleared before settle() because the delegate
    // called there may start a new turn, which sets the flag for itself.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_animationByUser) {
            m_animationByUser = false;
            settle();
        }
    });
    m_clock.start();
    PointerRouter::instance()->addTaker(this, this);
}

PickerView::~PickerView()
{
    if (PointerRouter* router = PointerRouter::instance())
        router->removeTaker(this);
}

void PickerView::setDataSource(DataSource* dataSource)
{
    m_dataSource = dataSource;
    reloadAllComponents();
}

void PickerView::setDelegate(Delegate* delegate)
{
    m_delegate = delegate;
    update();
}

void PickerView::setShowsSelectionIndicator(bool shows)
{
    m_showsSelectionIndicator = shows;
    update();
}

int PickerView::numberOfRowsInComponent(int component) const
{
    return component == 0 ? m_rowCount : 0;
}

void PickerView::reloadAllComponents()
{
    reloadComponent(0);
}

void PickerView::reloadComponent(int component)
{
    if (component != 0)
        return;
    m_rowCount = m_dataSource ? qMax(0, m_dataSource->pickerViewNumberOfRowsInComponent(this, 0)) : 0;
    if (m_rowCount == 0) {
        m_animation->stop();
        m_animationByUser = false;
        m_selectedRow = -1;
        m_position = 0;
    } else {
        // The selection survives a reload as far as it can: with 5 rows left, row 7 becomes 4, and
        // the -1 of an empty wheel becomes 0.
        m_selectedRow = clampRow(m_selectedRow < 0 ? 0 : m_selectedRow);
        if (!isMoving())
            m_position = m_selectedRow;
    }
    update();
}

int PickerView::clampRow(int row) const
{
    return m_rowCount == 0 ? -1 : qBound(0, row, m_rowCount - 1);
}

// The selected row changes at once here, even while the wheel still turns towards it; in a turn by
// the user it changes only in settle().
void PickerView::selectRow(int row, int component, bool animated)
{
    if (component != 0 || m_rowCount == 0)
        return;
    // Ends a gesture in progress: later moves and the release find m_pressed false and do nothing,
    // so they cannot pull the wheel off the chosen row.
    m_pressed = m_dragging = false;
    m_selectedRow = clampRow(row);
    if (animated) {
        animateTo(m_selectedRow, 300, false);
    } else {
        m_animation->stop();
        m_animationByUser = false;
        setPosition(m_selectedRow);
    }
}

int PickerView::selectedRowInComponent(int component) const
{
    return component == 0 ? m_selectedRow : -1;
}

bool PickerView::isMoving() const
{
    return m_dragging || m_animation->state() == QAbstractAnimation::Running;
}

int PickerView::rowAtPoint(const QPoint& point) const
{
    // The middle of the widget shows m_position, and every 44 pixels down is one row more. At
    // height 216 and position 3, y = 170 gives 3 + 62 / 44 = 4.41, so row 4.
    return int(std::lround(m_position + (point.y() - height() / 2.0) / kRowHeight));
}

QRect PickerView::selectionRect() const
{
    return QRect(0, int(std::lround(height() / 2.0 - kRowHeight / 2.0)), width(), kRowHeight);
}

QSize PickerView::sizeHint() const
{
    return {320, 216};
}

void PickerView::setPosition(qreal position)
{
    m_position = position;
    update();
}

void PickerView::animateTo(int row, int durationMs, bool byUser)
{
    m_animation->stop();
    m_animationByUser = byUser;
    // Adding 1 to both sides keeps qFuzzyCompare usable at row 0, where a relative comparison with
    // zero fails. With no distance to turn, a step by the user still settles at once: pressing Up
    // at rest on row 0 reports row 0 again.
    if (qFuzzyCompare(m_position + 1, qreal(row) + 1)) {
        setPosition(row);
        if (byUser) {
            m_animationByUser = false;
            settle();
        }
        return;
    }
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(qreal(row));
    m_animation->setDuration(durationMs);
    m_animation->start();
}

// Two quick Down presses from row 2 show why the target counts: the first heads for 3 and the
// second goes on to 4, whereas the nearest row at 2.3 would lead to 3 again.
int PickerView::stepOrigin() const
{
    // Steps add up while the wheel is still turning.
    return m_animationByUser && isMoving() ? m_animation->endValue().toInt() : int(std::lround(m_position));
}

void PickerView::settle()
{
    if (m_rowCount == 0)
        return;
    m_selectedRow = clampRow(int(std::lround(m_position)));
    setPosition(m_selectedRow);
    if (m_delegate)
        m_delegate->pickerViewDidSelectRow(this, m_selectedRow, 0);
    // m_selectedRow is read again here: if the delegate has just called selectRow(), the signal
    // carries that row.
    Q_EMIT didSelectRow(m_selectedRow, 0);
}

// Speed in rows per second, positive towards later rows. A wheel at 3.0 that is at 4.0 after 50 ms
// gives 1 / 0.05 = 20. A single sample, or none recent enough, gives 0, and the wheel goes to the
// nearest row.
qreal PickerView::releaseVelocity() const
{
    const qint64 now = m_clock.elapsed();
    // The oldest move within the window and the newest one.
    int first = -1;
    for (int i = 0; i < m_samples.size(); ++i) {
        if (now - m_samples[i].first <= kVelocityWindowMs) {
            first = i;
            break;
        }
    }
    if (first < 0 || first == m_samples.size() - 1)
        return 0;
    const auto& a = m_samples[first];
    const auto& b = m_samples.last();
    // At least 8 ms are assumed, so two moves within the same millisecond do not divide by zero.
    const qreal seconds = qMax<qint64>(b.first - a.first, 8) / 1000.0;
    return qBound(-kMaxRowsPerSecond, (b.second - a.second) / seconds, kMaxRowsPerSecond);
}

bool PickerView::pointerPress(const QPointF& pos)
{
    if (m_rowCount == 0)
        return false;
    // Catching a turning wheel stops it where it is.
    m_animation->stop();
    m_pressed = true;
    m_dragging = false;
    m_pressY = pos.y();
    m_pressPosition = m_position;
    m_samples.clear();
    m_samples.append({m_clock.elapsed(), m_position});
    return true;
}

void PickerView::pointerMove(const QPointF& pos)
{
    if (!m_pressed)
        return;
    const qreal dy = pos.y() - m_pressY;
    // Smaller movements leave the press a tap. Touches depend on this test; a drag from the router
    // passes it, since dragBegin() has already set m_dragging.
    if (!m_dragging && std::abs(dy) < QGuiApplication::styleHints()->startDragDistance())
        return;
    m_dragging = true;
    qreal p = m_pressPosition - dy / kRowHeight;
    // Past either end the wheel follows at half speed, and only so far.
    const qreal last = m_rowCount - 1;
    // Pulled to -0.8 the wheel shows -0.4; pulled to -2 it would show -1 but stops at -0.6.
    if (p < 0)
        p = qMax(-kOverscroll, p / 2);
    else if (p > last)
        p = qMin(last + kOverscroll, last + (p - last) / 2);
    setPosition(p);
    m_samples.append({m_clock.elapsed(), p});
    if (m_samples.size() > 20)
        m_samples.removeFirst();
}

void PickerView::pointerRelease(const QPointF& pos)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!m_dragging) {
        // A tap on a row above or below the band turns the wheel to it.
        const int row = clampRow(rowAtPoint(pos.toPoint()));
        // The second test is for a wheel caught between rows: the row may already be the selected
        // one, yet the wheel must still turn to rest on it.
        if (row != m_selectedRow || !qFuzzyCompare(m_position + 1, qreal(row) + 1))
            animateTo(row, 250, true);
        return;
    }
    m_dragging = false;
    const qreal velocity = releaseVelocity();
    // From 5.25 at 10 rows per second the wheel aims at 5.25 + 3 = 8.25, so row 8. The 2.75 rows
    // to go take 165 + 200 = 365 ms; long flings are cut to 900 ms.
    const int target = clampRow(int(std::lround(m_position + velocity * kFlingSeconds)));
    const int duration = qBound(200, int(std::abs(target - m_position) * 60) + 200, 900);
    animateTo(target, duration, true);
}

void PickerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pointerPress(event->position()))
        event->ignore();
}

bool PickerView::canTakeDrag(Qt::Orientation orientation) const
{
    // m_pressed says that pointerPress() accepted this press, so the press event has to reach the
    // wheel before a drag can be taken.
    return orientation == Qt::Vertical && m_pressed && m_rowCount > 0;
}

void PickerView::dragBegin(QMouseEvent* event)
{
    m_dragging = true;
    m_lastPointer = mapFromGlobal(event->globalPosition());
}

void PickerView::dragMove(QMouseEvent* event)
{
    m_lastPointer = mapFromGlobal(event->globalPosition());
    pointerMove(m_lastPointer);
}

void PickerView::dragEnd(qint64)
{
    pointerRelease(m_lastPointer);
}

void PickerView::dragPressEnd(bool tap, QMouseEvent*)
{
    // A tap's release comes to mouseReleaseEvent; anything else ends the
    // press here: the drag went elsewhere, or the release will not come.
    if (!tap)
        m_pressed = false;
}

void PickerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pointerRelease(event->position());
}

bool PickerView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Touches are taken here, so that a scrolling parent that takes
        // touches itself does not turn the page instead of the wheel.
        auto* te = static_cast<QTouchEvent*>(event);
        if (te->points().isEmpty())
            return false;
        const QPointF pos = te->points().first().position();
        if (event->type() == QEvent::TouchBegin) {
            if (!pointerPress(pos)) {
                event->ignore();
                return false;
            }
        } else if (event->type() == QEvent::TouchUpdate) {
            pointerMove(pos);
        } else {
            pointerRelease(pos);
        }
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        if (m_pressed) {
            // Read before the flag is cleared. A cancelled drag gets no release speed and goes to
            // the nearest row, but it still counts as a turn by the user and is reported.
            const bool moved = m_dragging;
            m_pressed = false;
            m_dragging = false;
            if (moved)
                animateTo(clampRow(int(std::lround(m_position))), 200, true);
        }
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void PickerView::wheelEvent(QWheelEvent* event)
{
    if (m_rowCount == 0) {
        event->ignore();
        return;
    }
    // Fine-grained wheels send less than the 120 units of one notch, so the rest is carried over:
    // 50, 50 and 50 make one step and leave 30.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    if (steps != 0) {
        animateTo(clampRow(stepOrigin() - steps), 150, true);
    }
    event->accept();
}

void PickerView::keyPressEvent(QKeyEvent* event)
{
    if (m_rowCount == 0 || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)) {
        QWidget::keyPressEvent(event);
        return;
    }
    animateTo(clampRow(stepOrigin() + (event->key() == Qt::Key_Down ? 1 : -1)), 150, true);
}

void PickerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = rect();
    p.fillRect(r, QColor(245, 245, 247));

    const qreal mid = height() / 2.0;
    const QRect band = selectionRect();
    QFont font = this->font();
    font.setPixelSize(20);
    p.setFont(font);
    // At height 216 and position 5 this gives rows 1 to 9, of which the intersection test leaves 3
    // to 7, so titles are fetched for visible rows only. With no rows, last is -1 and the loop is
    // skipped.
    const int first = qMax(0, int(std::floor(m_position - mid / kRowHeight)) - 1);
    const int last = qMin(m_rowCount - 1, int(std::ceil(m_position + mid / kRowHeight)) + 1);
    for (int row = first; row <= last; ++row) {
        const qreal offset = row - m_position;
        const QRectF cell(8, mid + offset * kRowHeight - kRowHeight / 2.0, width() - 16, kRowHeight);
        if (!cell.intersects(r))
            continue;
        // Rows fade as they turn away from the band.
        const qreal fade = qBound(0.0, 1.0 - std::abs(offset) * 0.22, 1.0);
        QColor c(20, 20, 20);
        c.setAlphaF(0.35 + 0.65 * fade);
        p.setPen(c);
        const QString title = m_dataSource ? m_dataSource->pickerViewTitleForRow(this, row, 0) : QString();
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(title, Qt::ElideRight, int(cell.width())));
    }

    // The wheel's curve: shade towards the top and bottom edges.
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0.0, QColor(60, 60, 70, 150));
    shade.setColorAt(0.3, QColor(60, 60, 70, 0));
    shade.setColorAt(0.7, QColor(60, 60, 70, 0));
    shade.setColorAt(1.0, QColor(60, 60, 70, 150));
    p.fillRect(r, shade);

    if (m_showsSelectionIndicator) {
        p.fillRect(band, QColor(90, 130, 220, 50));
        p.setPen(QPen(QColor(110, 120, 140), 1));
        p.drawLine(band.topLeft(), band.topRight());
        p.drawLine(band.bottomLeft(), band.bottomRight());
    }
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline, so moving it in by 1 keeps the frame inside
    // the widget.
    p.drawRect(r.adjusted(1, 1, -1, -1));
}
