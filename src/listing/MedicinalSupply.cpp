/*
 * Runs the market list screen: the user's search, category and sort choices become server calls,
 * the answers become rows, and the publishing, account and login screens are hosted in place of
 * the list. A choice first changes the query object, which was built on m_param, and then calls
 * reloadData, which sends m_param to the server. Answers are checked in requestDidLoad and turned
 * into rows in didLoad; failures go through listCallFailed, which may feed a kept page into the
 * same didLoad. The table callbacks near the end read m_dataArray and m_openRow by row number, so
 * both must change together and the table must be reloaded afterwards. loadView has to run before
 * viewDidLoad, which uses the tab bar and the layout it sets up.
 */
#include "listing/MedicinalSupply.h"

#include "foundation/Paths.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/HistoryDropDown.h"
#include "listing/ListFailurePanel.h"
#include "listing/ListingCache.h"
#include "listing/ListingLog.h"
#include "listing/ListingQuery.h"
#include "listing/ListingTabBar.h"
#include "listing/MedicinalSupplyItem.h"
#include "listing/OfflineBar.h"
#include "listing/TrendSummaryRow.h"
#include "platform/input/TapGestureRecognizer.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/RefreshTableHeaderView.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "service/DSTevrin.h"
#include "service/DictionaryAdditions.h"
#include "service/KavoRequest.h"
#include "shell/CallFailure.h"
#include "shell/Screens.h"
#include "ui_MedicinalSupply.h"
#include "uikit/ActivityView.h"
#include "uikit/Addtions.h"
#include "uikit/Images.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <limits>

// Doubles as state: isAllMaterials compares the title of btn_medicinal with this text, so whatever
// resets the query to all materials must set exactly this title.
const QString MedicinalSupply::kAllMaterials = QStringLiteral("全部药材");

namespace {

// The caption of btn_sortSale follows the category, so both switchCategory and btn_sortTime_click
// set it from this pair.
const QString kSaleSortSupply = QStringLiteral("按急售排序");
const QString kSaleSortPurchase = QStringLiteral("按急购排序");
const QString kCellIdentifier = QStringLiteral("MedicinalSupplyItem");
constexpr int kMarketListTag = 0;

QString title(const Button* b)
{
    return b->title(Button::State::Normal);
}

void setTitle(Button* b, const QString& t)
{
    b->setTitle(t, Button::State::Normal);
}

}  // namespace

// The query object is given m_param, and the rest of the screen reads the current parameters back
// from there. The check for a failed start comes before the prefetch, because reading ahead is
// pointless for pages that are about to be dropped.
MedicinalSupply::MedicinalSupply(const QString& nibName, QObject* parent)
    : TevrinModel(nibName, parent)
    , m_ui(std::make_unique<Ui::MedicinalSupply>())
    , m_listQuery(std::make_unique<ListingQuery>(m_param))
{
    // A start that put kept pages on screen and never reached its first
    // frame (a page that freezes or crashes the client) leaves its marker:
    // the kept pages are dropped, so that no page can stop every later
    // start.
    if (m_listQuery->dropKeptPagesAfterFailedStart())
        qCWarning(lcListing) << "the last start did not reach its first frame; the kept pages are dropped";
    // A returning user starts on the kept first page: read it while the
    // screen is built.
    if (isLoggedIn())
        m_listQuery->keptPages()->prefetch({{QStringLiteral("type"), QStringLiteral("1")},
                                            {QStringLiteral("order"), QStringLiteral("2")},
                                            {QStringLiteral("page"), QStringLiteral("1")}});
}

// A loose view that has a superview at this point is left alone, because its parent widget deletes
// it. The QPointers turn null when a view has already gone, so nothing is deleted twice.
MedicinalSupply::~MedicinalSupply()
{
    // Views the layout holds loose, not in the view tree, are ours (also
    // when the screen's own view has gone first, with the window).
    for (const QPointer<QWidget>& loose : std::as_const(m_looseViews))
        if (loose && !View::superview(loose))
            delete loose.data();
    // The measuring cell is never added to a view here, so it is deleted by hand. It is null if no
    // row height was ever asked for, which delete accepts.
    delete m_testCell;
}

// ---- Loading and appearing ------------------------------------------------

void MedicinalSupply::loadView(QWidget* v)
{
    m_ui->setupUi(v);
    LayoutStyle::apply(v);
    // The listing content, the no-result panel and the drop-down frame are
    // loose objects of the layout: the code puts them into the view.
    View::removeFromSuperview(m_ui->view_content);
    View::removeFromSuperview(m_ui->view_noList);
    View::removeFromSuperview(m_ui->view_table);
    // Remembered for the destructor, since a removed view has no parent that would delete it. The
    // failure panel joins this list when it is first made.
    m_looseViews = {m_ui->view_content, m_ui->view_noList, m_ui->view_table};
    View::setTag(m_ui->table_med, kMarketListTag);
    m_ui->table_med->setDataSource(this);
    m_ui->table_med->setDelegate(this);
    // From here on eventFilter sees the field's events, although the drop-down is created a few
    // lines further down; that is why the filter tests m_dropDown before using it.
    m_ui->txt_medicinalName->installEventFilter(this);
    // A tab is a pair of buttons, and connectActions connects both of a pair to the same handler.
    m_tabBar = std::make_unique<ListingTabBar>(v, m_ui->view_tab,
                                               QList<ListingTabBar::Tab>{
                                                   {m_ui->supply, m_ui->mediSupply, "tab_market"},
                                                   {m_ui->buy_Sale, m_ui->mediTrading, "tab_publish"},
                                                   {m_ui->account, m_ui->btn_accountTitle, "tab_account"},
                                               });
    m_dropDown = std::make_unique<HistoryDropDown>(m_history, v, m_ui->txt_medicinalName, m_ui->view_table);
    // The chosen name is ignored here because btn_search_click takes its text from the name field.
    m_dropDown->setOnChosen([this](const QString&) { btn_search_click(); });
    // Must follow the creation of m_tabBar, which dressLayout uses.
    dressLayout();
    connectActions();
}

