// A post published through the form against tevrin-server in its own
// process: the market listing shows it with its fields as sent, and the
// account server keeps its mirror.

#include "tests/publishing/FormFixture.h"

#include "platform/overlays/Alert.h"
#include "platform/views/Button.h"
#include "service/DSTevrin.h"
#include "service/DictionaryAdditions.h"
#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"
#include "service/SessionToken.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUuid>

namespace {

// Publishes one purchase post through the form to a server running as a separate process, then
// looks for it from two sides: a listing query over the network and a direct SQL read of the
// account store. The post's generated name ties the steps together, since both lookups select by
// it. ListReader turns the query's callback into a flag the test can wait on. Success and failure
// both set that flag, so a failed request ends the wait at once and shows up as a missing total
// instead of a timeout.
struct ListReader : KavoRequestDelegate {
    QVariant result;
    bool done = false;
    void requestDidLoad(KavoRequest*, const QVariant& r) override
    {
        result = r;
        done = true;
    }
    void requestDidFailWithError(KavoRequest*, const KavoError&) override { done = true; }
};

class PublishingEndToEnd : public FormTest {
protected:
    void TearDown() override
    {
        // Qt keeps connections in a global list by name. Removal waits until here because the
        // test's own QSqlDatabase handle must be gone first, and it also happens when an ASSERT
        // left the test early.
        QSqlDatabase::removeDatabase(QStringLiteral("publishing-e2e"));
        FormTest::TearDown();
    }

    // Opens the server's store, SQLite or PostgreSQL.
    static QSqlDatabase openStore(const QString& url)
    {
        QSqlDatabase db;
        if (url.startsWith(QLatin1String("sqlite:"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("publishing-e2e"));
            // The prefix "sqlite:" is 7 characters long, so "sqlite:/tmp/a.db" opens the file
            // "/tmp/a.db".
            db.setDatabaseName(url.mid(7));
        } else {
            const QUrl u(url);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("publishing-e2e"));
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setPassword(u.password());
            // A URL path starts with a slash that is not part of the database name: "/market"
            // becomes "market".
            db.setDatabaseName(u.path().mid(1));
        }
        // A failed open is not reported here. The caller has to check isOpen() on the returned
        // handle.
        db.open();
        return db;
    }

    // The fields the account side kept for posts of that name.
    static QList<QJsonObject> mirrored(QSqlDatabase& db, const QString& name)
    {
        // A query that fails returns the empty list, the same as no match, so a caller that polls
        // the size simply tries again.
        QList<QJsonObject> found;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT fields FROM mirrored_posts")))
            return found;
        while (q.next()) {
            // Text that is not a JSON object parses to an empty one, whose name is a null string
            // and cannot match the generated name.
            const QJsonObject o = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            if (o.value("name").toString() == name)
                found.append(o);
        }
        return found;
    }
};

TEST_F(PublishingEndToEnd, APublishedPostIsListedAndMirrored)
{
    QString database = qEnvironmentVariable("TEVRIN_TEST_DATABASE");
    QStringList options;
    // Only without the variable does the test name a store itself: a new SQLite file, unique by
    // its UUID, so no earlier run's posts are in it.
    if (database.isEmpty()) {
        database = QStringLiteral("sqlite:") + TestHome::path() + QStringLiteral("/publishing-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db");
        options << QStringLiteral("--database") << database;
    }
    ServerProcess server;
    ASSERT_TRUE(server.start(options)) << server.log().toStdString();
    useServer(server.baseUrl(), server.marketUrl());

    // A name of its own, so that a shared store cannot confuse the check.
    const QString name = QStringLiteral("川贝母") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    showForm();
    QTest::mouseClick(ui().btn_sale, Qt::LeftButton);  // a purchase post
    ui().txt_medName->setText(name);
    ui().txt_medStandards->setText(QStringLiteral("松贝"));
    ui().txt_medAmount->setText(QStringLiteral("500"));
    // The chosen unit lives in the button's title, so setting the title stands in for a trip
    // through the picker.
    ui().btn_unit->setTitle(QStringLiteral("吨"), Button::State::Normal);
    ui().txt_medPrice->setText(QStringLiteral("35"));
    ui().txt_contact->setText(QStringLiteral("王先生"));
    ui().txt_medTelephone->setText(QStringLiteral("0571-1234567"));
    ui().txt_medCellphone->setText(QStringLiteral("13912345678"));
    ui().txt_medAddress->setText(QStringLiteral("四川省成都市荷花池药材市场"));
    ui().txt_company->setText(QStringLiteral("成都药业"));

    form->sendMessage();
    // A listing is presented only after a successful insert, which makes this counter the signal
    // that the post went through.
    WAIT_EQ_MS(RecordedListing::made, 1, 15000);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());

