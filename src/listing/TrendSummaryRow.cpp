/*
 * Keeps a one-line price summary over a list in step with the list's query, and opens the full
 * trend screen from it. A new name raises the count m_call and sends a request; the answer comes
 * back through Calls and is taken only when its request carries the present count. A readable
 * answer, fresh or kept, ends in show(), which places the row and tells the bar its height;
 * otherwise hideRow() takes both back. m_series is set only while the present name has an answer.
 */
#include "listing/TrendSummaryRow.h"

#include "listing/ListOverlay.h"
#include "listing/ListingCache.h"
#include "listing/MarketTrend.h"
#include "listing/OfflineBar.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "shell/Screens.h"
#include "uikit/NSUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

// Stands between the requests and the row. A request may outlive the row, so an answer is passed
// on only while m_row still points to it.
class TrendSummaryRow::Calls : public QObject, public KavoRequestDelegate {
public:
    explicit Calls(TrendSummaryRow* row)
        : QObject(QCoreApplication::instance())
        , m_row(row)
    {
    }
    void requestLoading(KavoRequest* request) override
    {
        if (m_row)
            m_row->requestLoading(request);
    }
    void requestDidLoad(KavoRequest* request, const QVariant& result) override
    {
        if (m_row)
            m_row->requestDidLoad(request, result);
    }
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override
    {
        if (m_row)
            m_row->requestDidFailWithError(request, error);
    }

private:
    QPointer<TrendSummaryRow> m_row;
};

namespace {
constexpr int kPadding = 12;
// Serves the request, the key of the kept trend and the check in openTrend(); the three must agree
// on the length of the window.
constexpr int kSummaryDays = 30;
const char kCallProperty[] = "_tevrin_summaryCall";
const QColor kBackground(0xF7, 0xF7, 0xF9);
const QColor kSeparator(0xE4, 0xE4, 0xE8);
const QString kChevron = QStringLiteral("›");
}  // namespace

TrendSummaryRow::TrendSummaryRow(TableView* list, OfflineBar* bar, ListingCache* kept)
    : QWidget(list ? list->parentWidget() : nullptr)
    , m_list(list)
    , m_bar(bar)
    , m_kept(kept)
{
    setObjectName(QStringLiteral("trendSummary"));
    // Qt no longer clears the background before painting, so paintEvent() must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(NSUtil::smallFont());
    setCursor(Qt::PointingHandCursor);
    // Hidden explicitly, because Qt would otherwise show the child together with its parent while
    // m_shown is still false.
    QWidget::hide();
    if (m_list) {
        m_watchedList = list;
        m_list->installEventFilter(this);
    }
    if (m_bar) {
        m_watchedBar = bar;
        m_bar->installEventFilter(this);
    }
}

TrendSummaryRow::~TrendSummaryRow()
{
    // The application is the parent and may have deleted it already, in which case the QPointer is
    // null.
    if (m_calls)
        m_calls->deleteLater();
}

MarketTrend* TrendSummaryRow::trendScreen() const
{
    return m_screen;
}

void TrendSummaryRow::queryChanged(const QVariantMap& params)
{
    const QString name = params.value(QStringLiteral("name")).toString().trimmed();
    const TrendSeries::Kind kind = params.value(QStringLiteral("type")).toString() == QStringLiteral("0")
        ? TrendSeries::Purchase
        : TrendSeries::Supply;
    if (name.isEmpty()) {
        // Makes an answer still under way stale: a request stamped 3 no longer matches once the
        // count is 4.
        ++m_call;
        m_name.clear();
        m_series.reset();
        hideRow();
        return;
    }
    // Without a series the same query asks again, so a failed name gets another try.
    if (name == m_name && kind == m_kind && m_series) {
        // Same material, a new page or order: the summary stands.
        return;
    }
    const bool sameName = name == m_name;
    m_name = name;
    m_kind = kind;
    // The answer carries both kinds, so a switch between supply and purchase needs a new text but
    // no new call.
    if (sameName && m_series) {
        show(*m_series);
        return;
    }
    m_series.reset();
    hideRow();
    // Raised before the call goes out, since requestLoading() stamps the request with the count it
    // finds.
    ++m_call;
    m_param.setAuthkey(DSTevrin::accessKey());
    m_param.setString(name, QStringLiteral("name"));
    m_param.setString(QStringLiteral("2"), QStringLiteral("type"));
    m_param.setString(QString::number(kSummaryDays), QStringLiteral("days"));
    if (!m_calls)
        m_calls = new Calls(this);
    DSTevrin::trend(m_param.param(), m_calls);
}

void TrendSummaryRow::requestLoading(KavoRequest* request)
{
    if (request)
        request->setProperty(kCallProperty, m_call);
}

bool TrendSummaryRow::isCurrent(const KavoRequest* request) const
{
    // The count is raised before the first call, so a request that was never stamped reads as 0
    // and does not pass for a current one.
    return request && request->property(kCallProperty).toInt() == m_call;
}