void MedicinalSupply::dressLayout()
{
    // Pictures of the layout's buttons (both scales).
    const auto pill = Images::named(QStringLiteral("nav_pill"));
    for (Button* b : {m_ui->btn_goods, m_ui->btn_buyGoogs, m_ui->btn_sortTime, m_ui->btn_sortSale})
        b->setBackgroundImage(pill, Button::State::Normal);
    m_ui->btn_goods->setImage(Images::named(QStringLiteral("nav_switch")), Button::State::Normal);
    m_ui->btn_buyGoogs->setImage(Images::named(QStringLiteral("nav_switch")), Button::State::Normal);
    // The Selected state means that the search panel is open; setShowList switches it, and the
    // arrow turns with it.
    m_ui->btn_medNameIndicator->setImage(Images::named(QStringLiteral("arrow_down_white")), Button::State::Normal);
    m_ui->btn_medNameIndicator->setImage(Images::named(QStringLiteral("arrow_up_white")), Button::State::Selected);
    m_ui->btn_delete->setImage(Images::named(QStringLiteral("search_clear")), Button::State::Normal);
    m_ui->btn_search->setBackgroundImage(Images::named(QStringLiteral("search_button")), Button::State::Normal);
    m_tabBar->dress();
    // Sets the starting mode as well as the look: isSupplyMode reads the visibility of btn_goods,
    // so hiding btn_buyGoogs and leaving btn_goods visible starts the screen on supply offers.
    m_ui->btn_buyGoogs->hide();
    m_ui->btn_sortSale->hide();
}

void MedicinalSupply::connectActions()
{
    Ui::MedicinalSupply& ui = *m_ui;
    // The query.
    connect(ui.btn_search, &Button::clicked, this, &MedicinalSupply::btn_search_click);
    connect(ui.txt_medicinalName, &QLineEdit::returnPressed, this, &MedicinalSupply::textFieldShouldReturn);
    connect(ui.btn_all, &Button::clicked, this, &MedicinalSupply::btn_allMedicinal);
    connect(ui.btn_goods, &Button::clicked, this, &MedicinalSupply::goods_click);
    connect(ui.btn_buyGoogs, &Button::clicked, this, &MedicinalSupply::buyGoods_click);
    connect(ui.btn_sortSale, &Button::clicked, this, &MedicinalSupply::btn_sortSale_click);
    connect(ui.btn_sortTime, &Button::clicked, this, &MedicinalSupply::btn_sortTime_click);
    for (Button* b : {ui.supply, ui.mediSupply})
        connect(b, &Button::clicked, this, &MedicinalSupply::mediSupply_click);
    for (Button* b : {ui.buy_Sale, ui.mediTrading})
        connect(b, &Button::clicked, this, &MedicinalSupply::mediTrading_click);
    for (Button* b : {ui.account, ui.btn_accountTitle})
        connect(b, &Button::clicked, this, &MedicinalSupply::myAccount_click);
    // The search history (the name field's editing begins in eventFilter).
    connect(ui.btn_delete, &Button::clicked, this, &MedicinalSupply::btn_delete_click);
    // The search panel.
    connect(ui.btn_medicinal, &Button::clicked, this, &MedicinalSupply::btn_medicinal_click);
    connect(ui.btn_medNameIndicator, &Button::clicked, this, &MedicinalSupply::btn_medicinal_click);
}

