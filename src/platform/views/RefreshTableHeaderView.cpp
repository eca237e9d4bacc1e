/*
 * Shows the pull-to-refresh part of a list and moves it through the states Normal, Pulling and
 * Loading. Scroll events switch between the first two during a drag; the end of a drag may start
 * Loading, which raises the scroll view's top inset so that the header stays in sight. The owner
 * must then call refreshScrollViewDataSourceDidFinishedLoading(), since nothing here leaves
 * Loading by itself. Status text, arrow and spinner follow setState(), and the top inset is built
 * on m_restingInset. A refresh that began with a pull stores its time text under one settings key,
 * which each new header reads when it is created.
 */
#include "platform/views/RefreshTableHeaderView.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

const QColor kBackground(232, 236, 240);
const QColor kText(84, 98, 116);
const QColor kArrow(96, 112, 134);

// In order: pull down to refresh, let go to refresh, loading.
const QString kPullText = QStringLiteral("下拉刷新");
const QString kReleaseText = QStringLiteral("松开刷新");
const QString kLoadingText = QStringLiteral("加载中...");

}  // namespace

QDateTime RefreshTableHeaderDelegate::refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView*)
{
    return QDateTime::currentDateTime();
}

// A downward arrow drawn by hand; it turns to point up while the list may
// be let go.
class RefreshTableHeaderView::Arrow : public QWidget {
public:
    explicit Arrow(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn = new QVariantAnimation(this);
        m_turn->setDuration(180);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toReal();
            update();
        });
    }
    void pointUp(bool up)
    {
        const qreal target = up ? 180 : 0;
        // The running test is needed because a turn that has just begun still stands at its
        // starting angle, which may match the target although the turn leads away from it.
        if (qFuzzyCompare(m_angle + 1, target + 1) && m_turn->state() != QAbstractAnimation::Running)
            return;
        m_turn->stop();
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(target);
        m_turn->start();
    }
    void reset()
    {
        // The turn is stopped first, or its next step would overwrite the angle.
        m_turn->stop();
        m_angle = 0;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin in the centre, the rotation is about the middle. In the 24 by 50 box
        // from layoutParts() the arrow is 40 long and its head about 20 wide.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle);
        const qreal h = height() * 0.8;
        const qreal shaft = width() * 0.14;
        const qreal head = width() * 0.42;
        QPainterPath path;
        path.moveTo(-shaft, -h / 2);
        path.lineTo(shaft, -h / 2);
        path.lineTo(shaft, h / 2 - head);
        path.lineTo(head, h / 2 - head);
        path.lineTo(0, h / 2);
        path.lineTo(-head, h / 2 - head);
        path.lineTo(-shaft, h / 2 - head);
        path.closeSubpath();
        p.fillPath(path, kArrow);
    }

private:
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};

