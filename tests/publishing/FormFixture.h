/*
 * Shows the publishing form in a test window against a loopback server, and helps tests fill it
 * in, send it and read back what arrived. SetUp registers the screens and stores an account before
 * a test calls showForm(), which has to come before anything that uses the form. Sent data is
 * checked from the server's side: requests are picked by the end of their path and their bodies
 * parsed into fields. The settings, the screen registry and the listing counter outlive a single
 * test, so they are set or cleared around each one.
 */
#pragma once

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/overlays/Toast.h"
#include "publishing/MedicinalTrading.h"
#include "publishing/PublishingScreens.h"
#include "server/http/FormParser.h"
#include "shell/Screens.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

// Stands in for the listing that a successful post presents: counts how
// many were made.
class RecordedListing : public TevrinModel {
    Q_OBJECT
public:
    using TevrinModel::TevrinModel;
    // Static because the screen factory makes the listings itself and a test has no pointer to
    // them; SetUp sets it back to zero.
    inline static int made = 0;
};

// The publishing form shown in the window, on the loopback test server, with
// a logged-in account.
class FormTest : public ScreenFixture {
protected:
    static inline const QString kRegistered = QStringLiteral("13800001111");

    void SetUp() override
    {
        ScreenFixture::SetUp();
        registerPublishingScreens();
        RecordedListing::made = 0;
        // Registered after registerPublishingScreens(), under the name of the listing screen, so
        // that opening it by this name is counted.
        Screens::add(QStringLiteral("MedicinalSupply"), [](const QString& nib) -> TevrinModel* {
            ++RecordedListing::made;
            return new RecordedListing(nib);
        });
        // The value comes first and the key second.
        settings()->setString(kRegistered, QString::fromLatin1(SettingsKeys::mobileRegister));
    }
    void TearDown() override
    {
        ScreenFixture::TearDown();
        Screens::clear();
    }

    static UserDefaults* settings() { return UserDefaults::standardUserDefaults(); }

    MedicinalTrading* showForm()
    {
        form = showScreen<MedicinalTrading>(QStringLiteral("MedicinalTrading"));
        return form;
    }
    // Dereferences form, which is null until showForm() has run.
    Ui::MedicinalTrading& ui() { return form->ui(); }

    // The three required fields with good values.
    void fillRequired()
    {
        ui().txt_medName->setText(QStringLiteral("当归"));
        ui().txt_contact->setText(QStringLiteral("王先生"));
        ui().txt_medCellphone->setText(QStringLiteral("13912345678"));
    }

    static QString lastToast()
    {
        const QList<Toast*> toasts = Toast::visibleToasts();
        // No toast gives an empty string, which compares equal to a toast with empty text;
        // toastCount() tells the two apart.
        return toasts.isEmpty() ? QString() : toasts.last()->text();
    }
    static int toastCount() { return int(Toast::visibleToasts().size()); }

    static QHash<QString, QString> fieldsOf(const TestHttpServer::Request& request)
    {
        const FormParser::Result r = FormParser::parse(request.header("Content-Type"), request.body);
        // A body that does not parse marks the test failed but does not stop it, so the caller
        // still gets whatever fields the result holds.
        EXPECT_EQ(r.status, FormParser::Status::Ok) << r.detail.toStdString();
        return r.fields;
    }
    QList<TestHttpServer::Request> requestsTo(const QByteArray& pathEnd) const
    {
        QList<TestHttpServer::Request> found;
        // Matches keep the order of the server's own list, which lets sendAndCapture() take the
        // last one as the newest.
        for (const TestHttpServer::Request& r : http.requests())
            if (r.path().endsWith(pathEnd))
                found.append(r);
        return found;
    }
    int insertCount() const { return int(requestsTo("/AjaxServices/DuzuVavInsertInformation.ashx").size()); }
    int mirrorCount() const { return int(requestsTo("/tevrin/api/post.php").size()); }

    // Sends and waits for the insert call to arrive and be answered (by the
    // server's queue or handler); answers its fields.
    QHash<QString, QString> sendAndCapture()
    {
        // Counted before sending so that earlier inserts do not end the wait: with one already
        // there, it waits for exactly two.
        const int before = insertCount();
        form->sendMessage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return insertCount() == before + 1; }, 5000));
        // The request reaches the server before the form has handled the answer, so the end of
        // sending is a second wait. Both waits give up after 5 seconds and let the test go on as
        // failed; the fields returned may then belong to an earlier insert.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isSending(); }, 5000));
        const QList<TestHttpServer::Request> inserts = requestsTo("/AjaxServices/DuzuVavInsertInformation.ashx");
        return inserts.isEmpty() ? QHash<QString, QString>() : fieldsOf(inserts.last());
    }

    MedicinalTrading* form = nullptr;
};
