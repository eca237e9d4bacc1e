/*
 * Draws a ring of spokes whose opacity falls off behind a moving head. While the timer runs, each
 * tick advances m_phase and requests a repaint, and paintEvent() works out the opacity of the
 * spokes from m_phase alone. Starting, stopping and changing the hide setting all end in
 * applyHiddenState(), which derives visibility from that setting and from whether the timer is
 * active.
 */
#include "platform/views/ActivityIndicatorView.h"

#include "platform/views/View.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kSpokes = 12;
// One turn a second, one spoke at a time.
constexpr int kStepMs = 1000 / kSpokes;

QColor defaultColor(ActivityIndicatorView::Style style)
{
    return style == ActivityIndicatorView::Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_color(defaultColor(style))
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The indicator is decoration: touches go to what lies below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("载入中"));
    const int side = sideForStyle(style);
    resize(side, side);
    // The integer division 1000 / 12 gives 83 ms, so a full turn takes 996 ms.
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kSpokes;
        update();
    });
    applyHiddenState();
}

ActivityIndicatorView::~ActivityIndicatorView() = default;

int ActivityIndicatorView::sideForStyle(Style style)
{
    return style == Style::WhiteLarge ? 37 : 20;
}

// Replaces a colour given to setColor() with the style's default, so set the style first. The
// widget keeps its present size; only the size hint changes.
void ActivityIndicatorView::setActivityIndicatorViewStyle(Style style)
{
    m_style = style;
    m_color = defaultColor(style);
    updateGeometry();
    update();
}

void ActivityIndicatorView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ActivityIndicatorView::startAnimating()
{
    if (!m_timer->isActive())
        m_timer->start();
    applyHiddenState();
    update();
}

void ActivityIndicatorView::stopAnimating()
{
    // m_phase is kept, so the next start goes on from the same spoke.
    m_timer->stop();
    applyHiddenState();
    update();
}

bool ActivityIndicatorView::isAnimating() const
{
    return m_timer->isActive();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    applyHiddenState();
}

void ActivityIndicatorView::applyHiddenState()
{
    // The view's own hidden flag, so that a stopped indicator stays hidden
    // when it is added to a superview later.
    View::setHidden(this, m_hidesWhenStopped && !isAnimating());
}

QSize ActivityIndicatorView::sizeHint() const
{
    const int side = sideForStyle(m_style);
    return {side, side};
}

void ActivityIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = sideForStyle(m_style);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const qreal thickness = side * (m_style == Style::WhiteLarge ? 0.11 : 0.1);
    // Adding kSpokes keeps the remainder from going negative: with m_phase 0, spoke 1 is (0 - 1 +
    // 12) % 12 = 11 behind.
    for (int i = 0; i < kSpokes; ++i) {
        // Spoke m_phase is the head; the ones behind it fade out.
        const int behind = (m_phase - i + kSpokes) % kSpokes;
        QColor c = m_color;
        // The head keeps the colour's full alpha; the last spoke, 11 behind, gets 1 - 0.75 * 11 /
        // 11 = 0.25 of it.
        c.setAlphaF(m_color.alphaF() * (1.0 - 0.75 * behind / (kSpokes - 1)));
        QPen pen(c, thickness, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.save();
        // Spoke 0 points straight up and the others follow clockwise, 30 degrees apart.
        p.rotate(i * 360.0 / kSpokes - 90.0);
        // The round caps add half the thickness at both ends, so the line is shortened by as much:
        // with side 20 it runs from 5.5 to 9 and the painted spoke from 4.5 to 10.
        p.drawLine(QPointF(inner + thickness / 2, 0), QPointF(outer - thickness / 2, 0));
        p.restore();
    }
}