    // A fresh listing query finds it.
    ListReader reader;
    QVariantMap query{{"authkey", DSTevrin::accessKey()},
                      {"type", "0"},
                      {"t", "0"},
                      {"api", QStringLiteral("求购")},
                      {"order", "1"},
                      {"name", name},
                      {"page", "1"}};
    DSTevrin::list(query, &reader);
    WAIT_UNTIL_MS(reader.done, 15000);
    // After a failed request the result is an invalid QVariant, its map is empty and the total
    // below reads -1 instead of 1.
    const QVariantMap answer = reader.result.toMap();
    EXPECT_EQ(Additions::getIntValueForKey(answer, "total", -1), 1);
    const QVariantList posts = answer.value("result").toList();
    // Has to be an ASSERT: first() must not be called on an empty list.
    ASSERT_EQ(posts.size(), 1);
    const QVariantMap post = posts.first().toMap();
    const auto text = [&](const char* key) { return Additions::stringValueForKey(post, QString::fromLatin1(key)); };
    EXPECT_EQ(text("name"), name);
    EXPECT_EQ(text("standard"), QStringLiteral("松贝"));
    // Neither origin nor province was filled in by this test; a purchase post carries 不限 for both.
    EXPECT_EQ(text("origin"), QStringLiteral("不限"));
    EXPECT_DOUBLE_EQ(Additions::getDoubleValueForKey(post, "quantity", -1), 500.0);
    EXPECT_EQ(text("unit"), QStringLiteral("吨"));
    // An amount in 吨 is priced by the 千克, so 35 typed with the unit 吨 goes out as 35元/千克.
    EXPECT_EQ(text("price"), QStringLiteral("35元/千克"));
    EXPECT_EQ(text("province"), QStringLiteral("不限"));
    EXPECT_EQ(text("contact"), QStringLiteral("王先生"));
    EXPECT_EQ(text("telephone"), QStringLiteral("0571-1234567"));
    EXPECT_EQ(text("mobile"), kRegistered + QStringLiteral(" 13912345678"));
    EXPECT_EQ(text("address"), QStringLiteral("四川省成都市荷花池药材市场"));
    EXPECT_EQ(text("company"), QStringLiteral("成都药业"));

    // The account server holds the mirror, with the insert's fields.
    QSqlDatabase db = openStore(server.databaseUrl());
    ASSERT_TRUE(db.isOpen());
    // The mirror is a request of its own and may reach the store after the listing already shows
    // the post, hence the polling.
    WAIT_EQ_MS(mirrored(db, name).size(), 1, 15000);
    const QJsonObject copy = mirrored(db, name).first();
    EXPECT_EQ(copy.value("operate").toString(), "1");
    EXPECT_EQ(copy.value("api").toString(), QStringLiteral("求购"));
    EXPECT_EQ(copy.value("price").toString(), QStringLiteral("35元/千克"));
    EXPECT_EQ(copy.value("mobile").toString(), kRegistered + QStringLiteral(" 13912345678"));
    EXPECT_EQ(copy.value("authkey").toString(), form->md5Str());
    db.close();
}

}  // namespace

namespace {

// The posts of a name the server holds, asked past any proxy.
int postsNamed(const QString& marketUrl, const QString& name, const QString& type)
{
    ServiceConfig direct = ServiceConfig::current();
    const ServiceConfig saved = direct;
    direct.marketServer = marketUrl;
    ServiceConfig::setCurrent(direct);
    ListReader reader;
    DSTevrin::list({{"authkey", DSTevrin::accessKey()},
                    {"type", type},
                    {"t", type},
                    {"api", type == QLatin1String("1") ? QStringLiteral("供货") : QStringLiteral("求购")},
                    {"order", "1"},
                    {"name", name},
                    {"page", "1"}},
                   &reader);
    const bool answered = QTest::qWaitFor([&] { return reader.done; }, 15000);
    ServiceConfig::setCurrent(saved);
    if (!answered)
        return -1;
    return Additions::getIntValueForKey(reader.result.toMap(), "total", -1);
}

}  // namespace

// The answer of a post is lost on its way back (the server stored it); the
// user is told the outcome is unknown and the draft keeps the post's key.
// The retry, once the network is back, is answered with the first outcome:
// one post in the store. With writes open to anyone, and with writes by
// their owner, where the retry carries the session beside the key.
TEST_F(PublishingEndToEnd, APostWhoseAnswerWasLostIsRetriedAndStoredOnce)
{
    for (const bool byOwner : {false, true}) {
        SCOPED_TRACE(byOwner ? "writes by their owner" : "writes open");
        SessionToken::forget();
        ServerProcess server;
        const QStringList writes
            = {QStringLiteral("--writes"), byOwner ? QStringLiteral("owner") : QStringLiteral("open")};
        ASSERT_TRUE(server.start(writes)) << server.log().toStdString();
        FaultProxy proxy(quint16(QUrl(server.baseUrl()).port()));
        ASSERT_TRUE(proxy.listen());
        if (byOwner) {
            // The post's number registers (not through the proxy, whose
            // faults are for new connections): its session is kept for the
            // writes.
            useServer(server.baseUrl(), server.marketUrl());
            ListReader registered;
            DSTevrin::userRegister({{QStringLiteral("mobile"), QStringLiteral("13912345678")},
                                    {QStringLiteral("passwd"), QStringLiteral("pw-1")}},
                                   &registered);
            WAIT_UNTIL_MS(!SessionToken::current().isEmpty(), 15000);
        }
        useServer(proxy.baseUrl(), proxy.baseUrl() + QStringLiteral("AjaxServices/"));

        const QString name = QStringLiteral("当归") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        showForm();
        fillRequired();
        ui().txt_medName->setText(name);
        proxy.setFault(FaultProxy::Fault::DropAfterRequest);
        RecordedListing::made = 0;
        QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
        WAIT_UNTIL_MS(!form->isSending(), 15000);
        EXPECT_EQ(lastToast(), QStringLiteral("发送结果未知，已保存草稿"));
        EXPECT_EQ(RecordedListing::made, 0);
        EXPECT_EQ(postsNamed(server.marketUrl(), name, QStringLiteral("1")), 1);
        const QString key = form->sendKey();
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(form->draft()->load()->value(QStringLiteral("idempotencyKey")).toString(), key);

        proxy.setFault(FaultProxy::Fault::None);
        QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
        WAIT_EQ_MS(RecordedListing::made, 1, 15000);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_EQ(postsNamed(server.marketUrl(), name, QStringLiteral("1")), 1);
        form->draft()->clear();
    }
}
