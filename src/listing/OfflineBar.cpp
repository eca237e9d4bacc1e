/*
 * Draws a thin strip across the top of a list and reserves space for it there. showKeptAt() and
 * dismiss() flip m_shown, and the inset handed to the header is worked out from that flag and
 * m_rowBelow. The event filter on the list passes its events on together with follow(), which puts
 * the strip back on the list's frame.
 */
#include "listing/OfflineBar.h"

#include "listing/ListOverlay.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "uikit/NSUtil.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kPadding = 12;
const QColor kBackground(0xFD, 0xF3, 0xE1);  // a pale amber: a state, not an error
const QColor kSeparator(0xE6, 0xD3, 0xB3);
}  // namespace

OfflineBar::OfflineBar(TableView* list, RefreshTableHeaderView* header)
    : QWidget(list ? list->parentWidget() : nullptr)
    , m_list(list)
    , m_header(header)
{
    setObjectName(QStringLiteral("offlineBar"));
    // Qt does not clear the background first with this attribute, so paintEvent() has to cover the
    // whole rectangle, as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(NSUtil::smallFont());
    hide();
    if (m_list) {
        m_watched = list;
        m_list->installEventFilter(this);
    }
}

OfflineBar::~OfflineBar() = default;

QString OfflineBar::textFor(const QDateTime& keptAt)
{
    return QStringLiteral("离线 · 更新于 ") + keptAt.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString OfflineBar::hint()
{
    return QStringLiteral("下拉刷新");
}

void OfflineBar::showKeptAt(const QDateTime& keptAt)
{
    m_text = textFor(keptAt);
    setAccessibleName(m_text + QStringLiteral("，") + hint());
    m_shown = true;
    // The list may have changed parents since. follow() uses the list's frame in parent
    // coordinates, so the parent must match first; setParent() also hides the widget, hence show()
    // afterwards.
    if (m_list && parentWidget() != m_list->parentWidget())
        setParent(m_list->parentWidget());
    follow();
    show();
    raise();
    update();
    if (m_header)
        m_header->setRestingInset(m_list, kHeight + m_rowBelow);
}

void OfflineBar::setRowBelow(qreal height)
{
    m_rowBelow = height;
    // With a row of 30, the content rests at 54 while the bar shows and at 30 while it is hidden.
    if (m_header)
        m_header->setRestingInset(m_list, (m_shown ? kHeight : 0) + m_rowBelow);
}

void OfflineBar::dismiss()
{
    if (!m_shown)
        return;
    m_shown = false;
    hide();
    if (m_header)
        m_header->setRestingInset(m_list, m_rowBelow);
}

void OfflineBar::follow()
{
    if (!m_list)
        return;
    const QRectF list = View::frame(m_list);
    View::setFrame(this, QRectF(list.x(), list.y(), list.width(), kHeight));
}

bool OfflineBar::eventFilter(QObject* watched, QEvent* event)
{
    // A list being destroyed is no TableView any more: left alone.
    auto* list = watched == m_watched ? qobject_cast<TableView*>(watched) : nullptr;
    if (list)
        ListOverlay::listEvent(this, list, event, m_shown, [this] { follow(); });
    return QWidget::eventFilter(watched, event);
}

void OfflineBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // One device pixel high: at a pixel ratio of 2 this is 0.5 logical units.
    p.fillRect(QRectF(0, height() - 1.0 / devicePixelRatioF(), width(), 1.0 / devicePixelRatioF()), kSeparator);
    const QFontMetrics fm(font());
    const int hintWidth = fm.horizontalAdvance(hint());
    const QRect hintRect(width() - kPadding - hintWidth, 0, hintWidth, height());
    p.setPen(NSUtil::click());
    p.drawText(hintRect, Qt::AlignVCenter | Qt::AlignRight, hint());
    // The text ends 8 before the hint. At width 320 with a hint 50 wide, the hint starts at 258
    // and the text gets 238, from 12 to 250.
    const QRect textRect(kPadding, 0, hintRect.left() - 8 - kPadding, height());
    p.setPen(NSUtil::secondcolor());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(m_text, Qt::ElideRight, textRect.width()));
}