void MedicinalSupply::viewDidLoad()
{
    Ui::MedicinalSupply& ui = *m_ui;
    TevrinModel::viewDidLoad();
    m_dataArray.clear();
    m_openRow = -1;

    // Screens are looked up by name and may not be registered, in which case the pointer is null.
    // The list is then shown even to a user who is not logged in, as there is no login screen to
    // put in its place.
    m_loginView = Screens::has(QStringLiteral("TevrinViewController"))
        ? Screens::create(QStringLiteral("TevrinViewController"))
        : nullptr;
    qCInfo(lcListing) << "LoginState" << m_userdefauls->stringForKey(QString::fromLatin1(SettingsKeys::LoginState));
    if (isLoggedIn() || !m_loginView) {
        View::addSubview(view(), ui.view_content);
        selectTab(ui.supply);
    } else {
        showHosted(m_loginView);
        selectTab(ui.account);
    }
    keepTabBarInFront();

    View::setBackgroundPattern(ui.view_nav, Images::named(QStringLiteral("A-2.png")));
    View::setBackgroundPattern(ui.view_txtfield, Images::named(QStringLiteral("input.png")));
    View::setHidden(ui.view_search, true);
    ui.mediTrading->setTitleColor(Qt::gray, Button::State::Normal);
    m_showList = false;

    // The two places the list can take: the layout's own, and a shorter one below the open search
    // panel. With a list 400 high and a navigation bar 44 high the second height is 400 - 44 + 3 =
    // 359. Both are read once here, before the list is moved, and setShowList switches between
    // them.
    m_oldFrame = View::frame(ui.table_med);
    m_newFrame = QRectF(m_oldFrame.x(), kSearchListTop, m_oldFrame.width(),
                        m_oldFrame.height() - View::frame(ui.view_nav).height() + 3);

    m_history.reset();
    m_isFullScreen = 0;

    m_vc = Screens::has(QStringLiteral("MedicinalTrading")) ? Screens::create(QStringLiteral("MedicinalTrading"))
                                                            : nullptr;
    View::setBackgroundPattern(ui.view_search, Images::named(QStringLiteral("B-3.png")));

    // The first query.
    m_listQuery->load();

    // Made once, so a second run of viewDidLoad keeps the header. Its frame starts at minus its
    // own height, just above the first row, so it comes into sight when the list is pulled down.
    if (!m_refreshHeaderView) {
        const QRectF bounds = View::bounds(ui.table_med);
        auto* header = new RefreshTableHeaderView;
        View::setFrame(header, QRectF(0, -bounds.height(), bounds.width(), bounds.height()));
        View::addSubview(ui.table_med, header);
        header->setDelegate(this);
        setRefreshHeaderView(header);
    }
    // Shown, not stored: the text reaches the settings when a refresh ends.
    m_refreshHeaderView->showLastUpdatedDate();
    if (!m_offlineBar)
        m_offlineBar = new OfflineBar(ui.table_med, m_refreshHeaderView);
    if (!m_trendRow)
        m_trendRow = new TrendSummaryRow(ui.table_med, m_offlineBar, keptPages());

    // Sends the first request before a kept page is tried. The order matters because reloadData
    // dismisses the offline bar and may clear the rows, which would undo a kept page shown
    // earlier.
    reloadData();
    // A returning user sees the first page kept from before until it answers.
    // The marker stays until the window's first frame with it is drawn.
    if (isLoggedIn()) {
        // The marker is written before the kept rows are built, so a crash while building or
        // painting them leaves it behind for the next start to find. If no kept page could be
        // shown it is removed at once, otherwise a harmless start would look like a failed one and
        // cost the user the kept pages.
        m_listQuery->markStart();
        if (showKeptPage(m_param.param()))
            clearStartMarkAfterFirstFrame();
        else
            QFile::remove(startMarkerPath());
    }

    if (!m_doubleTap) {
        m_doubleTap = new TapGestureRecognizer(ui.table_med, 2);
        connect(m_doubleTap, &TapGestureRecognizer::recognized, this, [this] { handleTaps(m_doubleTap); });
    }
}

void MedicinalSupply::viewWillAppear(bool)
{
    // Takes the place of the base's: the overlay stays until the list answers.
    showActivityView();
}

// ---- The query and its paging ---------------------------------------------

void MedicinalSupply::reloadData()
{
    // True means the rows held stay on screen until the answer replaces them in didLoad. False
    // empties the list at once, together with the open row and the footer, so that rows of the old
    // query are not shown under the new one.
    if (!m_listQuery->restart(!m_dataArray.isEmpty())) {
        m_dataArray.clear();
        m_openRow = -1;
        m_ui->table_med->setTableFooterView(nullptr);
        m_ui->table_med->reloadData();
    }
    // Has to go before the new request: showKeptPage takes a visible bar to mean that the right
    // first page is already up, so a bar left from an earlier query would make a failure keep that
    // query's rows.
    if (m_offlineBar)
        m_offlineBar->dismiss();
    doRequest();
    if (m_trendRow)
        m_trendRow->queryChanged(m_param.param());
}

void MedicinalSupply::reloadTableViewDataSource()
{
    // Brackets the base's reload, so that the query can tell a pull, which keeps its rows on
    // screen, from a new query, which clears them.
    m_listQuery->beginPull();
    TevrinModel::reloadTableViewDataSource();
    m_listQuery->endPull();
}

ActivityView* MedicinalSupply::showActivityView()
{
    // The base's overlay is narrowed to the list's rectangle and lets the mouse through, so the
    // search, sort and tab buttons and the list itself can be used while a call is under way.
    ActivityView* overlay = TevrinModel::showActivityView();
    if (!overlay)
        return overlay;
    QWidget* list = m_ui->table_med;
    // mapTo needs a target that is an ancestor of the list; with another parent the overlay keeps
    // the geometry the base gave it.
    if (overlay->parentWidget() && overlay->parentWidget()->isAncestorOf(list))
        overlay->setGeometry(QRect(list->mapTo(overlay->parentWidget(), QPoint(0, 0)), list->size()));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* part : overlay->findChildren<QWidget*>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return overlay;
}

void MedicinalSupply::dataGrow()
{
    // The page number moves on before the request is sent. When the call fails,
    // requestDidFailWithError reports it through callFailed, so that the page can be asked for
    // again.
    m_listQuery->nextPage();
    doRequest();
}

