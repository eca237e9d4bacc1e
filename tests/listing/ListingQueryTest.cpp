// The listing's query without its screen: the name rule, the page numbers,
// answers of a query that was replaced, the total an answer announces, and
// the kept pages that stand in for a failed call, with list calls to the
// scripted loopback server.

#include "tests/listing/ListingFixture.h"

#include "listing/ListingQuery.h"
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/KavoRequestDelegate.h"
#include "service/PellParam.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// List calls of one query, their answers and failures as they arrive.
struct ListCalls : KavoRequestDelegate {
    explicit ListCalls(ListingQuery& q)
        : query(q)
    {
    }
    struct Outcome {
        QString name;
        int page = 0;
        bool current = false;
        bool failed = false;
        QVariantMap params;
        QVariantMap answer;
    };
    void requestLoading(KavoRequest* request) override { query.tag(request); }
    void requestDidLoad(KavoRequest* request, const QVariant& result) override
    {
        outcomes.append(outcome(request, false, result.toMap()));
    }
    void requestDidFailWithError(KavoRequest* request, const KavoError&) override
    {
        outcomes.append(outcome(request, true, {}));
    }
    Outcome outcome(KavoRequest* request, bool failed, const QVariantMap& answer) const
    {
        const QVariantMap params = request->params();
        return {params.value(QStringLiteral("name")).toString(),
                params.value(QStringLiteral("page")).toInt(),
                query.isCurrent(request),
                failed,
                params,
                answer};
    }

    ListingQuery& query;
    QList<Outcome> outcomes;
};

class ListingQueryTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        query = std::make_unique<ListingQuery>(bag, dir.filePath(QStringLiteral("kept.sqlite")));
        calls = std::make_unique<ListCalls>(*query);
    }
    // A list call with the bag as it is; answers its outcome.
    ListCalls::Outcome call()
    {
        const qsizetype before = calls->outcomes.size();
        DSTevrin::list(bag.param(), calls.get());
        [&] { WAIT_EQ(calls->outcomes.size(), before + 1); }();
        return calls->outcomes.value(before);
    }
    static QVariantMap answer(const char* json) { return QJsonDocument::fromJson(json).toVariant().toMap(); }

    QTemporaryDir dir;
    PellParam bag;
    std::unique_ptr<ListingQuery> query;
    std::unique_ptr<ListCalls> calls;
};

}  // namespace

TEST_F(ListingQueryTest, TheNameRuleDecidesTheNameSent)
{
    const struct {
        const char* field;
        bool all;
    } cases[]
        = {{"", true}, {" ", true}, {"  ", true}, {"   ", true}, {"    ", false}, {"当归 ", false}, {" 当归", false}};
    for (const auto& c : cases) {
        const QString field = QString::fromUtf8(c.field);
        SCOPED_TRACE(c.field);
        bag.setName(QStringLiteral("之前"));
        EXPECT_EQ(query->search(false, field, field), c.all);
        EXPECT_EQ(bag.param().value(QStringLiteral("name")).toString(), c.all ? QString() : field);
        EXPECT_EQ(bag.param().value(QStringLiteral("type")).toString(), QStringLiteral("0"));
        EXPECT_EQ(bag.param().value(QStringLiteral("api")).toString(), QStringLiteral("求购"));
    }
    // Under "all materials" a change of category or sort leaves the name;
    // under a name it sends the field as it is now.
    bag.setName(QStringLiteral("黄芪"));
    query->switchCategory(true, true, QStringLiteral("当归"));
    EXPECT_EQ(bag.param().value(QStringLiteral("name")).toString(), QStringLiteral("黄芪"));
    query->sortByTime(true, QStringLiteral("当归"));
    EXPECT_EQ(bag.param().value(QStringLiteral("api")).toString(), QStringLiteral("按时间排序"));
    EXPECT_EQ(bag.param().value(QStringLiteral("name")).toString(), QStringLiteral("黄芪"));
    query->sortByTime(false, QStringLiteral("当归"));
    EXPECT_EQ(bag.param().value(QStringLiteral("api")).toString(), QStringLiteral("按求购排序或急售排序"));
    EXPECT_EQ(bag.param().value(QStringLiteral("name")).toString(), QStringLiteral("当归"));
}

