// Several tevrin-server processes on one store, as a deployment runs them
// behind a proxy: whatever one of them answers, the others agree with. On
// PostgreSQL in the PostgreSQL pass, on one SQLite file otherwise.
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "tests/server/ServerHarness.h"
#include "tests/support/ServerProcess.h"

namespace {

struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString text() const { return QString::fromUtf8(body); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// The client's calls to the servers' addresses, any number in flight.
class Caller {
public:
    QNetworkReply* send(const ServerProcess& server, const QString& path, const FieldList& fields)
    {
        QNetworkRequest req(QUrl(server.baseUrl() + path));
        req.setRawHeader("Content-Type", clientContentType());
        req.setTransferTimeout(60000);
        return m_nam.post(req, clientMultipart(fields));
    }
    static Answer finish(QNetworkReply* reply)
    {
        if (!reply->isFinished())
            QSignalSpy(reply, &QNetworkReply::finished).wait(60000);
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        reply->deleteLater();
        return a;
    }
    Answer call(const ServerProcess& server, const QString& path, const FieldList& fields)
    {
        return finish(send(server, path, fields));
    }

private:
    QNetworkAccessManager m_nam;
};

// A connection of the test's own to the servers' store, to look at what
// they keep.
class StoreView {
public:
    explicit StoreView(const QString& url)
    {
        static int counter = 0;
        m_name = QStringLiteral("several-servers-view-%1").arg(++counter);
        if (url.startsWith(QLatin1String("sqlite:"))) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(url.mid(7));
        } else {
            const QUrl u(url);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setPassword(u.password());
            db.setDatabaseName(u.path().mid(1));
        }
        QSqlDatabase::database(m_name);
    }
    ~StoreView()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The first column of the first row of a statement with one bound text;
    // -1 when it fails.
    qint64 count(const QString& sql, const QString& value)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.prepare(sql))
            return -1;
        q.addBindValue(value);
        return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
};

// Every supply post one server lists, newest first, page by page: id to name.
QHash<qint64, QString> listedSupply(Caller& caller, const ServerProcess& server)
{
    QHash<qint64, QString> listed;
    for (int page = 1; page < 1000; ++page) {
        const Answer a
            = caller.call(server, ServerHarness::kList,
                          {{"authkey", kKey}, {"type", "1"}, {"order", "1"}, {"page", QString::number(page)}});
        EXPECT_EQ(a.status, 200) << a.text().toStdString();
        const QJsonArray rows = a.json().value("result").toArray();
        for (const QJsonValue& v : rows)
            listed.insert(qint64(v.toObject().value("id").toDouble()), v.toObject().value("name").toString());
        if (rows.size() < 10)
            break;
    }
    return listed;
}

class SeveralServers : public ::testing::Test {
protected:
    // Two servers on one fresh store, with these options besides.
    void startBoth(const QStringList& options = {})
    {
        const QStringList common = QStringList{QStringLiteral("--access-key"), kKey} + options;
        ASSERT_TRUE(a.start(common)) << a.log().toStdString();
        ASSERT_TRUE(b.start(common + QStringList{QStringLiteral("--database"), a.databaseUrl()}))
            << b.log().toStdString();
    }

    ServerProcess a;
    ServerProcess b;
    Caller caller;
};