void MedicinalSupply::doRequest()
{
    DSTevrin::list(m_param.param(), this);
}

void MedicinalSupply::requestLoading(KavoRequest* request)
{
    // Marks the call as belonging to the present query; isCurrent looks for this when the answer
    // or the failure arrives, perhaps after the user has moved on.
    m_listQuery->tag(request);
}

void MedicinalSupply::requestDidLoad(KavoRequest* request, const QVariant& result)
{
    // The early return also leaves the waiting overlay up, because the call of the query now shown
    // is still to answer.
    if (!m_listQuery->isCurrent(request)) {
        // The user asked for something else meanwhile: these posts and their
        // total belong to a query no longer shown.
        qCInfo(lcListing) << "an answer of an earlier query is dropped";
        return;
    }
    if (result.typeId() == QMetaType::QByteArray) {
        // Not JSON at all (an error page, a cut answer): no answer to show.
        requestDidFailWithError(request, KavoError::undecodable());
        return;
    }
    TevrinModel::requestDidLoad(request, result);
}

void MedicinalSupply::requestDidFailWithError(KavoRequest* request, const KavoError& error)
{
    // A late failure of an earlier query gets no toast and does not disturb the rows or the
    // overlay of the present one.
    if (!m_listQuery->isCurrent(request))
        return;
    qCInfo(lcListing) << "a list call failed; the page can be asked for again";
    if (m_activityView)
        m_activityView->disMiss();
    // Without this a pull that failed would leave the refresh header waiting.
    if (m_reloading)
        doneLoadingTableViewData(m_ui->table_med);
    // A pull that failed leaves the rows it kept.
    m_listQuery->callFailed();
    if (m_loadMore && m_ui->table_med->tableFooterView() == m_loadMore)
        loadMoreView();
    listCallFailed(request, error);
}

void MedicinalSupply::listCallFailed(KavoRequest* request, const KavoError&)
{
    CallFailure::showToast();
    // A page kept from before stands in for the answer, under the offline
    // bar; with none, an empty list gives way to the failure panel.
    if (!showKeptPageOrFail(request) && m_dataArray.isEmpty()) {
        if (!m_failurePanel) {
            m_failurePanel = new ListFailurePanel;
            m_looseViews.append(m_failurePanel.data());
            connect(m_failurePanel, &ListFailurePanel::retryRequested, this, &MedicinalSupply::retryFailedList);
        }
        m_failurePanel->showOver(m_ui->table_med);
    }
    // Emitted for a failed call even when a kept page has stood in for it; keptPageShown has then
    // been emitted as well.
    Q_EMIT listFailed();
}

// The failure took the overlay down, so it is put up again first. The failure panel stays until
// didLoad has something to show and dismisses it.
void MedicinalSupply::retryFailedList()
{
    showActivityView();
    reloadData();
}

