// The service client's patience on a bad network, against the real server
// behind a fault-injecting proxy: a call that hangs or trickles ends by its
// deadlines; a list call cut by a partition is sent again on a new
// connection and answered once the network is back; a call that changes
// something is never sent twice; a kept connection is not used once the
// server may be closing it. The durations are settings, shortened here.
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/PellParam.h"
#include "service/ServiceConfig.h"
#include "tests/server/ServerHarness.h"
#include "tests/service/RecordingDelegate.h"
#include "tests/support/FaultProxy.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NetworkFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        proxy = std::make_unique<FaultProxy>(h.port());
        ASSERT_TRUE(proxy->listen());
        saved = ServiceConfig::current();
        ServiceConfig c = saved;
        c.accountServer = proxy->baseUrl();
        c.marketServer = proxy->baseUrl() + QStringLiteral("AjaxServices/");
        c.accessKey = kKey;
        c.transferTimeoutMs = 1500;
        c.listDeadlineMs = 2500;
        c.changeDeadlineMs = 2500;
        c.retryTransferTimeoutMs = 1500;
        c.retryDeadlineMs = 2500;
        ServiceConfig::setCurrent(c);
    }
    void TearDown() override
    {
        // Calls still reporting to a delegate of the test go with it.
        ServiceConfig::setCurrent(saved);
    }
    static PellParam listBag()
    {
        PellParam list;
        list.setAuthkey(kKey);
        list.setType(QStringLiteral("1"));
        list.setOrder(QStringLiteral("2"));
        list.setApi(QStringLiteral("供货"));
        list.setPage(QStringLiteral("1"));
        return list;
    }
    static PellParam postBag()
    {
        PellParam post;
        for (const auto& [name, value] : clientPost(QStringLiteral("1"), QStringLiteral("当归")))
            post.setString(value, name);
        return post;
    }
    // The number of supply posts the server holds, asked past the proxy.
    int storedPosts()
    {
        const ServerHarness::Response r = h.postFields(
            ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}, {"order", "2"}, {"api", "供货"}, {"page", "1"}});
        return r.json().value(QStringLiteral("total")).toInt(-1);
    }

    ServerHarness h;
    std::unique_ptr<FaultProxy> proxy;
    ServiceConfig saved;
};

TEST_F(NetworkFaults, AHealthyListCallIsAnsweredThroughTheProxy)
{
    RecordingDelegate d;
    DSTevrin::list(listBag().param(), &d);
    ASSERT_TRUE(waitUntil([&] { return d.finished(); }));
    EXPECT_EQ(d.calls.last(), QStringLiteral("load"));
    EXPECT_TRUE(d.loaded.toMap().contains(QStringLiteral("total")));
}

// A held answer or a stall: no byte moves, and the call ends when the
// patience for that runs out.
TEST_F(NetworkFaults, ACallDuringWhichNothingMovesEndsByItsIdlePatience)
{
    struct Case {
        const char* name;
        FaultProxy::Fault fault;
        bool list;
    };
    const Case cases[] = {
        {"held answer, list", FaultProxy::Fault::HoldAnswer, true},
        {"stall after 20 bytes, list", FaultProxy::Fault::StallAfterBytes, true},
        {"held answer, post", FaultProxy::Fault::HoldAnswer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->setFault(c.fault, 20);
        RecordingDelegate d;
        if (c.list)
            DSTevrin::list(listBag().param(), &d);
        else
            DSTevrin::post(postBag().param(), &d);
        ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 15000));
        EXPECT_EQ(d.calls.last(), QStringLiteral("fail"));
        EXPECT_EQ(d.error.code, QNetworkReply::TimeoutError);
    }
}