RefreshTableHeaderView::RefreshTableHeaderView(QWidget* parent)
    : QWidget(parent)
{
    View::setBackgroundColor(this, kBackground);

    m_lastUpdated = new QLabel(this);
    m_lastUpdated->setObjectName(QStringLiteral("lastUpdatedLabel"));
    QFont small = m_lastUpdated->font();
    small.setPixelSize(12);
    m_lastUpdated->setFont(small);
    m_lastUpdated->setAlignment(Qt::AlignCenter);
    LayoutStyle::setTextColor(m_lastUpdated, kText);

    // The text has to match the initial state, because setState() returns early when asked for the
    // state it already has.
    m_status = new QLabel(kPullText, this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    QFont bold = m_status->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    m_status->setFont(bold);
    m_status->setAlignment(Qt::AlignCenter);
    LayoutStyle::setTextColor(m_status, kText);

    m_arrow = new Arrow(this);
    m_spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    resize(320, 480);
    // A widget not yet shown gets its resizeEvent only when it is shown, so the parts are placed
    // here. All four must exist by now.
    layoutParts();
    showStoredLastUpdate();
}

void RefreshTableHeaderView::showStoredLastUpdate()
{
    // The text the last refresh stored, from this run or an earlier one; a
    // list never refreshed shows no time at all.
    m_lastUpdated->setText(UserDefaults::standardUserDefaults()->stringForKey(lastRefreshKey()));
}

RefreshTableHeaderView::~RefreshTableHeaderView() = default;

QString RefreshTableHeaderView::lastRefreshKey()
{
    return QString::fromLatin1(SettingsKeys::lastRefresh);
}

QString RefreshTableHeaderView::lastUpdatedTextFor(const QDateTime& date)
{
    // The whole interface is Chinese: the date reads the Chinese way
    // whatever locale the machine runs under.
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QString when = zh.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + zh.toString(date.time(), QLocale::ShortFormat);
    return QStringLiteral("上次刷新时间: %1").arg(when);
}

void RefreshTableHeaderView::showLastUpdatedDate()
{
    const QDateTime date
        = m_delegate ? m_delegate->refreshTableHeaderDataSourceLastUpdated(this) : QDateTime::currentDateTime();
    m_lastUpdated->setText(lastUpdatedTextFor(date));
}

void RefreshTableHeaderView::refreshLastUpdatedDate()
{
    const QDateTime date
        = m_delegate ? m_delegate->refreshTableHeaderDataSourceLastUpdated(this) : QDateTime::currentDateTime();
    const QString text = lastUpdatedTextFor(date);
    m_lastUpdated->setText(text);
    UserDefaults* defaults = UserDefaults::standardUserDefaults();
    // The finished text is stored and not the date, so a later start shows it just as it was
    // formatted here.
    defaults->setString(text, lastRefreshKey());
    defaults->synchronize();
}

QString RefreshTableHeaderView::statusText() const
{
    return m_status->text();
}

QString RefreshTableHeaderView::lastUpdatedText() const
{
    return m_lastUpdated->text();
}

void RefreshTableHeaderView::refreshScrollViewDidScroll(ScrollView* scrollView)
{
    if (m_state == State::Loading || !scrollView->isDragging())
        return;
    const bool loading = m_delegate && m_delegate->refreshTableHeaderDataSourceIsLoading(this);
    if (loading)
        return;
    // The offset is negative while the content is pulled down: -70 means pulled by 70. Exactly 65
    // already counts as far enough.
    const qreal pulled = -scrollView->contentOffset().y();
    if (m_state == State::Pulling && pulled < kTriggerDistance)
        setState(State::Normal);
    else if (m_state == State::Normal && pulled >= kTriggerDistance)
        setState(State::Pulling);
}

void RefreshTableHeaderView::refreshScrollViewDidEndDragging(ScrollView* scrollView)
{
    const bool loading = m_delegate && m_delegate->refreshTableHeaderDataSourceIsLoading(this);
    const qreal pulled = -scrollView->contentOffset().y();
    if (loading || m_state == State::Loading || pulled < kTriggerDistance) {
        // A release that starts nothing, such as one while the delegate is already loading, must
        // not leave the text telling the user to let go.
        if (m_state == State::Pulling)
            setState(State::Normal);
        return;
    }
    // The delegate is called before the state becomes Loading, so the finish call has to come
    // after this method has returned; the lines below would otherwise undo it.
    if (m_delegate)
        m_delegate->refreshTableHeaderDidTriggerRefresh(this);
    setState(State::Loading);
    QMarginsF inset = scrollView->contentInset();
    inset.setTop(m_restingInset + kLoadingInset);
    // During the end-of-drag callback the scroll view only notes the inset and settles afterwards:
    // with a resting inset of 0, content let go at -90 then slides to -60.
    scrollView->setContentInset(inset, kHoldMs);
}

void RefreshTableHeaderView::refreshScrollViewDataSourceDidFinishedLoading(ScrollView* scrollView)
{
    QMarginsF inset = scrollView->contentInset();
    inset.setTop(m_restingInset);
    scrollView->setContentInset(inset, kReleaseMs);
    // Only the end of a refresh the user pulled is stored; a list that
    // finished loading on its own (the first answer at start-up) is only
    // shown with the date.
    const bool pulled = m_state == State::Loading;
    setState(State::Normal);
    if (pulled)
        refreshLastUpdatedDate();
    else
        showLastUpdatedDate();
}

void RefreshTableHeaderView::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    switch (state) {
    case State::Normal:
        m_status->setText(kPullText);
        m_spinner->stopAnimating();
        m_arrow->reset();
        m_arrow->show();
        break;
    case State::Pulling:
        // Pulling is entered only from Normal, so spinner and arrow visibility need no change
        // here.
        m_status->setText(kReleaseText);
        m_arrow->pointUp(true);
        break;
    case State::Loading:
        m_status->setText(kLoadingText);
        m_arrow->hide();
        m_spinner->startAnimating();
        break;
    }
}

void RefreshTableHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void RefreshTableHeaderView::layoutParts()
{
    // Everything sits in the last 65 points, the part a pull brings into view.
    const int w = width();
    const int h = height();
    m_lastUpdated->setGeometry(0, h - 30, w, 20);
    m_status->setGeometry(0, h - 48, w, 20);
    // Arrow and spinner share the centre (37, h - 35), so one replaces the other on the same spot.
    m_arrow->setGeometry(25, h - 60, 24, 50);
    m_spinner->setGeometry(27, h - 45, 20, 20);
}

void RefreshTableHeaderView::setRestingInset(ScrollView* scrollView, qreal top)
{
    m_restingInset = top;
    // During a refresh the value is only stored, and the end of loading applies it.
    if (!scrollView || m_state == State::Loading)
        return;
    QMarginsF inset = scrollView->contentInset();
    const qreal before = inset.top();
    inset.setTop(top);
    scrollView->setContentInset(inset);
    // Content resting at its top stays at its (new) top.
    const QPointF offset = scrollView->contentOffset();
    // Raising the inset from 0 to 40 leaves an offset of 0 within the range, so the content has to
    // be moved to -40 here; a list scrolled to 200 stays where it is.
    if (offset.y() <= -before + 0.5)
        scrollView->setContentOffset(QPointF(offset.x(), -top));
}
