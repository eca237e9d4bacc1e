#include "listing/MarketTrend.h"

#include "listing/ListingCache.h"
#include "listing/ListingLog.h"
#include "listing/OfflineBar.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "shell/CallFailure.h"
#include "ui_MarketTrend.h"
#include "uikit/ActivityView.h"
#include "uikit/Images.h"
#include "uikit/NSUtil.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

const QString MarketTrend::kNoPrices = QStringLiteral("价格数据不足");

namespace {

const char kCallProperty[] = "_tevrin_trendCall";
const QColor kSeparator(0xEC, 0xEC, 0xEF);
// Where both charts draw, in their own coordinates: the same columns, so a
// day's bar stands under its price.
const QRectF kPricePlot(36, 18, 252, 136);
const QRectF kCountPlot(36, 6, 252, 80);

QColor colourOf(TrendSeries::Kind kind)
{
    return kind == TrendSeries::Supply ? NSUtil::gold() : NSUtil::click();
}

QChart* newChart()
{
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

void clear(QChart* chart)
{
    chart->removeAllSeries();
    const QList<QAbstractAxis*> axes = chart->axes();
    for (QAbstractAxis* axis : axes) {
        chart->removeAxis(axis);
        delete axis;
    }
}

void dressAxis(QAbstractAxis* axis)
{
    QFont font = NSUtil::smallFont();
    font.setPixelSize(10);
    axis->setLabelsFont(font);
    axis->setLabelsColor(NSUtil::secondcolor());
    QPen grid(kSeparator);
    grid.setCosmetic(true);
    grid.setWidth(1);
    axis->setGridLinePen(grid);
    axis->setLinePen(grid);
    axis->setMinorGridLineVisible(false);
}

qint64 noonOf(const QDate& date)
{
    return QDateTime(date, QTime(12, 0)).toMSecsSinceEpoch();
}

}  // namespace

MarketTrend::MarketTrend(const QString& nibName, QObject* parent)
    : TevrinModel(nibName, parent)
{
}

MarketTrend::~MarketTrend() = default;

QChartView* MarketTrend::priceChart() const
{
    return m_priceView;
}

QChartView* MarketTrend::countChart() const
{
    return m_countView;
}

void MarketTrend::loadView(QWidget* view)
{
    m_ui = std::make_unique<Ui::MarketTrend>();
    m_ui->setupUi(view);
    LayoutStyle::apply(view);
    View::setBackgroundPattern(m_ui->view_nav, Images::named(QStringLiteral("A-2.png")));
    m_ui->lbl_figures->setWordWrap(false);

    for (Button* b : {m_ui->btn_days30, m_ui->btn_days90, m_ui->btn_days365}) {
        b->setTitleColor(NSUtil::secondcolor(), Button::State::Normal);
        b->setSelectedTitleColor(NSUtil::gold());
    }
    connect(m_ui->btn_back, &Button::clicked, this, &MarketTrend::closed);
    connect(m_ui->btn_days30, &Button::clicked, this, [this] { setDays(30); });
    connect(m_ui->btn_days90, &Button::clicked, this, [this] { setDays(90); });
    connect(m_ui->btn_days365, &Button::clicked, this, [this] { setDays(365); });

    m_priceView = new QChartView(newChart(), m_ui->view_price);
    m_priceView->setObjectName(QStringLiteral("chart_price"));
    m_priceView->setAccessibleName(QStringLiteral("价格走势图"));
    m_countView = new QChartView(newChart(), m_ui->view_counts);
    m_countView->setObjectName(QStringLiteral("chart_counts"));
    m_countView->setAccessibleName(QStringLiteral("每日发布条数图"));
    for (QChartView* v : {m_priceView.data(), m_countView.data()}) {
        v->setGeometry(QRect(QPoint(0, 0), v->parentWidget()->size()));
        v->setRenderHint(QPainter::Antialiasing);
        v->setFrameShape(QFrame::NoFrame);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->viewport()->installEventFilter(this);
    }
    // What the prices are per, over the price axis; the mark under the
    // window chosen.
    m_unitCaption = new QLabel(m_ui->view_price);
    m_unitCaption->setObjectName(QStringLiteral("lbl_unit"));
    QFont caption = NSUtil::smallFont();
    caption.setPixelSize(10);
    m_unitCaption->setFont(caption);
    LayoutStyle::setTextColor(m_unitCaption, NSUtil::secondcolor());
    m_unitCaption->setGeometry(4, 0, 120, 16);
    m_rangeMark = new QWidget(view);
    m_rangeMark->setObjectName(QStringLiteral("view_rangeMark"));
    View::setBackgroundColor(m_rangeMark, NSUtil::gold());
    m_dayMark = new QWidget(view);
    m_dayMark->setObjectName(QStringLiteral("view_dayMark"));
    m_dayMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor mark = NSUtil::secondcolor();
    mark.setAlpha(110);
    View::setBackgroundColor(m_dayMark, mark);
    m_dayMark->hide();
    m_unitCaption->raise();
    m_ui->lbl_noPrice->raise();
    m_ui->lbl_noPrice->hide();
    markRange();
}

void MarketTrend::showMaterial(const QString& name, TrendSeries::Kind kind)
{
    loadViewIfNeeded();
    m_name = name;
    m_kind = kind;
    m_ui->lbl_title->setText(name + QStringLiteral(" 行情"));
    m_ui->lbl_title->setAccessibleName(m_ui->lbl_title->text());
    if (!m_series || m_series->name() != name) {
        m_series.reset();
        m_ui->lbl_summary->clear();
        m_ui->lbl_figures->clear();
    }
    request();
}

void MarketTrend::setDays(int days)
{
    m_days = days == 90 || days == 365 ? days : 30;
    markRange();
    if (!m_name.isEmpty())
        request();
}

void MarketTrend::markRange()
{
    m_ui->btn_days30->setSelected(m_days == 30);
    m_ui->btn_days90->setSelected(m_days == 90);
    m_ui->btn_days365->setSelected(m_days == 365);
    const Button* chosen = m_days == 365 ? m_ui->btn_days365 : m_days == 90 ? m_ui->btn_days90 : m_ui->btn_days30;
    const QRectF frame = View::frame(chosen);
    View::setFrame(m_rangeMark, QRectF(frame.center().x() - 20, frame.bottom() - 6, 40, 2));
}

void MarketTrend::request()
{
    ++m_call;
    m_param.setAuthkey(DSTevrin::accessKey());
    m_param.setString(m_name, QStringLiteral("name"));
    m_param.setString(QStringLiteral("2"), QStringLiteral("type"));
    m_param.setString(QString::number(m_days), QStringLiteral("days"));
    showActivityView();
    DSTevrin::trend(m_param.param(), this);
}

bool MarketTrend::isCurrent(const KavoRequest* request) const
{
    return !request || request->property(kCallProperty).toInt() == m_call;
}

void MarketTrend::requestLoading(KavoRequest* request)
{
    if (request)
        request->setProperty(kCallProperty, m_call);
}

void MarketTrend::requestDidLoad(KavoRequest* request, const QVariant& result)
{
    if (!isCurrent(request))
        return;
    if (result.typeId() == QMetaType::QByteArray) {
        failed(request);
        return;
    }
    TevrinModel::requestDidLoad(request, result);
}

void MarketTrend::requestDidFailWithError(KavoRequest* request, const KavoError&)
{
    if (isCurrent(request))
        failed(request);
}

void MarketTrend::didLoad(const QVariant& result, KavoRequest* request)
{
    if (m_activityView)
        m_activityView->disMiss();
    const std::optional<TrendSeries> series = TrendSeries::fromAnswer(result);
    if (!series) {
        failed(request);
        return;
    }
    if (m_kept)
        m_kept->keepTrend(m_name, m_days, result.toMap());
    showSeries(*series);
}

void MarketTrend::failed(KavoRequest*)
{
    if (m_activityView)
        m_activityView->disMiss();
    CallFailure::showToast();
    if (m_kept) {
        if (const std::optional<ListingCache::Page> kept = m_kept->findTrend(m_name, m_days)) {
            if (const std::optional<TrendSeries> series = TrendSeries::fromAnswer(kept->answer)) {
                showSeries(*series, kept->keptAt);
                return;
            }
        }
    }
    if (m_series && m_series->days() != m_days && m_series->name() == m_name) {
        // The window asked for is not to be had: the one shown stays marked.
        m_days = m_series->days();
        markRange();
    }
    if (!m_series) {
        m_ui->lbl_noPrice->setText(QStringLiteral("加载失败，请稍后重试"));
        m_ui->lbl_noPrice->show();
        m_priceView->hide();
    }
}

void MarketTrend::showSeries(const TrendSeries& series, const QDateTime& keptAt)
{
    loadViewIfNeeded();
    m_series = series;
    if (m_name.isEmpty())
        m_name = series.name();
    const QString summary = series.summary(m_kind);
    m_ui->lbl_summary->setText(
        QFontMetrics(m_ui->lbl_summary->font()).elidedText(summary, Qt::ElideRight, m_ui->lbl_summary->width()));
    m_ui->lbl_summary->setAccessibleName(summary);

    // Kept, not answered: the offline bar in the summary's place, its tap
    // asking again.
    auto* bar = m_ui->view_price->parentWidget()->findChild<OfflineBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (keptAt.isValid()) {
        if (!bar) {
            bar = new OfflineBar(nullptr, nullptr);
            bar->setParent(m_ui->view_price->parentWidget());
            bar->installEventFilter(this);
        }
        bar->showKeptAt(keptAt);
        bar->setGeometry(View::frame(m_ui->lbl_summary).toRect().adjusted(-16, -2, 16, 2));
        m_ui->lbl_summary->hide();
    } else {
        if (bar)
            bar->dismiss();
        m_ui->lbl_summary->show();
    }

    drawPrices();
    drawCounts();
    if (!series.points().isEmpty())
        selectDay(series.points().back().date);
    else
        m_ui->lbl_figures->clear();
    Q_EMIT trendShown();
}

void MarketTrend::drawPrices()
{
    QChart* chart = m_priceView->chart();
    clear(chart);
    const TrendSeries& s = *m_series;
    const bool anyPrice = s.hasEnoughPrices(TrendSeries::Supply) || s.hasEnoughPrices(TrendSeries::Purchase);
    m_ui->lbl_noPrice->setText(kNoPrices);
    m_ui->lbl_noPrice->setVisible(!anyPrice);
    m_priceView->setVisible(anyPrice);
    if (!anyPrice || s.points().isEmpty())
        return;

    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM-dd"));
    x->setTickCount(4);
    x->setRange(QDateTime::fromMSecsSinceEpoch(noonOf(s.points().front().date) - 12 * 3600 * 1000),
                QDateTime::fromMSecsSinceEpoch(noonOf(s.points().back().date) + 12 * 3600 * 1000 - 1));
    auto* y = new QValueAxis;
    y->setTickCount(4);
    dressAxis(x);
    dressAxis(y);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    double low = std::numeric_limits<double>::max();
    double high = 0;
    for (TrendSeries::Kind kind : {TrendSeries::Purchase, TrendSeries::Supply}) {
        if (!s.hasEnoughPrices(kind))
            continue;
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        auto* median = new QLineSeries;
        for (const TrendSeries::Day& d : s.points()) {
            const TrendSeries::Price& p = d.price[kind];
            if (p.count == 0)
                continue;
            const qint64 at = noonOf(d.date);
            upper->append(at, p.high);
            lower->append(at, p.low);
            median->append(at, p.median);
            low = std::min(low, p.low);
            high = std::max(high, p.high);
        }
        auto* band = new QAreaSeries(upper, lower);
        // The band does not own its edges.
        upper->setParent(band);
        lower->setParent(band);
        QColor light = colourOf(kind);
        light.setAlpha(kind == TrendSeries::Supply ? 60 : 45);
        band->setBrush(light);
        band->setPen(Qt::NoPen);
        band->setName(TrendSeries::kindName(kind) + QStringLiteral("价格区间"));
        chart->addSeries(band);
        QPen line(colourOf(kind));
        line.setWidthF(2);
        median->setPen(line);
        median->setName(TrendSeries::kindName(kind) + QStringLiteral("中位价"));
        chart->addSeries(median);
        for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(band), static_cast<QAbstractSeries*>(median)}) {
            series->attachAxis(x);
            series->attachAxis(y);
        }
    }
    if (high <= 0)
        high = 1;
    const double pad = std::max((high - low) * 0.1, high * 0.02);
    y->setRange(std::max(0.0, low - pad), high + pad);
    y->applyNiceNumbers();
    y->setLabelFormat(y->max() >= 20 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
    m_unitCaption->setText(QStringLiteral("元/") + s.unitLabel());
    chart->setPlotArea(kPricePlot);
}

