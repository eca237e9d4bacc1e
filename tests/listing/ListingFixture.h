#pragma once

#include "listing/MedicinalSupply.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TestHttpServer.h"

#include <QHash>
#include <QString>

// A listing screen test on the scripted loopback server: the listing's
// screens registered (and nothing else), list calls answered with pages of
// made-up posts out of `total`, 10 a page, unless a test scripts otherwise.
class ListingFixture : public ScreenFixture {
protected:
    void SetUp() override;

    // A post record as the market web site sends it.
    static QVariantMap post(int id);
    // The JSON answer for a page out of `total` posts (ids from 1).
    static QByteArray pageAnswer(int page, int total);
    // The fields of a request's multipart body.
    static QHash<QString, QString> fields(const TestHttpServer::Request& request);
    QHash<QString, QString> lastFields() const { return fields(http.lastRequest()); }

    // The listing as start-up shows it, once its first answer is shown.
    MedicinalSupply* openListing();
    // Waits until the screen has shown `count` answers in all.
    void waitForAnswers(int count);

    // Logs a user in (the stored number) or out.
    static void setLoggedIn(bool loggedIn);

    int total = 25;
    int answersShown = 0;
    MedicinalSupply* screen = nullptr;
};
