#pragma once

#include "TevrinModel.h"

#include <QHash>
#include <QString>

#include <memory>

class Button;
class QLineEdit;

namespace Ui {
class ModifyPassword;
}

// The password change of the logged-in account: the old password and the
// new one twice; the number sent is the stored login. A successful change
// stores the new password and presents a fresh listing; cancel shows a
// fresh login screen.
//
// One call at a time, as on the login screen; on success the password
// stored is the new one the call carried.
class ModifyPassword : public TevrinModel {
    Q_OBJECT
public:
    explicit ModifyPassword(const QString& nibName = QStringLiteral("ModifyPassword"), QObject* parent = nullptr);
    ~ModifyPassword() override;

    // Outlets of the layout "ModifyPassword".
    QWidget* view_ModifyPsd() const;
    QWidget* view_nav2() const;
    QWidget* view_oldPsd() const;
    QWidget* view_newPsd() const;
    QWidget* view_rePsd() const;
    QLineEdit* txt_oldPsd() const;
    QLineEdit* txt_newPsd() const;
    QLineEdit* txt_rePsd() const;
    // The buttons wired to the actions.
    Button* btn_modify() const;
    Button* btn_back() const;

    QString str() const { return m_str; }
    bool isCalling() const { return m_calling; }

    void viewDidLoad() override;

    // Actions.
    void btn_ModifyPsd();
    void btn_cancel();

    bool requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data) override;
    // An answer with an error status: a refusal code is shown as any
    // refusal; anything else (a "0" too) fails the call.
    bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data) override;
    // A failed call shows the failure toast; the button works again.
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;

    bool textFieldShouldReturn(QLineEdit* field);
    bool textFieldShouldBeginEditing(QLineEdit* field);

    static const QHash<int, QString>& replyMessages();

protected:
    void loadView(QWidget* view) override;

private:
    void connectActions();

    std::unique_ptr<Ui::ModifyPassword> m_ui;
    QString m_str;
    bool m_calling = false;
};
