#pragma once

#include "accounts/AccountForm.h"

#include <QHash>
#include <QString>

#include <memory>

namespace Ui {
class userRegister;
}

// The registration screen: creates an account from a mobile number and a
// password typed twice. A successful registration logs the user in as a
// login does and presents a fresh listing; the back action shows a fresh
// login screen.
//
// The call goes as every account screen's does (AccountForm); on success
// the number and password stored are those the call carried.
class userRegister : public AccountForm {
    Q_OBJECT
public:
    explicit userRegister(const QString& nibName = QStringLiteral("userRegister"), QObject* parent = nullptr);
    ~userRegister() override;

    // The layout's outlets (valid once the view is loaded).
    Ui::userRegister& ui() const { return *m_ui; }

    void viewDidLoad() override;

    // Actions.
    void Register(QObject* sender = nullptr);
    void Login();

    // The reply is handled by AccountForm and then left to the base (its
    // hook answers false), which finds nothing to do with a plain number.
    void didLoad(const QVariant& result, KavoRequest* request) override;

    static const QHash<int, QString>& replyMessages();

protected:
    void loadView(QWidget* view) override;
    bool checkFields() override;
    void composeCall() override;
    void callSucceeded(const QVariantMap& sent) override;
    Button* mainButton() const override;

private:
    void connectActions();

    std::unique_ptr<Ui::userRegister> m_ui;
};
