#pragma once

#include "accounts/AccountForm.h"

#include <QHash>
#include <QString>

#include <memory>

namespace Ui {
class ModifyPassword;
}

// The password change of the logged-in account: the old password and the
// new one twice; the number sent is the stored login. A successful change
// stores the new password and presents a fresh listing; cancel shows a
// fresh login screen.
//
// The call goes as every account screen's does (AccountForm); on success
// the password stored is the new one the call carried.
class ModifyPassword : public AccountForm {
    Q_OBJECT
public:
    explicit ModifyPassword(const QString& nibName = QStringLiteral("ModifyPassword"), QObject* parent = nullptr);
    ~ModifyPassword() override;

    // The layout's outlets (valid once the view is loaded).
    Ui::ModifyPassword& ui() const { return *m_ui; }

    void viewDidLoad() override;

    // Actions.
    void btn_ModifyPsd();
    void btn_cancel();

    static const QHash<int, QString>& replyMessages();

protected:
    void loadView(QWidget* view) override;
    bool checkFields() override;
    void composeCall() override;
    void callSucceeded(const QVariantMap& sent) override;
    Button* mainButton() const override;

private:
    void connectActions();

    std::unique_ptr<Ui::ModifyPassword> m_ui;
};
