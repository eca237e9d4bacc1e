#pragma once

#include "accounts/AccountForm.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class TevrinViewController;
}

// The login screen: logs in with a mobile number and a password, shows the
// logged-in number, logs out, and leads to registration and to the password
// change. Its view always holds exactly one of two panels: the login panel
// while nobody is logged in, the account panel while a number is stored.
//
// The call goes as every account screen's does (AccountForm): one at a
// time, and on success the number and password stored are those the call
// carried, whatever the fields hold by then. With "保持登录状态" unticked when
// the call went, the next start forgets the login.
class TevrinViewController : public AccountForm {
    Q_OBJECT
public:
    explicit TevrinViewController(const QString& nibName = QStringLiteral("TevrinViewController"),
                                  QObject* parent = nullptr);
    ~TevrinViewController() override;

    // The layout's outlets (valid once the view is loaded).
    Ui::TevrinViewController& ui() const { return *m_ui; }

    // Chooses the panel from the stored login, drops the loading overlay and
    // writes "1" under "LoginState". No call; the same result when run twice.
    void viewDidLoad() override;

    // Actions.
    void Login();
    void btn_Logout();
    void btn_select_click();
    void Register();
    void btn_ModifyPsd();

    // The messages of the login reply codes.
    static const QHash<int, QString>& replyMessages();

protected:
    void loadView(QWidget* view) override;
    bool checkFields() override;
    void composeCall() override;
    void callSucceeded(const QVariantMap& sent) override;
    Button* mainButton() const override;

private:
    void connectActions();
    void showPanel(QWidget* panel);

    std::unique_ptr<Ui::TevrinViewController> m_ui;
    QPointer<QWidget> m_loginPanel;
    QPointer<QWidget> m_accountPanel;
    // "保持登录状态" as it stood when the call went.
    bool m_keepLogin = false;
};
