#pragma once

#include "listing/ListingCache.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class KavoRequest;
class PellParam;

// The query of the market listing, without its widgets: the entries each
// action puts into the screen's parameter bag, the page asked for and the
// last one received, which answers belong to the query in force, the total
// an answer announces, and the pages kept from earlier answers that stand in
// for a call that failed.
//
// Every new query (page 1) gets the next number; its calls carry it, and
// answers of an older one are not the query's. A failed call of the query in
// force leaves the page asked for at the last one received, ready to retry.
class ListingQuery {
public:
    // The api labels of the two categories.
    static const QString kSupplyApi;
    static const QString kPurchaseApi;

    // Empty, or one to three spaces and nothing else: a search for all
    // materials.
    static bool isBlankName(const QString& text);
    // The total an answer announces, with `held` (the posts held) where it
    // has none; a total that does not fit (negative, or past the range of a
    // count) is not known and reads as `held`.
    static int announcedTotal(const QVariantMap& answer, qsizetype held);
    // Whether an answer with this total offers more posts than those held.
    static bool offersMore(const QVariantMap& answer, qsizetype held) { return announcedTotal(answer, held) > held; }

    // `param` is the screen's bag, which outlives the query.
    explicit ListingQuery(PellParam& param, const QString& keptPagesPath = ListingCache::defaultPath());
    ~ListingQuery();
    ListingQuery(const ListingQuery&) = delete;
    ListingQuery& operator=(const ListingQuery&) = delete;

    // ---- The entries each action leaves in the bag --------------------
    // The first query: supply, sorted by urgency, no name.
    void load();
    // The category's type and api.
    void setCategory(bool supply);
    // A search with the material button's title and the name field's text:
    // a blank title searches all materials (the empty name); answers whether
    // it did.
    bool search(bool supply, const QString& title, const QString& text);
    // All materials of the category.
    void showAll(bool supply);
    // The name rule: unless all materials are shown, the name is the field's.
    void applyNameRule(bool allMaterials, const QString& text);
    void switchCategory(bool supply, bool allMaterials, const QString& text);
    void sortByUrgency(bool allMaterials, const QString& text);
    void sortByTime(bool allMaterials, const QString& text);
    // An answer with no posts: the calls that follow send the empty name.
    void noPosts();

    // ---- Paging and the query in force ---------------------------------
    // A new query at page 1. `rowsHeld`: posts are on screen. Answers whether
    // they stay until the answer (a pull to refresh) instead of going now.
    bool restart(bool rowsHeld);
    // The next page of the query in force.
    void nextPage();
    int number() const { return m_number; }
    int page() const;
    // The last page of the query in force that arrived (0: none yet).
    int pageReceived() const { return m_pageReceived; }
    // An answer (of `request`, or a kept page when null) has been shown.
    void received(const KavoRequest* request);
    // A call of the query in force failed: the page is asked for again.
    void callFailed();
    // Marks a call as one of the query in force.
    void tag(KavoRequest* request) const;
    // Whether an answer of this call belongs to the query in force (an
    // untagged call does).
    bool isCurrent(const KavoRequest* request) const;

    // ---- A pull to refresh ---------------------------------------------
    // While a pull starts a query, the rows stay until its answer.
    void beginPull() { m_keepRowsUntilAnswer = true; }
    void endPull() { m_keepRowsUntilAnswer = false; }
    // Whether this answer replaces rows kept on screen; asked once.
    bool takeReplaceRows();

    // ---- The kept pages -----------------------------------------------
    ListingCache* keptPages() const { return m_keptPages.get(); }
    // Keeps an answer of a list call with these parameters, when it holds
    // posts.
    void keep(const QVariantMap& params, const QVariantMap& answer);
    // A kept page may stand in for the first page (in place of what is
    // shown) or for the page after the last one received.
    bool mayStandIn(int page) const { return page == 1 || page == m_pageReceived + 1; }
    // The kept page for a call with these parameters that failed, if one may
    // stand in; the page asked for becomes its page.
    std::optional<ListingCache::Page> keptPageFor(const QVariantMap& params);

    // ---- The start marker ---------------------------------------------
    // The file that says a start is drawing kept pages (next to the cache).
    QString startMarkerPath() const;
    // Written before kept pages are shown at start.
    void markStart() const;
    // A start that left its marker never drew its first frame (a page that
    // froze or crashed the client): the kept pages are dropped, so that no
    // page can stop every later start. Answers whether they were.
    bool dropKeptPagesAfterFailedStart() const;

private:
    PellParam& m_param;
    std::unique_ptr<ListingCache> m_keptPages;
    int m_number = 0;
    int m_pageReceived = 0;
    // A pull to refresh is under way: the rows stay until its answer.
    bool m_keepRowsUntilAnswer = false;
    bool m_replaceRowsOnAnswer = false;
};