namespace {

// Removes the start marker once a widget of the screen (the rows kept on
// it) has been painted in a frame, and the event loop has turned.
class FirstFrameMark : public QObject {
public:
    // Being a child of the screen, the object dies with it; if that happens before a paint, the
    // marker stays on disk. The filter sits on the application because paint events go to the
    // separate child widgets, and the update call makes sure that a paint will come.
    FirstFrameMark(QWidget* screen, QString marker)
        : QObject(screen)
        , m_screen(screen)
        , m_marker(std::move(marker))
    {
        qApp->installEventFilter(this);
        screen->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter sees the events of all objects, so this one picks the first paint
        // of the screen or of a widget inside it. m_seen keeps a second paint from starting
        // another timer.
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType()
            && (watched == m_screen || m_screen->isAncestorOf(static_cast<QWidget*>(watched)))) {
            m_seen = true;
            qApp->removeEventFilter(this);
            // A filter runs before the widget handles the event, so nothing is painted yet at this
            // point. The zero timer waits for the event loop to come round, and a crash inside the
            // painting therefore still leaves the marker.
            QTimer::singleShot(0, this, [this] {
                QFile::remove(m_marker);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_screen;
    QString m_marker;
    bool m_seen = false;
};

}  // namespace

QString MedicinalSupply::startMarkerPath() const
{
    return m_listQuery->startMarkerPath();
}

ListingCache* MedicinalSupply::keptPages() const
{
    return m_listQuery->keptPages();
}

void MedicinalSupply::clearStartMarkAfterFirstFrame()
{
    // Not held anywhere: the view owns the object, which deletes itself once the marker is gone.
    new FirstFrameMark(view(), startMarkerPath());
}

OfflineBar* MedicinalSupply::offlineBar() const
{
    return m_offlineBar;
}

bool MedicinalSupply::showKeptPageOrFail(KavoRequest* request)
{
    // Looks up the page by the parameters the failed call was sent with. Without a request there
    // is nothing to look up, and the result is false.
    return request && showKeptPage(request->params());
}

// Returns true when a kept page is on screen afterwards. A first page replaces the rows, while a
// later page is appended to them, so scrolling on works offline as far as pages were kept.
bool MedicinalSupply::showKeptPage(const QVariantMap& params)
{
    // Parameters without a page number count as page 1.
    const int page = params.value(QStringLiteral("page"), 1).toInt();
    // The first page in place of what is shown, or the page after the last
    // one shown.
    if (!m_listQuery->mayStandIn(page))
        return false;
    // The kept first page is up already (a new query or a pull takes it
    // away): it stays as it is.
    if (page == 1 && m_offlineBar && m_offlineBar->isShown()) {
        Q_EMIT keptPageShown();
        return true;
    }
    const std::optional<ListingCache::Page> kept = m_listQuery->keptPageFor(params);
    if (!kept)
        return false;
    if (page == 1) {
        m_dataArray.clear();
        m_openRow = -1;
        m_ui->table_med->reloadData();
    }
    // Tells didLoad that this answer is not from the server: it is not stored again, does not use
    // up the mark of a pull, does not take the offline bar down and does not emit listShown. The
    // flag must be reset right after the call, or the next real answer would be treated the same
    // way.
    m_showingKeptPage = true;
    didLoad(kept->answer, nullptr);
    m_showingKeptPage = false;
    if (m_offlineBar)
        m_offlineBar->showKeptAt(kept->keptAt);
    Q_EMIT keptPageShown();
    return true;
}

// Used for server answers and for kept pages, the latter with a null request. It first decides
// whether the rows held are replaced or extended, then appends the new posts, sets the footer and
// reloads the table.
void MedicinalSupply::didLoad(const QVariant& result, KavoRequest* request)
{
    Ui::MedicinalSupply& ui = *m_ui;
    if (m_activityView)
        m_activityView->disMiss();
    if (m_failurePanel)
        m_failurePanel->dismiss();

    // An answer that is not a dictionary becomes an empty one, so it adds no posts.
    const QVariantMap answer = result.typeId() == QMetaType::QVariantMap ? result.toMap() : QVariantMap();
    if (request && !m_showingKeptPage) {
        // An answer (one with an error status never comes here): kept for
        // later, and in place of kept rows shown.
        m_listQuery->keep(request->params(), answer);
        if (m_offlineBar && m_offlineBar->isShown()) {
            m_offlineBar->dismiss();
            // Only a first page takes the place of kept rows. An answer for page 3 continues them,
            // so it takes the bar down and leaves the rows.
            if (Additions::getIntValueForKey(request->params(), QStringLiteral("page"), 1) == 1) {
                m_dataArray.clear();
                m_openRow = -1;
                ui.table_med->reloadData();
            }
        }
    }
    if (request && !m_showingKeptPage && m_listQuery->takeReplaceRows()) {
        // The answer of a pull to refresh: its rows replace the ones kept
        // on screen meanwhile.
        m_dataArray.clear();
        m_openRow = -1;
        ui.table_med->setTableFooterView(nullptr);
        ui.table_med->reloadData();
    }
    // Counted after the clearing above, so it is 0 whenever the rows were replaced. That is what
    // separates a fresh list from an added page below.
    const qsizetype heldBefore = m_dataArray.size();
    // A result that is not a list adds nothing, and entries that are not dictionaries are skipped,
    // so the number of rows can be smaller than the number of entries sent.
    const QVariant posts = answer.value(QStringLiteral("result"));
    if (posts.typeId() == QMetaType::QVariantList) {
        const QVariantList records = posts.toList();
        for (const QVariant& record : records)
            if (record.typeId() == QMetaType::QVariantMap)
                m_dataArray.append(MedicinalPost::fromRecord(record.toMap()));
    }
    m_listQuery->received(request);

    const qsizetype held = m_dataArray.size();
    // A total that does not fit is not known: no footer asks for more.
    if (ListingQuery::offersMore(answer, held))
        ui.table_med->setTableFooterView(loadMoreView());
    else
        ui.table_med->setTableFooterView(nullptr);
    // Overrides the footer chosen just before, so an empty list says so even if the answer's total
    // promised more.
    if (held == 0)
        ui.table_med->setTableFooterView(noItemView());

    // Ends a pull-to-refresh and reloads the rows.
    m_appending = heldBefore > 0 && held > heldBefore;
    doneLoadingTableViewData(ui.table_med);
    m_appending = false;

    if (held == 0) {
        // The no-result panel covers the list exactly, so it takes the frame that fits the search
        // panel being open or closed.
        View::setFrame(ui.view_noList, m_showList ? m_newFrame : m_oldFrame);
        View::setBackgroundPattern(ui.view_noList, Images::named(QStringLiteral("error.png")));
        View::addSubview(ui.view_content, ui.view_noList);
        m_listQuery->noPosts();
    }
    if (heldBefore > 0 && held > heldBefore)
        rowsAppended(int(heldBefore));
    else
        ui.table_med->reloadData();
    // Tells a server answer from a kept page, for which showKeptPage emits keptPageShown instead.
    if (!m_showingKeptPage)
        Q_EMIT listShown();
}

void MedicinalSupply::rowsAppended(int firstNewRow)
{
    // A page added to the posts already shown (load more): the rows before
    // firstNewRow and their heights are unchanged.
    Q_UNUSED(firstNewRow);
    m_ui->table_med->reloadDataAfterAppendingRows();
}

// Lets a reload that the base starts take the cheaper path while a page is being appended; other
// tables and other reloads go the usual way.
void MedicinalSupply::reloadRows(TableView* table)
{
    if (m_appending && table == m_ui->table_med)
        table->reloadDataAfterAppendingRows();
    else
        TevrinModel::reloadRows(table);
}

// ---- The user's actions ---------------------------------------------------

bool MedicinalSupply::isSupplyMode() const
{
    // There is no separate field for the mode: the visible one of the two category buttons is the
    // mode, so code that shows or hides btn_goods changes what the next query asks for.
    return !View::isHidden(m_ui->btn_goods);
}

bool MedicinalSupply::isAllMaterials() const
{
    return title(m_ui->btn_medicinal) == kAllMaterials;
}

void MedicinalSupply::btn_search_click()
{
    Ui::MedicinalSupply& ui = *m_ui;
    // The panel lies over the list and would hide the new rows; didLoad puts it back if the new
    // answer is empty too.
    removeNoList();
    setTitle(ui.btn_medicinal, ui.txt_medicinalName->text());
    hideDropDown();
    View::endEditing(view());
    setShowList(false);
    // search is given the title set above, so setTitle has to come first. When it returns true the
    // query is for all materials: the title is put back to that and nothing enters the history.
    // Otherwise the name is recorded.
    if (m_listQuery->search(isSupplyMode(), title(ui.btn_medicinal), ui.txt_medicinalName->text()))
        setTitle(ui.btn_medicinal, kAllMaterials);
    else
        savePlistToFile(ui.txt_medicinalName->text());
    reloadData();
}

bool MedicinalSupply::textFieldShouldReturn()
{
    View::endEditing(view());
    btn_search_click();
    return true;
}

void MedicinalSupply::btn_allMedicinal()
{
    Ui::MedicinalSupply& ui = *m_ui;
    setTitle(ui.btn_medicinal, kAllMaterials);
    // The sort and category handlers pass the field's text on to the query, so a name left here
    // would reach the next one.
    ui.txt_medicinalName->setText(QStringLiteral(""));
    hideDropDown();
    View::endEditing(view());
    removeNoList();
    m_listQuery->showAll(isSupplyMode());
    reloadData();
}

void MedicinalSupply::goods_click()
{
    // btn_goods is the button visible in supply mode, so tapping it leaves that mode, hence false.
    // buyGoods_click is the way back.
    switchCategory(false);
}

void MedicinalSupply::buyGoods_click()
{
    switchCategory(true);
}

void MedicinalSupply::switchCategory(bool supply)
{
    Ui::MedicinalSupply& ui = *m_ui;
    hideDropDown();
    View::endEditing(view());
    removeNoList();
    const bool allMaterials = isAllMaterials();
    // These two lines are the actual change of mode, as isSupplyMode reads them. One of the
    // buttons is visible at a time.
    View::setHidden(ui.btn_goods, !supply);
    View::setHidden(ui.btn_buyGoogs, supply);
    setTitle(ui.btn_sortSale, supply ? kSaleSortSupply : kSaleSortPurchase);
    replacePublishingForm();
    // Has to be asked for here, since reloadData does not show the overlay itself.
    showActivityView();
    m_listQuery->switchCategory(supply, allMaterials, ui.txt_medicinalName->text());
    reloadData();
}

void MedicinalSupply::btn_sortSale_click()
{
    Ui::MedicinalSupply& ui = *m_ui;
    hideDropDown();
    View::endEditing(view());
    removeNoList();
    // The tapped button gives way to the other one, so the user is offered one change of order at
    // a time; btn_sortTime_click does the reverse.
    View::setHidden(ui.btn_sortTime, false);
    View::setHidden(ui.btn_sortSale, true);
    showActivityView();
    m_listQuery->sortByUrgency(isAllMaterials(), ui.txt_medicinalName->text());
    reloadData();
}

void MedicinalSupply::btn_sortTime_click()
{
    Ui::MedicinalSupply& ui = *m_ui;
    hideDropDown();
    View::endEditing(view());
    removeNoList();
    View::setHidden(ui.btn_sortSale, false);
    View::setHidden(ui.btn_sortTime, true);
    // The category may have changed since this button was last set up, so its caption is written
    // again as it appears.
    setTitle(ui.btn_sortSale, isSupplyMode() ? kSaleSortSupply : kSaleSortPurchase);
    showActivityView();
    m_listQuery->sortByTime(isAllMaterials(), ui.txt_medicinalName->text());
    reloadData();
}

bool MedicinalSupply::isLoggedIn() const
{
    // Logged in means that a mobile number is stored in the settings; the server is not asked.
    return !m_userdefauls->stringForKey(QString::fromLatin1(SettingsKeys::mobileRegister)).isEmpty();
}

void MedicinalSupply::mediSupply_click()
{
    // The list and publishing tabs both need a login and end in the login gate without one. The
    // account tab has no such test, because it hosts the login screen itself.
    if (!isLoggedIn()) {
        showLoginGate();
        return;
    }
    removeHosted(m_vc);
    removeHosted(m_loginView);
    View::addSubview(view(), m_ui->view_content);
    selectTab(m_ui->supply);
    keepTabBarInFront();
}

void MedicinalSupply::mediTrading_click()
{
    if (!isLoggedIn()) {
        showLoginGate();
        return;
    }
    hideDropDown();
    View::removeFromSuperview(m_ui->view_content);
    removeHosted(m_loginView);
    showHosted(m_vc);
    selectTab(m_ui->buy_Sale);
    keepTabBarInFront();
}

void MedicinalSupply::myAccount_click()
{
    hideDropDown();
    View::removeFromSuperview(m_ui->view_content);
    removeHosted(m_vc);
    showHosted(m_loginView);
    selectTab(m_ui->account);
    keepTabBarInFront();
}

void MedicinalSupply::showLoginGate()
{
    hideDropDown();
    Toast::show(QStringLiteral("功能受限，请先登录！"), Toast::Position::Bottom);
    // The stored value "1" leads to the registration screen, anything else to the login screen on
    // the account tab. If the registration screen is not available, the toast is all the user
    // sees.
    if (m_userdefauls->stringForKey(QString::fromLatin1(SettingsKeys::isRegister)) == QLatin1String("1")) {
        TevrinModel* registration
            = Screens::has(QStringLiteral("userRegister")) ? Screens::create(QStringLiteral("userRegister")) : nullptr;
        if (registration) {
            registration->runSetUp();
            View::removeFromSuperview(m_ui->view_content);
            View::addSubview(view(), registration->view());
        }
    } else {
        showHosted(m_loginView);
        selectTab(m_ui->account);
    }
    keepTabBarInFront();
}

void MedicinalSupply::showHosted(TevrinModel* screen)
{
    m_tabBar->showHosted(screen);
}

void MedicinalSupply::removeHosted(TevrinModel* screen)
{
    ListingTabBar::removeHosted(screen);
}

void MedicinalSupply::selectTab(Button* tab)
{
    m_tabBar->select(tab);
}

void MedicinalSupply::keepTabBarInFront()
{
    // A view added later lies above its siblings, so this has to be called after a hosted screen
    // or the list content is added; otherwise the new view could cover the tabs.
    m_tabBar->keepInFront();
}

// If no MedicinalTrading screen is registered, m_vc stays as it was, while the search panel's
// background changes either way.
void MedicinalSupply::replacePublishingForm()
{
    if (Screens::has(QStringLiteral("MedicinalTrading")))
        m_vc = Screens::create(QStringLiteral("MedicinalTrading"));
    View::setBackgroundPattern(m_ui->view_search, Images::named(QStringLiteral("C-1.png")));
}

void MedicinalSupply::removeNoList()
{
    View::removeFromSuperview(m_ui->view_noList);
}

// ---- The search history ---------------------------------------------------

QString MedicinalSupply::dataFilePath() const
{
    return Paths::documentPath(QStringLiteral("data.plist"));
}

void MedicinalSupply::savePlistToFile(const QString& name)
{
    // The path has to be set before the history is read or written, as textFieldDidBeginEditing
    // does too.
    m_history.setPath(dataFilePath());
    m_history.record(name);
}

void MedicinalSupply::drawView()
{
    m_dropDown->draw();
}

void MedicinalSupply::textFieldDidBeginEditing()
{
    // Normally the field already has the focus, and Qt then sends no further FocusIn, so this does
    // not start the editing again through eventFilter.
    m_ui->txt_medicinalName->setFocus(Qt::OtherFocusReason);
    m_history.setPath(dataFilePath());
    m_history.load();
    drawView();
}

void MedicinalSupply::btn_delete_click()
{
    m_ui->txt_medicinalName->setText(QStringLiteral(""));
}

void MedicinalSupply::dropdown()
{
    qCInfo(lcListing) << "dropdown";
}

void MedicinalSupply::hideDropDown()
{
    m_dropDown->hide();
}

TableView* MedicinalSupply::listView() const
{
    // Null until loadView has created the drop-down.
    return m_dropDown ? m_dropDown->table() : nullptr;
}

bool MedicinalSupply::eventFilter(QObject* watched, QEvent* event)
{
    // The drop-down gets the key first. If it uses it, returning true keeps the key from the
    // field; other keys are typed as usual.
    if (watched == m_ui->txt_medicinalName && event->type() == QEvent::KeyPress && m_dropDown
        && m_dropDown->key(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (watched == m_ui->txt_medicinalName && event->type() == QEvent::FocusIn) {
        // The start of editing is queued so that it runs after Qt has finished the focus change,
        // not in the middle of it.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Editing begins when the user goes into the field, not when the
        // window or a popup gives the focus back.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(
                this, [this] { textFieldDidBeginEditing(); }, Qt::QueuedConnection);
    }
    return TevrinModel::eventFilter(watched, event);
}

// ---- The cells ------------------------------------------------------------

MedicinalSupplyItem* MedicinalSupply::loadCell()
{
    // Gives null when the layout yields no object or one of another class, so callers have to test
    // the result.
    return qobject_cast<MedicinalSupplyItem*>(Nib::loadNibNamed(kCellIdentifier, this).value(0));
}

void MedicinalSupply::btnPressed(Button* sender)
{
    if (!sender)
        return;
    // The button is toggled first, so the test below sees the new state: selected means its post
    // is to be opened. Opening one post closes the one open before, since a single row number is
    // kept.
    sender->setSelected(!sender->isSelected());
    // The open post is the row whose button it is, or none: a post's id
    // (0, missing or repeated) cannot tell one from another.
    m_openRow = -1;
    if (sender->isSelected()) {
        TableView* table = m_ui->table_med;
        for (int row = 0; row < m_dataArray.size(); ++row) {
            // A row without a cell at the moment gives null and is passed over; the pressed button
            // belongs to a row that has one.
            TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath{0, row});
            if (cell && cell->isAncestorOf(sender)) {
                m_openRow = row;
                break;
            }
        }
    }
    // Kept for reference with 0 for none open; openTag goes by m_openRow, because ids may repeat.
    m_whichOpen = m_openRow >= 0 ? m_dataArray.at(m_openRow).id : 0;
    // Heights and tags depend on m_openRow, so the rows must be asked for again.
    m_ui->table_med->reloadData();
}

// For a post with id 41 the open row gets 41 and a closed row 42, which differs from its own id.
// The largest int has no successor, and adding 1 would overflow, so a closed row with that id gets
// 0. The row must be within m_dataArray.
int MedicinalSupply::openTag(int row) const
{
    const int id = m_dataArray.at(row).id;
    if (row == m_openRow)
        return id;
    return id == std::numeric_limits<int>::max() ? 0 : id + 1;
}

int MedicinalSupply::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_dataArray.size());
}

TableViewCell* MedicinalSupply::tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    auto* cell = qobject_cast<MedicinalSupplyItem*>(tableView->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = loadCell();
        if (!cell)
            return nullptr;
        cell->setReuseIdentifier(kCellIdentifier);
        cell->setMainController(this);
    }
    // The cell opens when its tag is its post's id: the open row gets that,
    // every other row a value that differs from it.
    View::setTag(cell, openTag(indexPath.row));
    // A reused cell still carries the tag and the post of its earlier row, so both are set on
    // every call and not just for new cells.
    cell->setInfo(m_dataArray.at(indexPath.row));
    return cell;
}

