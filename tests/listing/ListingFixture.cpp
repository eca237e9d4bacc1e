/*
 * Puts the listing screen in front of a loopback server that answers with generated posts, so that
 * a test can drive the screen and count what it shows. SetUp installs the handler, openListing
 * creates the screen and ties its listShown signal to answersShown, and waitForAnswers waits on
 * that running count. The handler reads `total` at each request, so a test may change it after
 * set-up. A login that should count from the start has to be stored before openListing.
 */
#include "tests/listing/ListingFixture.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "listing/ListingScreens.h"
#include "server/http/FormParser.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void ListingFixture::SetUp()
{
    ScreenFixture::SetUp();
    // The registry is static and outlives a test, so what an earlier test registered has to go
    // before the listing's own screens are added.
    Screens::clear();
    registerListingScreens();
    http.setHandler([this](const TestHttpServer::Request& request) {
        // A missing or non-numeric page reads as 0 and is raised to 1, so such a request gets ids
        // 1 to 10.
        const int page = qMax(1, fields(request).value(QStringLiteral("page")).toInt());
        return TestHttpServer::Response::json(pageAnswer(page, total));
    });
}

QVariantMap ListingFixture::post(int id)
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), QStringLiteral("当归%1").arg(id)},
        {QStringLiteral("standard"), QStringLiteral("统货")},
        {QStringLiteral("origin"), QStringLiteral("甘肃")},
        {QStringLiteral("quantity"), QStringLiteral("5.0")},
        {QStringLiteral("unit"), QStringLiteral("吨")},
        {QStringLiteral("price"), QStringLiteral("45元/公斤")},
        {QStringLiteral("province"), QStringLiteral("甘肃")},
        {QStringLiteral("contact"), QStringLiteral("王先生")},
        {QStringLiteral("mobile"), QStringLiteral("13800000001")},
        {QStringLiteral("deadline"), QStringLiteral("30")},
        {QStringLiteral("posttime"), QStringLiteral("2026-12-18 09:30")},
        {QStringLiteral("address"), QStringLiteral("甘肃省岷县")},
        {QStringLiteral("company"), QStringLiteral("岷县药材公司")},
        {QStringLiteral("telephone"), QStringLiteral("0932-5551234")},
    };
}

QByteArray ListingFixture::pageAnswer(int page, int total)
{
    QJsonArray posts;
    // With 25 posts, page 3 runs from id 21 to 25. Page 4 would start at 31, past the end, and
    // gives an empty result beside the unchanged total.
    for (int id = (page - 1) * 10 + 1; id <= qMin(page * 10, total); ++id)
        posts.append(QJsonObject::fromVariantMap(post(id)));
    return QJsonDocument(QJsonObject{{"result", posts}, {"total", total}}).toJson(QJsonDocument::Compact);
}

QHash<QString, QString> ListingFixture::fields(const TestHttpServer::Request& request)
{
    const FormParser::Result parsed = FormParser::parse(request.header("Content-Type"), request.body);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; the fields are returned even after a failed parse.
    EXPECT_EQ(parsed.status, FormParser::Status::Ok) << parsed.detail.toStdString();
    return parsed.fields;
}

MedicinalSupply* ListingFixture::openListing()
{
    screen = showScreen<MedicinalSupply>(QStringLiteral("MedicinalSupply"));
    if (!screen)
        return nullptr;
    // The count is not reset here: a test that opens a second screen must zero answersShown first,
    // or the wait below starts from the old screen's answers.
    QObject::connect(screen, &MedicinalSupply::listShown, screen, [this] { ++answersShown; });
    waitForAnswers(1);
    return screen;
}

void ListingFixture::waitForAnswers(int count)
{
    WAIT_EQ(answersShown, count);
}

void ListingFixture::setLoggedIn(bool loggedIn)
{
    UserDefaults::standardUserDefaults()->setString(loggedIn ? QStringLiteral("13912345678") : QStringLiteral(""),
                                                    QString::fromLatin1(SettingsKeys::mobileRegister));
}