void TrendSummaryRow::requestDidLoad(KavoRequest* request, const QVariant& result)
{
    if (!isCurrent(request))
        return;
    const std::optional<TrendSeries> series = TrendSeries::fromAnswer(result);
    if (!series) {
        requestDidFailWithError(request, KavoError::undecodable());
        return;
    }
    // Kept only once it has proved readable, and as the raw map, because the failure path decodes
    // it with fromAnswer() again.
    if (m_kept)
        m_kept->keepTrend(m_name, kSummaryDays, result.toMap());
    show(*series);
}

void TrendSummaryRow::requestDidFailWithError(KavoRequest* request, const KavoError&)
{
    if (!isCurrent(request))
        return;
    // No toast: the listing says it for its own call; the row stays away
    // unless the trend was kept.
    if (m_kept)
        if (const std::optional<ListingCache::Page> kept = m_kept->findTrend(m_name, kSummaryDays))
            if (const std::optional<TrendSeries> series = TrendSeries::fromAnswer(kept->answer)) {
                show(*series);
                return;
            }
    hideRow();
}

void TrendSummaryRow::show(const TrendSeries& series)
{
    m_series = series;
    m_text = series.summary(m_kind);
    setAccessibleName(m_text);
    setAccessibleDescription(QStringLiteral("点按查看行情走势"));
    m_shown = true;
    // The list may have moved to another parent. setParent() hides a widget, so it has to come
    // before QWidget::show().
    if (m_list && parentWidget() != m_list->parentWidget())
        setParent(m_list->parentWidget());
    follow();
    QWidget::show();
    raise();
    update();
    if (m_bar)
        m_bar->setRowBelow(kHeight);
    Q_EMIT summaryShown();
}

void TrendSummaryRow::hideRow()
{
    if (!m_shown)
        return;
    m_shown = false;
    QWidget::hide();
    if (m_bar)
        m_bar->setRowBelow(0);
}

void TrendSummaryRow::follow()
{
    if (!m_list)
        return;
    // With the list at y 100 the row covers 100 to 144; a shown bar pushes it down by the bar's
    // height.
    const QRectF list = View::frame(m_list);
    const qreal top = m_bar && m_bar->isShown() ? OfflineBar::kHeight : 0;
    View::setFrame(this, QRectF(list.x(), list.y() + top, list.width(), kHeight));
}

void TrendSummaryRow::openTrend()
{
    if (!m_series || !m_list)
        return;
    if (!m_screen) {
        m_screen = qobject_cast<MarketTrend*>(Screens::create(QStringLiteral("MarketTrend")));
        if (!m_screen)
            return;
        m_screen->setKeptTrends(m_kept);
        // Closing only takes the view off the content; the screen object stays and the next tap
        // uses it again.
        connect(m_screen, &MarketTrend::closed, this, [this] {
            if (m_screen)
                View::removeFromSuperview(m_screen->view());
        });
    }
    QWidget* content = m_list->parentWidget();
    QWidget* screen = m_screen->view();
    View::addSubview(content, screen);
    View::setFrame(screen, QRectF(QPointF(0, 0), QSizeF(content->size())));
    screen->show();
    screen->raise();
    // What is known already, until the answer for the window chosen comes.
    if (m_screen->days() == kSummaryDays)
        m_screen->showSeries(*m_series);
    m_screen->showMaterial(m_name, m_kind);
}

bool TrendSummaryRow::eventFilter(QObject* watched, QEvent* event)
{
    // A list in the midst of its destruction no longer casts to TableView, so its last events are
    // not handed to ListOverlay.
    auto* list = watched == m_watchedList ? qobject_cast<TableView*>(watched) : nullptr;
    if (list) {
        ListOverlay::listEvent(this, list, event, m_shown, [this] { follow(); });
    } else if (watched == m_watchedBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        follow();
    }
    return QWidget::eventFilter(watched, event);
}

void TrendSummaryRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint()))
        openTrend();
}

void TrendSummaryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const qreal hair = 1.0 / devicePixelRatioF();
    p.fillRect(QRectF(0, height() - hair, width(), hair), kSeparator);
    const QFontMetrics fm(font());
    const int chevronWidth = fm.horizontalAdvance(kChevron);
    const QRect chevronRect(width() - kPadding - chevronWidth, 0, chevronWidth, height());
    p.setPen(NSUtil::secondcolor());
    p.drawText(chevronRect, Qt::AlignVCenter | Qt::AlignRight, kChevron);
    // In a row 320 wide with a chevron 6 wide, the chevron starts at 302 and the text runs from 12
    // to 294, a gap of 8.
    const QRect textRect(kPadding, 0, chevronRect.left() - 8 - kPadding, height());
    p.setPen(NSUtil::click());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(m_text, Qt::ElideRight, textRect.width()));
}