void MarketTrend::drawCounts()
{
    QChart* chart = m_countView->chart();
    clear(chart);
    const TrendSeries& s = *m_series;
    auto* supply = new QBarSet(TrendSeries::kindName(TrendSeries::Supply));
    auto* purchase = new QBarSet(TrendSeries::kindName(TrendSeries::Purchase));
    supply->setColor(colourOf(TrendSeries::Supply));
    supply->setBorderColor(colourOf(TrendSeries::Supply));
    purchase->setColor(colourOf(TrendSeries::Purchase));
    purchase->setBorderColor(colourOf(TrendSeries::Purchase));
    QStringList days;
    int most = 1;
    for (const TrendSeries::Day& d : s.points()) {
        supply->append(d.posts[TrendSeries::Supply]);
        purchase->append(d.posts[TrendSeries::Purchase]);
        most = std::max({most, d.posts[TrendSeries::Supply], d.posts[TrendSeries::Purchase]});
        days.append(d.date.toString(Qt::ISODate));
    }
    auto* bars = new QBarSeries;
    bars->setBarWidth(0.9);
    bars->append(supply);
    bars->append(purchase);
    chart->addSeries(bars);
    auto* x = new QBarCategoryAxis;
    x->append(days);
    x->setLabelsVisible(false);
    x->setGridLineVisible(false);
    auto* y = new QValueAxis;
    y->setRange(0, most);
    y->setTickCount(2);
    y->setLabelFormat(QStringLiteral("%d"));
    dressAxis(x);
    dressAxis(y);
    x->setGridLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    chart->setPlotArea(kCountPlot);
}

