/*
 * Puts a short text in a black rounded box over a window, keeps it up for a time that grows with
 * the text's length, then fades it out. The constructor does all the setup: it lays out the text,
 * sizes and places the box from the result, starts the timer and attaches the toast to the window.
 * Timeout and a press both lead to the same fade, whose end deletes the toast. A shared list holds
 * each toast until its destructor runs.
 */
#include "platform/overlays/Toast.h"

#include "platform/PlatformLog.h"
#include "platform/overlays/OverlayHost.h"
#include "platform/views/View.h"
#include "platform/windows/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextOption>
#include <QTimer>

#include <cmath>

namespace {
// Every toast from its construction to its destruction, oldest first.
QList<Toast*>& liveToasts()
{
    static QList<Toast*> list;
    return list;
}
}  // namespace

// The toast is a child of the window and deletes itself after its fade, so a caller must not hold
// on to the plain pointer. The result is nullptr when there is no window.
Toast* Toast::show(const QString& text, Position position)
{
    QWidget* window = Window::firstWindow();
    if (!window)
        window = OverlayHost::windowFor();
    if (!window) {
        qCWarning(lcPlatform, "no window to show a toast in");
        return nullptr;
    }
    return new Toast(text, position, window);
}

int Toast::displayMsFor(const QString& text)
{
    // Cut while still a qsizetype, so that the cast to int below cannot mangle a huge length. An
    // empty text starts from 1000 ms before the bounds apply.
    const qsizetype chars = qMin<qsizetype>(text.size(), kMaxDisplayMs);
    return qBound(kMinDisplayMs, 1000 + int(chars) * kDisplayMsPerChar, kMaxDisplayMs);
}

QList<Toast*> Toast::visibleToasts()
{
    return liveToasts();
}

Toast::Toast(const QString& text, Position position, QWidget* window)
    : QWidget(window)
    , m_text(text)
    , m_position(position)
    , m_timer(new QTimer(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    liveToasts().append(this);
    setAccessibleName(text);
    setAttribute(Qt::WA_TranslucentBackground);
    QFont f = QApplication::font();
    f.setPixelSize(kFontSize);
    setFont(f);
    // Needs the font set above, and fills m_textSize, from which the box is sized.
    layoutText();

    const QSizeF box(m_textSize.width() + 2 * kPadding, m_textSize.height() + 2 * kPadding);
    const qreal cx = window->width() / 2.0;
    qreal cy = 0;
    // cy is the box's centre, not an edge: in a window 480 high it is 210, 415 or 80.
    switch (position) {
    case Position::Default:
        cy = window->height() / 2.0 - 30;
        break;
    case Position::Bottom:
        cy = window->height() - 65;
        break;
    case Position::Top:
        cy = 80;
        break;
    }
    View::setFrame(this, QRectF(cx - box.width() / 2, cy - box.height() / 2, box.width(), box.height()));

    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);

    // A coarse timer may fire up to 5% early; the toast stays its full time.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Toast::fadeOut);
    m_timer->start(displayMsFor(m_text));

    OverlayHost::attach(this, window);
    // Read out at once, as a screen reader reads an alert.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

Toast::~Toast()
{
    OverlayHost::detach(this);
    liveToasts().removeAll(this);
}

void Toast::layoutText()
{
    m_layout.setText(m_text);
    m_layout.setFont(font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    qreal y = 0;
    qreal width = 0;
    // Whole lines only, as many as fit into the height; at least one.
    for (;;) {
        // Lines that do not fit are still created, since the loop ends only when the text is used
        // up; they add nothing to the measured size.
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(kMaxTextWidth);
        if (y > 0 && y + line.height() > kMaxTextHeight) {
            // This line and any after it are not shown.
            line.setPosition(QPointF(0, 1e6));
            continue;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = qMax(width, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_textSize
        = QSizeF(std::min<qreal>(std::ceil(width), kMaxTextWidth), std::min<qreal>(std::ceil(y), kMaxTextHeight));
}

void Toast::fadeOut()
{
    // Timer and press may both arrive here; only the first starts the fade.
    if (m_fading)
        return;
    m_fading = true;
    m_timer->stop();
    m_fade->start();
}

void Toast::mousePressEvent(QMouseEvent* event)
{
    // Accepted, so the press does not travel on to the window below.
    event->accept();
    fadeOut();
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(box, Qt::black);
    p.setPen(Qt::white);
    p.setClipRect(QRectF(kPadding, kPadding, m_textSize.width(), m_textSize.height()));
    // The lines were laid out in a 280-point column; centre that column's
    // used part in the box.
    const qreal shift = (kMaxTextWidth - m_textSize.width()) / 2.0;
    // A text 100 wide starts 90 into the 280 column; shifting left by 90 puts it exactly at the
    // padding.
    m_layout.draw(&p, QPointF(kPadding - shift, kPadding));
}