qreal MedicinalSupply::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // One cell, loaded on first need and never shown, measures all rows. It is given the same tag
    // as the visible cell, so an open row is measured open. Without a cell, or with a row out of
    // range, the height is 0.
    if (!m_testCell)
        m_testCell = loadCell();
    if (!m_testCell || indexPath.row < 0 || indexPath.row >= m_dataArray.size())
        return 0;
    return m_testCell->contentHeight(m_dataArray.at(indexPath.row), openTag(indexPath.row));
}

void MedicinalSupply::tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    m_selectCell = tableView->cellForRowAtIndexPath(indexPath);
}

// ---- The search panel and full screen -------------------------------------

void MedicinalSupply::setShowList(bool show)
{
    // Panel, arrow, list frame and no-result frame change together here; setting m_showList alone
    // would leave the list under the panel or a gap above it.
    Ui::MedicinalSupply& ui = *m_ui;
    m_showList = show;
    if (show) {
        View::setHidden(ui.view_search, false);
        ui.btn_medNameIndicator->setSelected(true);
        View::setFrame(ui.table_med, m_newFrame);
        View::setFrame(ui.view_noList, m_newFrame);
    } else {
        View::setFrame(ui.table_med, m_oldFrame);
        View::setFrame(ui.view_noList, m_oldFrame);
        View::setHidden(ui.view_search, true);
        ui.btn_medNameIndicator->setSelected(false);
        // The name field goes with the panel, and its drop-down with it.
        hideDropDown();
    }
}

