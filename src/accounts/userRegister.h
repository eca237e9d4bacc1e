#pragma once

#include "TevrinModel.h"

#include <QHash>
#include <QString>

#include <memory>

class Button;
class QLineEdit;

namespace Ui {
class userRegister;
}

// The registration screen: creates an account from a mobile number and a
// password typed twice. A successful registration logs the user in as a
// login does and presents a fresh listing; the back action shows a fresh
// login screen.
//
// One registration call at a time, as on the login screen; on success the
// number and password stored are those the call carried.
class userRegister : public TevrinModel {
    Q_OBJECT
public:
    explicit userRegister(const QString& nibName = QStringLiteral("userRegister"), QObject* parent = nullptr);
    ~userRegister() override;

    // Outlets of the layout "userRegister".
    QLineEdit* txt_userName() const;
    QLineEdit* txt_psd() const;
    QLineEdit* txt_rePsd() const;
    QWidget* view_nav() const;
    QWidget* view_mobile() const;
    QWidget* view_psd() const;
    QWidget* view_rePsd() const;
    // The buttons wired to the actions.
    Button* btn_register() const;
    Button* btn_back() const;

    QString str() const { return m_str; }
    bool isCalling() const { return m_calling; }

    void viewDidLoad() override;

    // Actions.
    void Register(QObject* sender = nullptr);
    void Login();

    // The reply is handled here and then left to the base (answers false),
    // which finds nothing to do with a plain number.
    bool requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data) override;
    // An answer with an error status: a refusal code is shown as any
    // refusal; anything else (a "0" too) fails the call.
    bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data) override;
    // A failed call shows the failure toast; the button works again.
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;
    void didLoad(const QVariant& result, KavoRequest* request) override;

    bool textFieldShouldReturn(QLineEdit* field);

    static const QHash<int, QString>& replyMessages();

protected:
    void loadView(QWidget* view) override;

private:
    void connectActions();

    std::unique_ptr<Ui::userRegister> m_ui;
    QString m_str;
    bool m_calling = false;
};
