// /readyz tells whether the store answers; /healthz only that the process
// does.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSqlQuery>

#include "tests/server/ServerHarness.h"

namespace {

TEST(Readiness, ReadyOnlyWhileTheStoreAnswers)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    ServerHarness::Response r = h.get("readyz");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text(), "ready\n");
    // The store stops answering the query (its table gone).
    auto rename = [&](const char* from, const char* to) {
        QSqlQuery q(h.server()->store().connection());
        return q.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(from, to));
    };
    ASSERT_TRUE(rename("schema_version", "schema_version_away"));
    WAIT_EQ(h.get("readyz").status, 503);
    EXPECT_EQ(h.get("healthz").status, 200);
    ASSERT_TRUE(rename("schema_version_away", "schema_version"));
    WAIT_EQ(h.get("readyz").status, 200);
    h.server()->store().releaseThreadConnection();
}

TEST(Readiness, AFloodOfProbesCostsAQueryASecond)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    QElapsedTimer timer;
    timer.start();
    const quint64 before = h.server()->readiness().probes();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(h.get("readyz").status, 200);
    const quint64 probes = h.server()->readiness().probes() - before;
    // One query per second of the flood at most (and one more for the
    // second it began in).
    EXPECT_LE(probes, quint64(timer.elapsed() / 1000 + 2)) << probes << " in " << timer.elapsed() << " ms";
    EXPECT_GE(probes, 1u);
}

}  // namespace