// A trickle moves a byte every 50 ms, so the idle patience (a minute here)
// never runs out: only the overall deadline of the call ends it, a list
// call's (which is then sent once more) as a post's.
TEST_F(NetworkFaults, ATricklingCallEndsByItsOverallDeadline)
{
    ServiceConfig c = ServiceConfig::current();
    c.transferTimeoutMs = 60000;
    c.retryTransferTimeoutMs = 60000;
    ServiceConfig::setCurrent(c);
    proxy->trickleIntervalMs = 50;
    proxy->setFault(FaultProxy::Fault::Trickle);
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "list" : "post");
        RecordingDelegate d;
        if (list)
            DSTevrin::list(listBag().param(), &d);
        else
            DSTevrin::post(postBag().param(), &d);
        ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 20000));
        EXPECT_EQ(d.calls.last(), QStringLiteral("fail"));
        EXPECT_EQ(d.error.code, QNetworkReply::TimeoutError);
    }
}

// A partition cuts the connection the list call went out on; the network
// comes back while the call waits. The first attempt runs out of patience on
// its dead connection; the call goes again on a new one and is answered.
TEST_F(NetworkFaults, AListCallCutByAPartitionIsAnsweredOnANewConnectionAfterTheHeal)
{
    proxy->partition();
    RecordingDelegate d;
    DSTevrin::list(listBag().param(), &d);
    QTest::qWait(300);
    proxy->heal();
    ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 15000));
    EXPECT_EQ(d.calls.last(), QStringLiteral("load")) << d.error.description.toStdString();
    EXPECT_GE(proxy->connections(), 2);
}

// A list call reset every time it goes out is told, and the next one, on a
// healthy link, is answered.
TEST_F(NetworkFaults, AListCallResetEveryTimeIsToldAndTheNextIsAnswered)
{
    proxy->setFault(FaultProxy::Fault::Reset);
    RecordingDelegate d;
    DSTevrin::list(listBag().param(), &d);
    ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 15000));
    EXPECT_EQ(d.calls.last(), QStringLiteral("fail"));
    EXPECT_NE(d.error.code, QNetworkReply::NoError);

    proxy->setFault(FaultProxy::Fault::None);
    RecordingDelegate again;
    DSTevrin::list(listBag().param(), &again);
    ASSERT_TRUE(waitUntil([&] { return again.finished(); }, 15000));
    EXPECT_EQ(again.calls.last(), QStringLiteral("load"));
}

// An insert whose answer is lost after the server stored it is a failure,
// and never sent again by the client on its own: one row.
TEST_F(NetworkFaults, AnInsertWhoseAnswerIsLostIsNeverSentAgain)
{
    ASSERT_EQ(storedPosts(), 0);
    proxy->setFault(FaultProxy::Fault::DropAfterRequest);
    RecordingDelegate d;
    DSTevrin::post(postBag().param(), &d);
    ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 15000));
    EXPECT_EQ(d.calls.last(), QStringLiteral("fail"));
    EXPECT_EQ(proxy->connections(), 1);
    EXPECT_EQ(storedPosts(), 1);
}

// The server closes a connection that was idle for 1.5 s; the client keeps
// one for a second at most, so an insert after a quiet spell goes on a new
// connection and is answered.
TEST_F(NetworkFaults, AnInsertAfterAQuietSpellNeverLandsOnAClosingConnection)
{
    ServiceConfig c = ServiceConfig::current();
    c.keptConnectionSeconds = 1;
    ServiceConfig::setCurrent(c);
    proxy->setCloseIdleAfterMs(1500);
    RecordingDelegate first;
    DSTevrin::list(listBag().param(), &first);
    ASSERT_TRUE(waitUntil([&] { return first.finished(); }));
    ASSERT_EQ(first.calls.last(), QStringLiteral("load"));
    QTest::qWait(2500);
    RecordingDelegate d;
    DSTevrin::post(postBag().param(), &d);
    ASSERT_TRUE(waitUntil([&] { return d.finished(); }, 15000));
    EXPECT_EQ(d.calls.last(), QStringLiteral("load")) << d.error.description.toStdString();
    EXPECT_EQ(proxy->droppedOnIdle(), 0);
    EXPECT_EQ(storedPosts(), 1);
}

}  // namespace