TEST_F(ListingQueryTest, PagesCountFromOneAndAFailedCallAsksForTheSamePageAgain)
{
    query->load();
    EXPECT_FALSE(bag.param().contains(QStringLiteral("name")));
    query->restart(false);
    for (int page = 1; page <= 4; ++page) {
        if (page > 1)
            query->nextPage();
        const ListCalls::Outcome o = call();
        EXPECT_EQ(o.page, page);
        EXPECT_TRUE(o.current);
        query->received(nullptr);
    }
    EXPECT_EQ(bag.page(), QStringLiteral("4"));
    EXPECT_EQ(query->pageReceived(), 4);

    // Page 5 failed: the next load-more asks for page 5 again.
    http.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Response::close(); });
    query->nextPage();
    const ListCalls::Outcome failed = call();
    ASSERT_TRUE(failed.failed);
    EXPECT_EQ(failed.page, 5);
    query->callFailed();
    EXPECT_EQ(bag.page(), QStringLiteral("4"));
    query->nextPage();
    EXPECT_EQ(bag.page(), QStringLiteral("5"));

    // Any other load starts over at page 1 as a new query.
    const int before = query->number();
    query->restart(true);
    EXPECT_EQ(bag.page(), QStringLiteral("1"));
    EXPECT_EQ(query->number(), before + 1);
    EXPECT_EQ(query->pageReceived(), 0);
}

TEST_F(ListingQueryTest, AnAnswerOfAReplacedQueryIsNotTheQuerysOwn)
{
    // The first query's answer comes late, after the second one's.
    http.setHandler([this](const TestHttpServer::Request& request) {
        TestHttpServer::Response r = TestHttpServer::Response::json(pageAnswer(1, total));
        if (fields(request).value(QStringLiteral("name")) == QStringLiteral("当归"))
            r.delayMs = 300;
        return r;
    });
    query->load();
    query->search(true, QStringLiteral("当归"), QStringLiteral("当归"));
    query->restart(false);
    DSTevrin::list(bag.param(), calls.get());
    query->search(true, QStringLiteral("黄芪"), QStringLiteral("黄芪"));
    query->restart(false);
    DSTevrin::list(bag.param(), calls.get());
    WAIT_EQ(calls->outcomes.size(), 2);
    EXPECT_EQ(calls->outcomes.value(1).name, QStringLiteral("当归"));
    for (const ListCalls::Outcome& o : std::as_const(calls->outcomes)) {
        SCOPED_TRACE(o.name.toStdString());
        EXPECT_EQ(o.current, o.name == QStringLiteral("黄芪"));
    }
    // A further page of the query in force is its own.
    query->nextPage();
    EXPECT_TRUE(call().current);
}

TEST_F(ListingQueryTest, ATotalThatDoesNotFitIsNotKnown)
{
    const struct {
        const char* answer;
        int held;
        int total;
    } cases[] = {
        {R"({"total":25})", 10, 25},
        {R"({"total":25})", 25, 25},
        {R"({})", 10, 0},
        {R"({"total":null})", 10, 10},
        {R"({"total":-1})", 10, 10},
        {R"({"total":1e12})", 10, 10},
        {R"({"total":2147483647})", 10, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(ListingQuery::announcedTotal(answer(c.answer), c.held), c.total);
        EXPECT_EQ(ListingQuery::offersMore(answer(c.answer), c.held), c.total > c.held);
    }
}

TEST_F(ListingQueryTest, AKeptPageStandsInForAFailedCallOfTheFirstOrTheNextPage)
{
    // Pages 1 and 2 of the query answered and kept.
    query->load();
    query->restart(false);
    for (int page = 1; page <= 2; ++page) {
        if (page > 1)
            query->nextPage();
        const ListCalls::Outcome o = call();
        ASSERT_FALSE(o.failed);
        query->keep(o.params, o.answer);
        query->received(nullptr);
    }
    // An answer without posts is not kept.
    QVariantMap third = bag.param();
    third.insert(QStringLiteral("page"), QStringLiteral("3"));
    query->keep(third, answer(R"({"message":"no posts"})"));
    query->keptPages()->flush();

    // The same query again, with the network gone.
    http.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Response::close(); });
    query->restart(false);
    ListCalls::Outcome first = call();
    ASSERT_TRUE(first.failed);
    query->callFailed();
    QVariantMap second = first.params;
    second.insert(QStringLiteral("page"), QStringLiteral("2"));
    // Nothing shown yet: page 2 may not stand in, page 1 does.
    EXPECT_FALSE(query->keptPageFor(second));
    const std::optional<ListingCache::Page> kept = query->keptPageFor(first.params);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->answer.value(QStringLiteral("result")).toList().size(), 10);
    query->received(nullptr);

    // The load-more after it fails too: the kept page 2 stands in, and is
    // the page asked for from then on.
    query->nextPage();
    const ListCalls::Outcome next = call();
    ASSERT_TRUE(next.failed);
    query->callFailed();
    EXPECT_EQ(bag.page(), QStringLiteral("1"));
    const std::optional<ListingCache::Page> keptNext = query->keptPageFor(next.params);
    ASSERT_TRUE(keptNext);
    EXPECT_EQ(keptNext->answer.value(QStringLiteral("result")).toList().value(0).toMap().value(QStringLiteral("id")),
              11);
    EXPECT_EQ(bag.page(), QStringLiteral("2"));
    query->received(nullptr);
    EXPECT_FALSE(query->keptPageFor(third));
}