void MarketTrend::selectDay(const QDate& date)
{
    if (!m_series)
        return;
    const std::optional<TrendSeries::Day> day = m_series->dayAt(date);
    if (!day)
        return;
    // The day's column, across both charts.
    const qsizetype n = m_series->points().size();
    const qsizetype i = m_series->points().front().date.daysTo(day->date);
    const QRectF price = View::frame(m_ui->view_price);
    const QRectF counts = View::frame(m_ui->view_counts);
    const qreal x = price.x() + kPricePlot.left() + (qreal(i) + 0.5) * kPricePlot.width() / qreal(n);
    const qreal top = m_priceView->isVisible() ? price.y() + kPricePlot.top() : counts.y() + kCountPlot.top();
    View::setFrame(m_dayMark, QRectF(std::round(x), top, 1, counts.y() + kCountPlot.bottom() - top));
    m_dayMark->show();
    m_dayMark->raise();

    const QString text = m_series->dayFigures(*day);
    // Each line within the label, ending in "…" where it must; the whole
    // text for the screen reader.
    const QFontMetrics fm(m_ui->lbl_figures->font());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = fm.elidedText(line, Qt::ElideRight, m_ui->lbl_figures->width());
    m_ui->lbl_figures->setText(lines.join(QLatin1Char('\n')));
    m_ui->lbl_figures->setAccessibleName(text);
}

bool MarketTrend::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // A tap on a chart: the day in that column.
        for (QChartView* v : {m_priceView.data(), m_countView.data()}) {
            if (!v || watched != v->viewport() || !m_series || m_series->points().isEmpty())
                continue;
            const QPointF at = static_cast<QMouseEvent*>(event)->position();
            const QRectF plot = v == m_priceView ? kPricePlot : kCountPlot;
            const qsizetype n = m_series->points().size();
            const qsizetype i
                = std::clamp<qsizetype>(qsizetype(std::floor((at.x() - plot.left()) / plot.width() * n)), 0, n - 1);
            selectDay(m_series->points().at(i).date);
            return true;
        }
        if (qobject_cast<OfflineBar*>(watched)) {
            request();
            return true;
        }
    }
    return TevrinModel::eventFilter(watched, event);
}
