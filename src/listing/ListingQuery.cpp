#include "listing/ListingQuery.h"

#include "service/DSTevrin.h"
#include "service/DictionaryAdditions.h"
#include "service/KavoRequest.h"
#include "service/PellParam.h"

#include <QFile>

#include <limits>
#include <utility>

#include <unistd.h>

const QString ListingQuery::kSupplyApi = QStringLiteral("供货");
const QString ListingQuery::kPurchaseApi = QStringLiteral("求购");

namespace {

const char kQueryProperty[] = "_tevrin_listQuery";

int pageOf(const QVariantMap& params)
{
    return Additions::getIntValueForKey(params, QStringLiteral("page"), 1);
}

}  // namespace

bool ListingQuery::isBlankName(const QString& text)
{
    if (text.size() > 3)
        return false;
    for (const QChar c : text)
        if (c != u' ')
            return false;
    return true;
}

int ListingQuery::announcedTotal(const QVariantMap& answer, qsizetype held)
{
    const double announced = Additions::getDoubleValueForKey(answer, QStringLiteral("total"), double(held));
    const bool totalFits = announced >= 0 && announced <= double(std::numeric_limits<int>::max());
    return totalFits ? int(announced) : int(held);
}

ListingQuery::ListingQuery(PellParam& param, const QString& keptPagesPath)
    : m_param(param)
    , m_keptPages(std::make_unique<ListingCache>(keptPagesPath))
{
}

ListingQuery::~ListingQuery() = default;

// ---- The entries each action leaves in the bag ----------------------------

void ListingQuery::load()
{
    m_param.setAuthkey(DSTevrin::accessKey());
    m_param.setType(QStringLiteral("1"));
    m_param.setOrder(QStringLiteral("2"));
    m_param.setApi(kSupplyApi);
}

void ListingQuery::setCategory(bool supply)
{
    m_param.setType(supply ? QStringLiteral("1") : QStringLiteral("0"));
    m_param.setApi(supply ? kSupplyApi : kPurchaseApi);
}

bool ListingQuery::search(bool supply, const QString& title, const QString& text)
{
    m_param.setAuthkey(DSTevrin::accessKey());
    setCategory(supply);
    const bool all = isBlankName(title);
    m_param.setName(all ? QStringLiteral("") : text);
    return all;
}

void ListingQuery::showAll(bool supply)
{
    m_param.setAuthkey(DSTevrin::accessKey());
    setCategory(supply);
    m_param.setName(QStringLiteral(""));
}

void ListingQuery::applyNameRule(bool allMaterials, const QString& text)
{
    if (!allMaterials)
        m_param.setName(text);
}

void ListingQuery::switchCategory(bool supply, bool allMaterials, const QString& text)
{
    m_param.setAuthkey(DSTevrin::accessKey());
    setCategory(supply);
    applyNameRule(allMaterials, text);
}

void ListingQuery::sortByUrgency(bool allMaterials, const QString& text)
{
    m_param.setAuthkey(DSTevrin::accessKey());
    m_param.setOrder(QStringLiteral("2"));
    m_param.setApi(QStringLiteral("发布时间"));
    applyNameRule(allMaterials, text);
}

void ListingQuery::sortByTime(bool allMaterials, const QString& text)
{
    m_param.setAuthkey(DSTevrin::accessKey());
    m_param.setOrder(QStringLiteral("1"));
    if (allMaterials) {
        m_param.setApi(QStringLiteral("按时间排序"));
    } else {
        m_param.setApi(QStringLiteral("按求购排序或急售排序"));
        m_param.setName(text);
    }
}

void ListingQuery::noPosts()
{
    m_param.setName(QStringLiteral(""));
}

// ---- Paging and the query in force -----------------------------------------

bool ListingQuery::restart(bool rowsHeld)
{
    m_replaceRowsOnAnswer = m_keepRowsUntilAnswer && rowsHeld;
    m_param.setPage(QStringLiteral("1"));
    ++m_number;
    m_pageReceived = 0;
    return m_replaceRowsOnAnswer;
}

void ListingQuery::nextPage()
{
    m_replaceRowsOnAnswer = false;
    m_param.setPage(QString::asprintf("%d", page() + 1));
}

int ListingQuery::page() const
{
    return m_param.page().toInt();
}

void ListingQuery::received(const KavoRequest* request)
{
    m_pageReceived = request ? pageOf(request->params()) : page();
}

void ListingQuery::callFailed()
{
    // A pull that failed leaves the rows it kept.
    m_replaceRowsOnAnswer = false;
    m_param.setPage(QString::asprintf("%d", qMax(1, m_pageReceived)));
}

void ListingQuery::tag(KavoRequest* request) const
{
    if (request)
        request->setProperty(kQueryProperty, m_number);
}

bool ListingQuery::isCurrent(const KavoRequest* request) const
{
    if (!request)
        return true;
    const QVariant query = request->property(kQueryProperty);
    return !query.isValid() || query.toInt() == m_number;
}

bool ListingQuery::takeReplaceRows()
{
    return std::exchange(m_replaceRowsOnAnswer, false);
}

// ---- The kept pages -------------------------------------------------------

void ListingQuery::keep(const QVariantMap& params, const QVariantMap& answer)
{
    if (answer.value(QStringLiteral("result")).typeId() == QMetaType::QVariantList)
        m_keptPages->keep(params, answer);
}

std::optional<ListingCache::Page> ListingQuery::keptPageFor(const QVariantMap& params)
{
    const int page = params.value(QStringLiteral("page"), 1).toInt();
    if (!mayStandIn(page))
        return std::nullopt;
    std::optional<ListingCache::Page> kept = m_keptPages->find(params);
    if (kept)
        m_param.setPage(QString::asprintf("%d", page));
    return kept;
}

// ---- The start marker -----------------------------------------------------

QString ListingQuery::startMarkerPath() const
{
    return m_keptPages->path() + QStringLiteral(".drawing");
}

void ListingQuery::markStart() const
{
    QFile marker(startMarkerPath());
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        marker.write("drawing kept pages\n");
        marker.flush();
        ::fsync(marker.handle());
    }
}

bool ListingQuery::dropKeptPagesAfterFailedStart() const
{
    if (!QFile::exists(startMarkerPath()))
        return false;
    QFile::remove(m_keptPages->path());
    QFile::remove(m_keptPages->path() + QStringLiteral("-journal"));
    QFile::remove(startMarkerPath());
    return true;
}
