#pragma once

#include "listing/TrendSeries.h"
#include "shell/TevrinModel.h"

#include <QDateTime>
#include <QPointer>

#include <memory>
#include <optional>

class Button;
class ListingCache;
class QChart;
class QChartView;
class QLabel;

namespace Ui {
class MarketTrend;
}

// The price trend of one material (layout "MarketTrend"): the median price
// of supply offers and of purchase requests as a line each within its
// low-high band, the daily numbers of posts of both kinds as bars below,
// 30天 / 90天 / 一年 to switch the window, and the figures of the day tapped
// (the last day's until then). Too few priced posts of both kinds: "价格数据
// 不足" in place of the prices, the counts still drawn. A call that fails
// shows the trend kept for that material and window, if any, with "离线 ·
// 更新于 MM-dd HH:mm" in its summary line.
class MarketTrend : public TevrinModel {
    Q_OBJECT
public:
    static const QString kNoPrices;

    explicit MarketTrend(const QString& nibName = QStringLiteral("MarketTrend"), QObject* parent = nullptr);
    ~MarketTrend() override;

    // The trends kept for the offline case (the listing's kept pages);
    // not owned. Without one nothing is kept.
    void setKeptTrends(ListingCache* cache) { m_kept = cache; }

    // Shows the trend of `name` (the listing's kind first in the summary) over
    // the window last chosen, asking the server for it.
    void showMaterial(const QString& name, TrendSeries::Kind kind);
    // The window: 30, 90 or 365 days.
    void setDays(int days);
    int days() const { return m_days; }

    void didLoad(const QVariant& result, KavoRequest* request) override;
    void requestLoading(KavoRequest* request) override;
    void requestDidLoad(KavoRequest* request, const QVariant& result) override;
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;

    // Shows a trend (an answer, or a kept one with the time it was kept).
    void showSeries(const TrendSeries& series, const QDateTime& keptAt = QDateTime());
    // The figures of the day nearest to `date`.
    void selectDay(const QDate& date);

    const std::optional<TrendSeries>& series() const { return m_series; }
    QChartView* priceChart() const;
    QChartView* countChart() const;
    Ui::MarketTrend& ui() const { return *m_ui; }

Q_SIGNALS:
    // A trend has been drawn (an answer or a kept one).
    void trendShown();
    // The back button.
    void closed();

protected:
    void loadView(QWidget* view) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request();
    void markRange();
    void drawPrices();
    void drawCounts();
    bool isCurrent(const KavoRequest* request) const;
    void failed(KavoRequest* request);

    std::unique_ptr<Ui::MarketTrend> m_ui;
    QPointer<QChartView> m_priceView;
    QPointer<QChartView> m_countView;
    QPointer<QLabel> m_unitCaption;
    QPointer<QWidget> m_rangeMark;
    QPointer<QWidget> m_dayMark;
    ListingCache* m_kept = nullptr;
    QString m_name;
    TrendSeries::Kind m_kind = TrendSeries::Supply;
    int m_days = 30;
    int m_call = 0;
    std::optional<TrendSeries> m_series;
};
