#pragma once

#include "AccountForm.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class Button;
class QLabel;
class QLineEdit;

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

    // Outlets of the layout "TevrinViewController".
    QLineEdit* txt_Cellphone() const;
    QLineEdit* txt_Password() const;
    QWidget* view_login() const;
    QWidget* view_nav() const;
    QWidget* view_nav1() const;
    Button* btn_select() const;
    QWidget* view_mobile() const;
    QWidget* view_mobile1() const;
    QWidget* view_passWord() const;
    QWidget* view_account() const;
    QLabel* lbl_mobile() const;
    // The buttons wired to the actions.
    Button* btn_login() const;
    Button* btn_register() const;
    Button* btn_logout() const;
    Button* btn_modify() const;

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

private:
    void connectActions();
    void showPanel(QWidget* panel);

    std::unique_ptr<Ui::TevrinViewController> m_ui;
    QPointer<QWidget> m_loginPanel;
    QPointer<QWidget> m_accountPanel;
    // "保持登录状态" as it stood when the call went.
    bool m_keepLogin = false;
};
