#pragma once

#include "accounts/AccountScreens.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "server/http/FormParser.h"
#include "shell/Screens.h"
#include "shell/TevrinModel.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// Stands in for the market listing, which the account screens present after
// every success: it only counts how often one was made.
class RecordingListing : public TevrinModel {
    Q_OBJECT
public:
    using TevrinModel::TevrinModel;
    static inline int made = 0;
};

// A screen test of the account screens: their makers and the recording
// listing in the registry, and the means to drive the real widgets.
class AccountsFixture : public ScreenFixture {
protected:
    using Fields = QHash<QString, QString>;

    void SetUp() override
    {
        ScreenFixture::SetUp();
        Screens::clear();
        registerAccountScreens();
        RecordingListing::made = 0;
        Screens::add(QStringLiteral("MedicinalSupply"), [](const QString& nib) -> TevrinModel* {
            ++RecordingListing::made;
            return new RecordingListing(nib);
        });
        defaults = UserDefaults::standardUserDefaults();
    }

    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ScreenFixture::TearDown();
        Screens::clear();
    }

    // A real click in the middle of the button.
    static void tap(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString() << " is not shown";
        QTest::mouseClick(button, Qt::LeftButton);
        pump();
    }

    // Clicks into the field and types the text after what it holds.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        QTest::mouseClick(field, Qt::LeftButton);
        UserInput::type(field, text);
        pump();
    }

    // Empties the field and types the text.
    static void retype(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->clear();
        type(field, text);
    }

    // The fields of a request body, read by the server's own form reader.
    static Fields fields(const TestHttpServer::Request& request)
    {
        const FormParser::Result r = FormParser::parse(request.header("Content-Type"), request.body);
        EXPECT_EQ(r.status, FormParser::Status::Ok) << r.detail.toStdString();
        return r.fields;
    }

    static Toast* lastToast()
    {
        const QList<Toast*> all = Toast::visibleToasts();
        return all.isEmpty() ? nullptr : all.last();
    }

    static void dismissAlert()
    {
        for (AlertView* a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        pump();
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    QString stored(const char* key) const { return defaults->stringForKey(QLatin1String(key)); }
    bool storedKey(const char* key) const { return defaults->containsKey(QLatin1String(key)); }
    void store(const char* key, const QString& value) { defaults->setString(value, QLatin1String(key)); }

    // The settings file as written now.
    QByteArray settingsFile() const
    {
        defaults->synchronize();
        QFile f(defaults->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    UserDefaults* defaults = nullptr;
};
