/*
 * Runs the refresh cycle of a list screen. Scroll callbacks feed the header, whose trigger shows
 * the overlay, calls reloadData() and starts a timer; the timer ends the cycle through disMiss()
 * and doneLoadingTableViewData(). Results take a separate path: requestDidLoad() takes the overlay
 * down and passes them to didLoad(), without clearing m_reloading itself. Overlay, header and
 * footers sit in QPointers, which become null when the widget is destroyed, so each is tested
 * before use.
 */
#include "shell/TevrinModel.h"

#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "service/KavoRequest.h"
#include "shell/ShellLog.h"
#include "uikit/ActivityView.h"
#include "uikit/NSUtil.h"

#include <QLabel>

namespace {

constexpr qreal kFooterHeight = 44;

// What a result is, without what it says.
QString describe(const QVariant& result)
{
    switch (result.typeId()) {
    case QMetaType::QVariantMap:
        return QStringLiteral("a dictionary of %1 entries").arg(result.toMap().size());
    case QMetaType::QVariantList:
        return QStringLiteral("a list of %1 elements").arg(result.toList().size());
    case QMetaType::QByteArray:
        return QStringLiteral("a raw body of %1 bytes").arg(result.toByteArray().size());
    default:
        return QStringLiteral("a value of type %1")
            .arg(QString::fromLatin1(result.typeName() ? result.typeName() : "none"));
    }
}

}  // namespace

TevrinModel::TevrinModel(const QString& nibName, QObject* parent)
    : ViewController(nibName, parent)
    , m_userdefauls(UserDefaults::standardUserDefaults())
{
}

TevrinModel::~TevrinModel() = default;

void TevrinModel::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // An overlay left up when the screen was last hidden goes away here, even if its call is still
    // unanswered.
    if (m_activityView)
        m_activityView->disMiss();
}

ActivityView* TevrinModel::activityView() const
{
    return m_activityView;
}

void TevrinModel::requestDidLoad(KavoRequest* request, const QVariant& result)
{
    // The result carries the server's data (names, numbers of users): the
    // log says only what kind of value came back.
    qCInfo(lcScreen) << "result for" << metaObject()->className() << "is" << describe(result);
    // Dismissed before didLoad(), so that an overlay which didLoad() puts up for a follow-up call
    // stays.
    if (m_activityView)
        m_activityView->disMiss();
    didLoad(result, request);
}

Button* TevrinModel::loadMoreView()
{
    // Also true when an earlier button was destroyed along with its parent view; a new one is then
    // made.
    if (!m_loadMore) {
        auto* button = new Button(Button::Type::Custom);
        View::setFrame(button, QRectF(0, 0, View::bounds(view()).width(), kFooterHeight));
        View::setBackgroundColor(button, Qt::transparent);
        button->setTitle(QStringLiteral("加载更多"), Button::State::Normal);
        button->setTitle(QStringLiteral("加载中..."), Button::State::Selected);
        button->setTitleColor(NSUtil::black(), Button::State::Normal);
        button->setTitleFont(NSUtil::normalFont());
        connect(button, &Button::clicked, this, [this, button] { loadMore(button); });
        m_loadMore = button;
    }
    // Undoes the selection made by loadMore(), so the title goes back from "加载中..." to "加载更多".
    m_loadMore->setSelected(false);
    return m_loadMore;
}

QLabel* TevrinModel::noItemView()
{
    if (!m_noItem) {
        auto* label = new QLabel(QStringLiteral("暂无"));
        View::setFrame(label, QRectF(0, 0, View::bounds(view()).width(), kFooterHeight));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(NSUtil::normalFont());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, NSUtil::black());
        label->setPalette(pal);
        View::setBackgroundColor(label, Qt::transparent);
        m_noItem = label;
    }
    return m_noItem;
}

void TevrinModel::loadMore(Button* sender)
{
    // Selected before dataGrow(): if that asks for loadMoreView() again, the button ends up with
    // its normal title.
    if (sender)
        sender->setSelected(true);
    dataGrow();
}

ActivityView* TevrinModel::showActivityView()
{
    if (m_activityView) {
        // A dismissed overlay is never shown again; one still up gives way
        // to the new one.
        m_activityView->disMiss();
        m_activityView->deleteLater();
    }
    // An empty result and a first object of another type both give null here. On that path
    // m_activityView keeps pointing at the old overlay, if there was one, until its deferred
    // deletion clears it.
    auto* overlay = qobject_cast<ActivityView*>(Nib::loadNibNamed(QStringLiteral("ActivityView"), this).value(0));
    if (!overlay) {
        qCWarning(lcScreen) << "the loading overlay could not be loaded";
        return nullptr;
    }
    m_activityView = overlay;
    View::addSubview(view(), overlay);
    return overlay;
}

void TevrinModel::reloadTableViewDataSource()
{
    showActivityView();
    reloadData();
    m_reloading = true;
}

// A null view, or one that does not scroll, still clears the mark; the casts give null and the
// rest is skipped.
void TevrinModel::doneLoadingTableViewData(QWidget* view)
{
    m_reloading = false;
    auto* scrollView = qobject_cast<ScrollView*>(view);
    if (m_refreshHeaderView && scrollView)
        m_refreshHeaderView->refreshScrollViewDataSourceDidFinishedLoading(scrollView);
    if (auto* table = qobject_cast<TableView*>(view))
        reloadRows(table);
}

void TevrinModel::reloadRows(TableView* table)
{
    table->reloadData();
}

void TevrinModel::disMiss(Timer* timer)
{
    // The payload is a QPointer because the header may be destroyed while the timer runs; the
    // refresh then ends with a null view.
    const auto header = timer ? timer->userInfo().value<QPointer<RefreshTableHeaderView>>() : nullptr;
    doneLoadingTableViewData(header ? View::superview(header) : nullptr);
}

void TevrinModel::refreshTableHeaderDidTriggerRefresh(RefreshTableHeaderView* view)
{
    reloadTableViewDataSource();
    // The timer does not wait for the answer: if that takes 5 s, the refresh ends at 2 s and
    // didLoad() gets the result 3 s later.
    Timer::scheduledTimer(
        kRefreshSeconds, this, [this](Timer* t) { disMiss(t); },
        QVariant::fromValue(QPointer<RefreshTableHeaderView>(view)));
}

bool TevrinModel::refreshTableHeaderDataSourceIsLoading(RefreshTableHeaderView*)
{
    return m_reloading;
}

QDateTime TevrinModel::refreshTableHeaderDataSourceLastUpdated(RefreshTableHeaderView*)
{
    return QDateTime::currentDateTime();
}

void TevrinModel::scrollViewDidScroll(ScrollView* scrollView)
{
    // Only the list the header sits on pulls it; other lists of the screen
    // (a drop-down list) share this delegate but must not refresh.
    if (m_refreshHeaderView && View::superview(m_refreshHeaderView) == scrollView)
        m_refreshHeaderView->refreshScrollViewDidScroll(scrollView);
}

void TevrinModel::scrollViewDidEndDragging(ScrollView* scrollView, bool)
{
    // The same test as while scrolling, so that letting go of another list cannot start a refresh.
    if (m_refreshHeaderView && View::superview(m_refreshHeaderView) == scrollView)
        m_refreshHeaderView->refreshScrollViewDidEndDragging(scrollView);
}