// Each number is registered twice at the same moment, once through each
// server, with different passwords: one account, whose password is the
// winner's; the other registration gets the answer for a number taken.
TEST_F(SeveralServers, OneNumberRegisteredThroughBothAtOnceIsOneAccount)
{
    // Hashing at full cost keeps both registrations of a number between
    // their look-up and their insert at the same time.
    ASSERT_NO_FATAL_FAILURE(startBoth({QStringLiteral("--hash-cost"), QStringLiteral("interactive"),
                                       QStringLiteral("--hash-workers"), QStringLiteral("2")}));
    constexpr int kNumbers = 8;
    QList<QPair<QNetworkReply*, QNetworkReply*>> pairs;
    for (int i = 0; i < kNumbers; ++i) {
        const QString mobile = QStringLiteral("1391234560%1").arg(i);
        pairs.append(qMakePair(
            caller.send(a, ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", QStringLiteral("a-%1").arg(i)}}),
            caller.send(b, ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", QStringLiteral("b-%1").arg(i)}})));
    }
    StoreView store(a.databaseUrl());
    for (int i = 0; i < kNumbers; ++i) {
        const QString mobile = QStringLiteral("1391234560%1").arg(i);
        const Answer throughA = Caller::finish(pairs[i].first);
        const Answer throughB = Caller::finish(pairs[i].second);
        EXPECT_EQ(throughA.status, 200) << throughA.text().toStdString();
        EXPECT_EQ(throughB.status, 200) << throughB.text().toStdString();
        QStringList codes = {throughA.text(), throughB.text()};
        std::sort(codes.begin(), codes.end());
        ASSERT_EQ(codes.join(u' ').toStdString(), "0 3") << i;
        EXPECT_EQ(store.count(QStringLiteral("SELECT COUNT(*) FROM accounts WHERE mobile = ?"), mobile), 1);
        // The winner's password logs in through either server; the loser's
        // does not, on the server that told it the number was taken.
        const bool aWon = throughA.text() == "0";
        const QString won = QString::fromLatin1(aWon ? "a-%1" : "b-%1").arg(i);
        const QString lost = QString::fromLatin1(aWon ? "b-%1" : "a-%1").arg(i);
        for (const ServerProcess* s : {&a, &b})
            EXPECT_EQ(
                caller.call(*s, ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", mobile}, {"passwd", won}}).text(),
                "0");
        EXPECT_EQ(
            caller.call(aWon ? b : a, ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", mobile}, {"passwd", lost}})
                .text(),
            "3");
    }
}

// Misses through either server count towards one limit, and guesses sent
// to both at once are checked no more often than the limit allows.
TEST_F(SeveralServers, GuessingLimitCountsAcrossServers)
{
    ASSERT_NO_FATAL_FAILURE(startBoth({QStringLiteral("--hash-workers"), QStringLiteral("4")}));
    const QString one = QStringLiteral("13912345678");
    const QString other = QStringLiteral("18612345678");
    for (const QString& mobile : {one, other})
        ASSERT_EQ(caller.call(a, ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", "right"}}).text(), "0");
    auto login = [&](const ServerProcess& s, const QString& mobile, const QString& passwd) {
        return caller.call(s, ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", mobile}, {"passwd", passwd}})
            .text();
    };
    // Five misses, taking turns: the number is closed on both.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(login(i % 2 ? a : b, one, QStringLiteral("guess-%1").arg(i)), "3");
    EXPECT_EQ(login(a, one, "right"), "3");
    EXPECT_EQ(login(b, one, "right"), "3");
    // The password change is closed by the same limit.
    EXPECT_EQ(caller
                  .call(b, ServerHarness::kPasswd,
                        {{"authkey", kKey}, {"mobile", one}, {"passwd", "right"}, {"newpasswd", "new"}})
                  .text(),
              "3");

    // Sixteen guesses at once, half through each server: five are checked
    // (noted as misses), the rest refused unchecked.
    QList<QNetworkReply*> guesses;
    for (int i = 0; i < 16; ++i)
        guesses << caller.send(i % 2 ? a : b, ServerHarness::kLogin,
                               {{"authkey", kKey}, {"mobile", other}, {"passwd", QStringLiteral("guess-%1").arg(i)}});
    for (QNetworkReply* r : guesses)
        EXPECT_EQ(Caller::finish(r).text(), "3");
    StoreView store(a.databaseUrl());
    EXPECT_EQ(store.count(QStringLiteral("SELECT COUNT(*) FROM login_misses WHERE mobile = ?"), other), 5);
    EXPECT_EQ(login(a, other, "right"), "3");
    EXPECT_EQ(login(b, other, "right"), "3");
}

// A post through one server is listed by the other at once.
TEST_F(SeveralServers, PostThroughOneIsListedByTheOther)
{
    ASSERT_NO_FATAL_FAILURE(startBoth());
    // Both have counted (and keep) the totals of an empty store.
    for (const ServerProcess* s : {&a, &b})
        ASSERT_EQ(
            caller.call(*s, ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}}).json().value("total").toInt(-1),
            0);
    const Answer posted = caller.call(a, ServerHarness::kInsert, clientPost("1", QStringLiteral("当归")));
    ASSERT_EQ(posted.json().value("errno").toInt(-1), 0) << posted.text().toStdString();
    const QJsonObject listed = caller.call(b, ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}}).json();
    EXPECT_EQ(listed.value("total").toInt(), 1);
    ASSERT_EQ(listed.value("result").toArray().size(), 1);
    const QJsonObject row = listed.value("result").toArray().at(0).toObject();
    EXPECT_EQ(row.value("name").toString(), QStringLiteral("当归"));
    EXPECT_EQ(qint64(row.value("id").toDouble()), qint64(posted.json().value("id").toDouble()));
    // And the other way round, by name.
    const Answer back = caller.call(b, ServerHarness::kInsert, clientPost("1", QStringLiteral("黄芪")));
    ASSERT_EQ(back.json().value("errno").toInt(-1), 0) << back.text().toStdString();
    const QJsonObject found
        = caller.call(a, ServerHarness::kList, {{"authkey", kKey}, {"type", "1"}, {"name", QStringLiteral("黄芪")}})
              .json();
    EXPECT_EQ(found.value("total").toInt(), 1);
    EXPECT_EQ(found.value("result").toArray().at(0).toObject().value("name").toString(), QStringLiteral("黄芪"));
}

// Eight writers post through both servers; one server is killed outright
// while they write. Every post a writer was told is stored is listed, by
// the survivor and by the killed one started again.
TEST_F(SeveralServers, KilledServerLosesNoAcknowledgedPost)
{
    ASSERT_NO_FATAL_FAILURE(startBoth());
    constexpr int kWriters = 8;
    constexpr int kPostsEach = 30;
    constexpr int kKillAfter = 60;  // acknowledged posts in all
    QHash<qint64, QString> acknowledged;
    int attempts[kWriters] = {};
    int done = 0;
    int refusedWhileUp = 0;
    bool killed = false;
    std::function<void(int)> write = [&](int w) {
        if (attempts[w] == kPostsEach) {
            ++done;
            return;
        }
        const int k = attempts[w]++;
        // Writers take turns between the servers, so both have posts in
        // flight when one is killed.
        ServerProcess& target = (w + k) % 2 ? a : b;
        const QString name = QStringLiteral("乌梅%1-%2").arg(w).arg(k);
        QNetworkReply* reply = caller.send(target, ServerHarness::kInsert, clientPost("1", name));
        const bool toKilled = &target == &a;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, name, w, toKilled] {
            const Answer got = Caller::finish(reply);
            const QJsonObject o = got.json();
            if (got.status == 200 && o.value("errno").toInt(-1) == 0) {
                acknowledged.insert(qint64(o.value("id").toDouble()), name);
            } else if (!(toKilled && killed)) {
                ++refusedWhileUp;
                ADD_FAILURE() << "post refused: " << got.status << " " << got.text().toStdString();
            }
            if (!killed && acknowledged.size() >= kKillAfter) {
                killed = true;
                a.kill();
            }
            write(w);
        });
    };
    for (int w = 0; w < kWriters; ++w)
        write(w);
    WAIT_EQ_MS(done, kWriters, 120000);
    ASSERT_TRUE(killed);
    EXPECT_EQ(refusedWhileUp, 0);
    // Posts through the survivor went on after the kill.
    EXPECT_GT(acknowledged.size(), kKillAfter + kWriters);

    const QHash<qint64, QString> bySurvivor = listedSupply(caller, b);
    ASSERT_TRUE(a.start({QStringLiteral("--access-key"), kKey})) << a.log().toStdString();
    const QHash<qint64, QString> byRestarted = listedSupply(caller, a);
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
        EXPECT_EQ(bySurvivor.value(it.key()).toStdString(), it.value().toStdString()) << "post " << it.key();
        EXPECT_EQ(byRestarted.value(it.key()).toStdString(), it.value().toStdString()) << "post " << it.key();
    }
    EXPECT_EQ(bySurvivor, byRestarted);
}

}  // namespace