void MedicinalSupply::btn_medicinal_click()
{
    hideDropDown();
    // Ends the typing before the panel that holds the name field may close.
    View::endEditing(view());
    setShowList(!m_showList);
}

void MedicinalSupply::handleTaps(TapGestureRecognizer*)
{
    multiplierTap();
}

void MedicinalSupply::multiplierTap()
{
    Ui::MedicinalSupply& ui = *m_ui;
    const qreal tabHeight = View::frame(ui.view_tab).height();
    // The name field leaves the screen with the navigation bar.
    hideDropDown();
    // Entering takes the tab bar and the navigation bar away and gives their room to the list.
    // With a content height of 400 and a tab bar of 49 the content grows to 449 and the list fills
    // it from y = 0; leaving subtracts the same 49.
    if (m_isFullScreen == 0) {
        m_isFullScreen = 1;
        View::removeFromSuperview(ui.view_tab);
        View::removeFromSuperview(ui.view_nav);
        Addtions::setHeight(ui.view_content, Addtions::height(ui.view_content) + tabHeight);
        // The panel is closed before the frame is saved, so what is saved is the list's full place
        // and not the shorter one below the panel.
        if (m_showList)
            setShowList(false);
        // Kept to come back to; meanwhile the list fills the content.
        m_frameBeforeFullScreen = View::frame(ui.table_med);
        const QRectF f = m_frameBeforeFullScreen;
        View::setFrame(ui.table_med, QRectF(f.x(), 0, f.width(), Addtions::height(ui.view_content)));
    } else {
        View::addSubview(view(), ui.view_tab);
        View::addSubview(ui.view_content, ui.view_nav);
        Addtions::setHeight(ui.view_content, Addtions::height(ui.view_content) - tabHeight);
        // If the panel was opened during full screen, closing it restores the list's frame through
        // setShowList; otherwise the saved frame is put back.
        if (!m_showList)
            View::setFrame(ui.table_med, m_frameBeforeFullScreen);
        else
            setShowList(false);
        m_isFullScreen = 0;
    }
}
